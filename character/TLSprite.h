#pragma once
// The sprite a model builds. Its texture coordinates are inset by half a texel on every side
// (so neighbours on the atlas never bleed in) and then multiplied by a factor; and it skews
// the way the animation data means skew: inside a batch its axes turn by the skew angles about
// the centre, edges keeping their length, instead of the content being sheared. So its
// transform to the parent carries no skew matrix.
#include "engine/gl/Sprite.h"

class TLSprite : public engine::Sprite {
 public:
  // Null when the frame is null or cannot be used.
  static TLSprite* createWithSpriteFrame(engine::SpriteFrame* frame, float texCoordScale);
  // An empty sprite (no texture), standing for an element that is not drawn.
  static TLSprite* createEmpty(float texCoordScale);
  explicit TLSprite(float texCoordScale) : m_fTexCoordScale(texCoordScale) {}
  ~TLSprite() override;

  void updateTransform(const engine::AffineTransform& toBatch, engine::V3F_C4B_T2F_Quad* out) override;
  engine::AffineTransform nodeToParentTransform() override;
  void setTextureCoords(const engine::Rect& rect) override;
  void setSkewX(float degrees) override;
  void setSkewY(float degrees) override;

  float getTexCoordScale() const { return m_fTexCoordScale; }

  float m_fTexCoordScale;
};
