#pragma once
// A picture within a texture: its rectangle in points, whether it is stored rotated 90°
// clockwise, its offset from the centre of the untrimmed picture and the untrimmed size.
#include <map>
#include <string>

#include "engine/Geometry.h"
#include "engine/Object.h"

namespace engine {

class Texture2D;

class SpriteFrame : public Object {
 public:
  static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect);
  static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Point& offset,
                                        const Size& originalSize);
  static SpriteFrame* create(const std::string& filename, const Rect& rect);  // texture through the cache
  bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Point& offset,
                       const Size& originalSize);
  ~SpriteFrame() override;

  Texture2D* getTexture() const { return m_pTexture; }
  void setTexture(Texture2D* texture);
  const Rect& getRect() const { return m_rcRect; }
  void setRect(const Rect& rect) { m_rcRect = rect; }
  Rect getRectInPixels() const;
  bool isRotated() const { return m_bRotated; }
  void setRotated(bool rotated) { m_bRotated = rotated; }
  const Point& getOffset() const { return m_ptOffset; }
  void setOffset(const Point& offset) { m_ptOffset = offset; }
  const Size& getOriginalSize() const { return m_kOriginalSize; }
  void setOriginalSize(const Size& size) { m_kOriginalSize = size; }

 private:
  Texture2D* m_pTexture = nullptr;
  Rect m_rcRect;
  bool m_bRotated = false;
  Point m_ptOffset;
  Size m_kOriginalSize;
};

class SpriteFrameCache {
 public:
  static SpriteFrameCache* getInstance();
  void addSpriteFrame(SpriteFrame* frame, const std::string& name);  // retains; replaces
  SpriteFrame* spriteFrameByName(const std::string& name) const;     // nullptr when absent
  void removeSpriteFrameByName(const std::string& name);
  void removeSpriteFrames();
  void removeUnusedSpriteFrames();  // those only the cache holds
  size_t getFrameCount() const { return m_mapFrames.size(); }

 private:
  SpriteFrameCache() = default;
  std::map<std::string, SpriteFrame*> m_mapFrames;
};

}  // namespace engine
