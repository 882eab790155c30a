#pragma once
// A textured quad node (node type 2). Drawn alone with its shader program, or as one quad of
// its sprite batch node's single draw call.
#include <string>

#include "engine/NodeRGBA.h"
#include "engine/gl/Quad.h"

namespace engine {

class SpriteFrame;
class Texture2D;

class Sprite : public NodeRGBA {
 public:
  static Sprite* create();
  static Sprite* create(const std::string& filename);
  static Sprite* create(const std::string& filename, const Rect& rect);
  static Sprite* createWithTexture(Texture2D* texture);
  static Sprite* createWithTexture(Texture2D* texture, const Rect& rect);
  static Sprite* createWithSpriteFrame(SpriteFrame* frame);
  static Sprite* createWithSpriteFrameName(const std::string& name);

  Sprite();
  ~Sprite() override;
  bool init() override;
  virtual bool initWithTexture(Texture2D* texture);
  virtual bool initWithTexture(Texture2D* texture, const Rect& rect);
  virtual bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated);
  virtual bool initWithFile(const std::string& filename);
  virtual bool initWithFile(const std::string& filename, const Rect& rect);
  virtual bool initWithSpriteFrame(SpriteFrame* frame);

  virtual void setTexture(Texture2D* texture);  // retained; keeps the rectangle
  Texture2D* getTexture() const { return m_pTexture; }
  // The picture shown, in points of the texture, y down from its top-left; always in display
  // orientation, also when rotated (the region in the texture is then h wide and w high, see
  // SpriteFrame.h).
  virtual void setTextureRect(const Rect& rect);
  virtual void setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize);
  const Rect& getTextureRect() const { return m_rcRect; }
  bool isTextureRectRotated() const { return m_bRectRotated; }
  // Texture coordinates of the quad for a rectangle in points (flips applied).
  virtual void setTextureCoords(const Rect& rect);

  virtual void setDisplayFrame(SpriteFrame* frame);
  virtual bool isFrameDisplayed(SpriteFrame* frame) const;
  SpriteFrame* displayFrame() const;  // autoreleased

  virtual void setFlipX(bool flip);
  virtual void setFlipY(bool flip);
  bool isFlipX() const { return m_bFlipX; }
  bool isFlipY() const { return m_bFlipY; }
  const Point& getOffsetPosition() const { return m_ptOffsetPosition; }

  void setBlendFunc(const BlendFunc& f) { m_sBlendFunc = f; }
  const BlendFunc& getBlendFunc() const { return m_sBlendFunc; }

  // Four floats handed to the shader program as the vec4 u_custom.
  void setCustomValues(float v0, float v1, float v2, float v3);
  const float* getCustomValues() const { return m_fCustom; }

  // The quad in node space (vertex positions), with colours and texture coordinates.
  const V3F_C4B_T2F_Quad& getQuad() const { return m_sQuad; }

  // Writes this sprite's quad in the space of its batch node, given the transform from this
  // sprite's space to the batch node's. A batch asks only when the sprite's batch flag is set
  // (Node::isBatchDirty): the sprite's own setters set it; a subclass that changes m_sQuad
  // itself calls setBatchDirty(true).
  virtual void updateTransform(const AffineTransform& toBatch, V3F_C4B_T2F_Quad* out);

  void setColor(const Color3B& color) override;
  void setOpacity(uint8_t opacity) override;
  void updateDisplayedColor(const Color3B& parentColor) override;
  void updateDisplayedOpacity(uint8_t parentOpacity) override;
  void setOpacityModifyRGB(bool modify) override;

  void draw() override;

 protected:
  void setVertexRect(const Rect& rect);
  virtual void updateColor();

  Texture2D* m_pTexture = nullptr;
  Rect m_rcRect;
  bool m_bRectRotated = false;
  Point m_ptOffsetPosition;
  Point m_ptUnflippedOffsetPositionFromCenter;
  bool m_bFlipX = false;
  bool m_bFlipY = false;
  BlendFunc m_sBlendFunc = kBlendFuncAlpha;
  float m_fCustom[4] = {0, 0, 0, 0};
  V3F_C4B_T2F_Quad m_sQuad;
};

}  // namespace engine
