#pragma once
// A picture within a texture: its rectangle in points, whether it is stored rotated 90°
// clockwise, its offset from the centre of the untrimmed picture and the untrimmed size.
//
// The rectangle is always in display orientation: its origin is the top-left corner of the
// picture's region in the texture (points, y down from the texture's top) and its size is the
// size the picture shows at. For a rotated frame the region in the texture is turned: a frame
// with rect (x, y, 30, 10) and rotated set shows 30 wide and 10 high, and its pixels occupy the
// region 10 wide and 30 high at (x, y) of the texture, the picture turned 90° clockwise (its
// top row is the region's right-hand column, its left column the region's top row). So a
// loader reading an atlas entry of display size (w, h) stored rotated passes Rect(x, y, w, h)
// and rotated = true, never the region's own size (h, w). Sprites, batches and bounding boxes
// all take the rectangle this way.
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
  const Rect& getRect() const { return m_rcRect; }  // display orientation, see above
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
