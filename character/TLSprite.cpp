/*
 * Draws one atlas picture as a quad, with its own texture coordinates and its own way of skewing.
 * While there is skew, nodeToParentTransform leaves out both skew and anchor, and updateTransform
 * then shifts the four corners and applies the anchor itself. The two must agree on when a sprite
 * counts as skewed, or the anchor would be applied twice or not at all.
 */
#include "character/TLSprite.h"

#include <cmath>
#include <utility>

#include "engine/Director.h"
#include "engine/gl/SpriteBatchNode.h"
#include "engine/gl/Texture2D.h"

TLSprite* TLSprite::createWithSpriteFrame(engine::SpriteFrame* frame, float texCoordScale) {
  if (!frame) return nullptr;
  TLSprite* s = new TLSprite(texCoordScale);
  if (!s->initWithSpriteFrame(frame)) {
    // Deleted directly because it has not been handed to the autorelease pool yet.
    delete s;
    return nullptr;
  }
  s->autorelease();
  return s;
}

TLSprite* TLSprite::createEmpty(float texCoordScale) {
  TLSprite* s = new TLSprite(texCoordScale);
  if (!s->init()) {
    delete s;
    return nullptr;
  }
  s->autorelease();
  return s;
}

TLSprite::~TLSprite() = default;

void TLSprite::setTextureCoords(const engine::Rect& rectInPoints) {
  m_bBatchDirty = true;
  const float scale = engine::Director::getInstance()->getContentScaleFactor();
  const float x = rectInPoints.origin.x * scale, y = rectInPoints.origin.y * scale;
  const float w = rectInPoints.size.width * scale, h = rectInPoints.size.height * scale;
  engine::Texture2D* texture = m_pTexture;
  // Under a batch the batch's texture is the one drawn, so its size takes precedence over the
  // sprite's own.
  if (engine::SpriteBatchNode* batch = dynamic_cast<engine::SpriteBatchNode*>(m_pParent)) {
    if (batch->getTexture()) texture = batch->getTexture();
  }
  // Without pixels there is no size to divide by, so the old coordinates stay.
  if (!texture || !texture->hasPixels()) return;
  const float W = static_cast<float>(texture->getPixelsWide());
  const float H = static_cast<float>(texture->getPixelsHigh());
  engine::V3F_C4B_T2F_Quad& q = m_sQuad;
  if (m_bRectRotated) {
    // A rotated picture lies on its side in the atlas: its height runs along u and its width along
    // v. For the same reason a horizontal flip swaps top and bottom here.
    float left = (2 * x + 1) / (2 * W);
    float right = left + (2 * h - 2) / (2 * W);
    float top = (2 * y + 1) / (2 * H);
    float bottom = top + (2 * w - 2) / (2 * H);
    if (m_bFlipX) std::swap(top, bottom);
    if (m_bFlipY) std::swap(left, right);
    q.bl.texCoords = {left, top};
    q.br.texCoords = {left, bottom};
    q.tl.texCoords = {right, top};
    q.tr.texCoords = {right, bottom};
  } else {
    // The edges are drawn in by half a texel so that neighbouring pictures do not bleed in. With x
    // 0, w 10 and W 100, left is 0.005 and right 0.095 instead of 0 and 0.1.
    float left = (2 * x + 1) / (2 * W);
    float right = left + (2 * w - 2) / (2 * W);
    float top = (2 * y + 1) / (2 * H);
    float bottom = top + (2 * h - 2) / (2 * H);
    if (m_bFlipX) std::swap(left, right);
    if (m_bFlipY) std::swap(top, bottom);
    q.bl.texCoords = {left, bottom};
    q.br.texCoords = {right, bottom};
    q.tl.texCoords = {left, top};
    q.tr.texCoords = {right, top};
  }
  for (engine::V3F_C4B_T2F* v : {&q.bl, &q.br, &q.tl, &q.tr}) {
    v->texCoords.u *= m_fTexCoordScale;
    v->texCoords.v *= m_fTexCoordScale;
  }
}

engine::AffineTransform TLSprite::nodeToParentTransform() {
  if (m_bTransformDirty) {
    // No skew matrix: skew turns the axes in updateTransform. With skew the anchor is left
    // out here too and applied there, in the batch's axes.
    const bool skewed = m_fSkewX != 0.0f || m_fSkewY != 0.0f;
    m_sTransform = buildTransform(false, !skewed);
    if (m_bAdditionalTransformDirty) m_sTransform = engine::AffineTransformConcat(m_sTransform, m_sAdditionalTransform);
    m_bTransformDirty = false;
  }
  return m_sTransform;
}

void TLSprite::setSkewX(float degrees) {
  engine::Sprite::setSkewX(degrees);
  // The skew is worked into the corners, so the batch has to compute the quad again.
  m_bBatchDirty = true;
}

void TLSprite::setSkewY(float degrees) {
  engine::Sprite::setSkewY(degrees);
  m_bBatchDirty = true;
}

void TLSprite::updateTransform(const engine::AffineTransform& toBatch, engine::V3F_C4B_T2F_Quad* out) {
  engine::Sprite::updateTransform(toBatch, out);
  // Without skew the base class has already placed the corners, anchor included.
  if (m_fSkewX == 0.0f && m_fSkewY == 0.0f) return;
  const float hx = m_rcRect.size.width * m_fScaleX * 0.5f;
  const float hy = m_rcRect.size.height * m_fScaleY * 0.5f;
  auto move = [](engine::V3F_C4B_T2F& v, float dx, float dy) {
    v.vertices.x += dx;
    v.vertices.y += dy;
  };
  if (m_fSkewX != 0.0f) {
    const float a = m_fSkewX * 3.1415925f / 180.0f;
    const float s = static_cast<float>(std::sin(static_cast<double>(a)));
    const float c = static_cast<float>(std::cos(static_cast<double>(a)));
    // Top and bottom corners move in opposite directions, so the centre stays put. With hy 50 and
    // a skew of 30 degrees, the top goes 25 right and about 6.7 down.
    const float dx = s * hy, dy = hy - c * hy;
    move(out->tl, dx, -dy);
    move(out->tr, dx, -dy);
    move(out->bl, -dx, dy);
    move(out->br, -dx, dy);
  }
  if (m_fSkewY != 0.0f) {
    const float a = m_fSkewY * 3.1415925f / 180.0f;
    const float s = static_cast<float>(std::sin(static_cast<double>(a)));
    const float c = static_cast<float>(std::cos(static_cast<double>(a)));
    // The same for the horizontal axis: with hx 40 and 30 degrees, the left corners go about 5.4
    // right and 20 up, the right ones the reverse.
    const float dx = hx - c * hx, dy = s * hx;
    move(out->tl, dx, dy);
    move(out->bl, dx, dy);
    move(out->tr, -dx, -dy);
    move(out->br, -dx, -dy);
  }
  // The anchor left out of the node's transform is taken off here, scaled like the half sizes: an
  // anchor at 50 points with scale 2 shifts the corners by 100.
  const float ax = m_ptAnchorPointInPoints.x * m_fScaleX, ay = m_ptAnchorPointInPoints.y * m_fScaleY;
  move(out->tl, -ax, -ay);
  move(out->tr, -ax, -ay);
  move(out->bl, -ax, -ay);
  move(out->br, -ax, -ay);
}
