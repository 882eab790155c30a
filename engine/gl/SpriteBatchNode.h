#pragma once
// Draws every sprite below it (children, and their sprite children) from one texture in a
// single draw call, with the batch's program and blend function (the sprites' own textures,
// programs and custom values are not used while batched). Only sprites may be added.
#include <string>

#include "engine/Node.h"
#include "engine/gl/Quad.h"

namespace engine {

class Sprite;
class Texture2D;
class TextureAtlas;

class SpriteBatchNode : public Node {
 public:
  static constexpr size_t kDefaultCapacity = 29;
  static SpriteBatchNode* create(const std::string& file, size_t capacity = kDefaultCapacity);
  static SpriteBatchNode* createWithTexture(Texture2D* texture, size_t capacity = kDefaultCapacity);
  virtual bool initWithTexture(Texture2D* texture, size_t capacity);
  ~SpriteBatchNode() override;

  TextureAtlas* getTextureAtlas() const { return m_pTextureAtlas; }
  Texture2D* getTexture() const;
  virtual void setTexture(Texture2D* texture);
  void setBlendFunc(const BlendFunc& f) { m_sBlendFunc = f; }
  const BlendFunc& getBlendFunc() const { return m_sBlendFunc; }

  // Children that are not sprites are refused (logged).
  void addChild(Node* child) override;
  void addChild(Node* child, int zOrder) override;
  void addChild(Node* child, int zOrder, int tag) override;

  // Fills the atlas with the visible sprites in drawing order.
  void updateQuads();
  void visit() override;
  void draw() override;

 private:
  void collectChild(Node* child, const AffineTransform& parentToBatch);
  TextureAtlas* m_pTextureAtlas = nullptr;
  BlendFunc m_sBlendFunc = kBlendFuncAlpha;
};

}  // namespace engine
