/*
 * Builds and draws one textured quad, m_sQuad, kept ready in node space. The init methods funnel
 * into the three-argument initWithTexture(), and changes of rectangle, frame or flip go through
 * setTextureRect(), which recomputes positions and texture coordinates together. Colour and
 * opacity changes reach the vertices through updateColor(). The quad then leaves by one of two
 * ways: draw() sends it to GL alone, or a batch node takes a transformed copy through
 * updateTransform() when the batch flag says it changed.
 */
#include "engine/gl/Sprite.h"

#include <GLES2/gl2.h>

#include <cstddef>
#include <utility>

#include "engine/Director.h"
#include "engine/gl/GLProgram.h"
#include "engine/gl/GLStateCache.h"
#include "engine/gl/QuadMerger.h"
#include "engine/gl/ShaderCache.h"
#include "engine/gl/SpriteFrame.h"
#include "engine/gl/Texture2D.h"
#include "engine/gl/TextureCache.h"

namespace engine {


Sprite* Sprite::create() {
  Sprite* s = new Sprite();
  if (!s->init()) {
    delete s;
    return nullptr;
  }
  s->autorelease();
  return s;
}

// Expands to a whole function body: a sprite whose init fails is deleted and nullptr returned,
// otherwise the caller gets an autoreleased sprite.
#define KIVO_SPRITE_CREATE(call) \
  Sprite* s = new Sprite();      \
  if (!s->call) {                \
    delete s;                    \
    return nullptr;              \
  }                              \
  s->autorelease();              \
  return s;

Sprite* Sprite::create(const std::string& filename) { KIVO_SPRITE_CREATE(initWithFile(filename)) }
Sprite* Sprite::create(const std::string& filename, const Rect& rect) { KIVO_SPRITE_CREATE(initWithFile(filename, rect)) }
Sprite* Sprite::createWithTexture(Texture2D* texture) { KIVO_SPRITE_CREATE(initWithTexture(texture)) }
Sprite* Sprite::createWithTexture(Texture2D* texture, const Rect& rect) {
  KIVO_SPRITE_CREATE(initWithTexture(texture, rect))
}
Sprite* Sprite::createWithSpriteFrame(SpriteFrame* frame) { KIVO_SPRITE_CREATE(initWithSpriteFrame(frame)) }
Sprite* Sprite::createWithSpriteFrameName(const std::string& name) {
  SpriteFrame* frame = SpriteFrameCache::getInstance()->spriteFrameByName(name);
  return frame ? createWithSpriteFrame(frame) : nullptr;
}
#undef KIVO_SPRITE_CREATE

Sprite::Sprite() { setNodeType(2); }

Sprite::~Sprite() { safeRelease(m_pTexture); }

// Passes a rectangle to reach the overload that accepts a null texture; the one taking only a
// texture refuses it. draw() skips such a sprite until it is given a texture.
bool Sprite::init() { return initWithTexture(nullptr, RectZero); }

bool Sprite::initWithTexture(Texture2D* texture) {
  if (!texture) return false;
  return initWithTexture(texture, Rect(PointZero, texture->getContentSize()));
}

bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect) { return initWithTexture(texture, rect, false); }

// The order matters: flips and offsets are reset before setTextureRect() reads them, and the
// texture is set first because texture coordinates are fractions of its pixel size. updateColor()
// finally replaces the white with the displayed colour.
bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated) {
  setAnchorPoint(Point(0.5f, 0.5f));
  m_bFlipX = m_bFlipY = false;
  m_ptOffsetPosition = PointZero;
  m_ptUnflippedOffsetPositionFromCenter = PointZero;
  m_sQuad = V3F_C4B_T2F_Quad();
  const Color4B white(255, 255, 255, 255);
  m_sQuad.tl.colors = m_sQuad.bl.colors = m_sQuad.tr.colors = m_sQuad.br.colors = white;
  setShaderProgram(ShaderCache::getInstance()->programForKey(kShader_PositionTextureColor));
  setTexture(texture);
  setTextureRect(rect, rotated, rect.size);
  updateColor();
  return true;
}

bool Sprite::initWithFile(const std::string& filename) {
  Texture2D* t = TextureCache::getInstance()->addImage(filename);
  return t ? initWithTexture(t) : false;
}

bool Sprite::initWithFile(const std::string& filename, const Rect& rect) {
  Texture2D* t = TextureCache::getInstance()->addImage(filename);
  return t ? initWithTexture(t, rect) : false;
}

bool Sprite::initWithSpriteFrame(SpriteFrame* frame) {
  if (!frame) return false;
  if (!initWithTexture(frame->getTexture(), frame->getRect(), frame->isRotated())) return false;
  // Must follow initWithTexture(), which zeroes the offset and takes the trimmed size as content
  // size; this puts in the frame's own offset and original size.
  setDisplayFrame(frame);
  return true;
}

// Texture coordinates are not recomputed here, so initWithTexture() and setDisplayFrame() call
// setTextureRect() afterwards.
void Sprite::setTexture(Texture2D* texture) {
  if (texture == m_pTexture) return;
  safeRetain(texture);
  safeRelease(m_pTexture);
  m_pTexture = texture;
}

void Sprite::setTextureRect(const Rect& rect) { setTextureRect(rect, false, rect.size); }

void Sprite::setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize) {
  m_bBatchDirty = true;
  // Set before setTextureCoords(), which reads it to choose the layout.
  m_bRectRotated = rotated;
  setContentSize(untrimmedSize);
  setVertexRect(rect);
  setTextureCoords(rect);

  // The stored offset stays unflipped, so flipping twice brings back the same position.
  Point relative = m_ptUnflippedOffsetPositionFromCenter;
  if (m_bFlipX) relative.x = -relative.x;
  if (m_bFlipY) relative.y = -relative.y;
  // Places the trimmed picture inside the untrimmed content. Content 100 wide, rectangle 60 wide
  // and offset 5 give x = 5 + 20 = 25, so the quad spans 25 to 85; flipped in x it is -5 + 20 =
  // 15, spanning 15 to 75, the mirror image.
  m_ptOffsetPosition.x = relative.x + (m_kContentSize.width - m_rcRect.size.width) / 2;
  m_ptOffsetPosition.y = relative.y + (m_kContentSize.height - m_rcRect.size.height) / 2;

  const float x1 = m_ptOffsetPosition.x, y1 = m_ptOffsetPosition.y;
  const float x2 = x1 + m_rcRect.size.width, y2 = y1 + m_rcRect.size.height;
  m_sQuad.bl.vertices = {x1, y1, 0};
  m_sQuad.br.vertices = {x2, y1, 0};
  m_sQuad.tl.vertices = {x1, y2, 0};
  m_sQuad.tr.vertices = {x2, y2, 0};
}

void Sprite::setVertexRect(const Rect& rect) { m_rcRect = rect; }

void Sprite::setTextureCoords(const Rect& rectInPoints) {
  m_bBatchDirty = true;
  // Without a texture or its pixels there is no size to divide by, so the old coordinates stay.
  if (!m_pTexture || !m_pTexture->hasPixels()) return;
  // Turns points into texture pixels: at scale 2, x 10 and width 30 in a texture 256 wide give
  // left 20/256 and right 80/256.
  const float scale = Director::getInstance()->getContentScaleFactor();
  const Rect r(rectInPoints.origin.x * scale, rectInPoints.origin.y * scale, rectInPoints.size.width * scale,
               rectInPoints.size.height * scale);
  const float W = float(m_pTexture->getPixelsWide());
  const float H = float(m_pTexture->getPixelsHigh());
  if (m_bRectRotated) {
    // Stored turned 90° clockwise: the picture's width runs down the texture.
    float left = r.origin.x / W, right = (r.origin.x + r.size.height) / W;
    float top = r.origin.y / H, bottom = (r.origin.y + r.size.width) / H;
    // Going right in the picture goes down the texture, and going up goes right, so a horizontal
    // flip swaps top and bottom here and a vertical one left and right.
    if (m_bFlipX) std::swap(top, bottom);
    if (m_bFlipY) std::swap(left, right);
    m_sQuad.bl.texCoords = {left, top};
    m_sQuad.br.texCoords = {left, bottom};
    m_sQuad.tl.texCoords = {right, top};
    m_sQuad.tr.texCoords = {right, bottom};
  } else {
    float left = r.origin.x / W, right = (r.origin.x + r.size.width) / W;
    float top = r.origin.y / H, bottom = (r.origin.y + r.size.height) / H;
    if (m_bFlipX) std::swap(left, right);
    if (m_bFlipY) std::swap(top, bottom);
    // Node y runs up and texture y down, so the lower vertices take the larger v when unflipped.
    m_sQuad.bl.texCoords = {left, bottom};
    m_sQuad.br.texCoords = {right, bottom};
    m_sQuad.tl.texCoords = {left, top};
    m_sQuad.tr.texCoords = {right, top};
  }
}

void Sprite::setDisplayFrame(SpriteFrame* frame) {
  if (!frame) return;
  // Offset and texture are both set before setTextureRect(), which computes the quad from them.
  m_ptUnflippedOffsetPositionFromCenter = frame->getOffset();
  if (frame->getTexture() != m_pTexture) setTexture(frame->getTexture());
  setTextureRect(frame->getRect(), frame->isRotated(), frame->getOriginalSize());
}

bool Sprite::isFrameDisplayed(SpriteFrame* frame) const {
  if (!frame) return false;
  // Offset, rotation and original size are not compared: frames differing only in those count as
  // the same.
  return frame->getTexture() == m_pTexture && frame->getRect() == m_rcRect;
}

// Makes a new frame from the current state, with the unflipped offset, so that showing it again
// does not apply a flip twice.
SpriteFrame* Sprite::displayFrame() const {
  return SpriteFrame::createWithTexture(m_pTexture, m_rcRect, m_bRectRotated, m_ptUnflippedOffsetPositionFromCenter,
                                        m_kContentSize);
}

void Sprite::setFlipX(bool flip) {
  if (flip == m_bFlipX) return;
  m_bFlipX = flip;
  // Flips change the trimmed offset as well as the texture coordinates, so the whole quad is
  // recomputed.
  setTextureRect(m_rcRect, m_bRectRotated, m_kContentSize);
}

void Sprite::setFlipY(bool flip) {
  if (flip == m_bFlipY) return;
  m_bFlipY = flip;
  setTextureRect(m_rcRect, m_bRectRotated, m_kContentSize);
}

// These are uniforms that draw() reads each time, not vertex data, so neither the quad nor the
// batch flag changes.
void Sprite::setCustomValues(float v0, float v1, float v2, float v3) {
  m_fCustom[0] = v0;
  m_fCustom[1] = v1;
  m_fCustom[2] = v2;
  m_fCustom[3] = v3;
}

void Sprite::updateColor() {
  m_bBatchDirty = true;
  Color4B c(m_tDisplayedColor, m_cDisplayedOpacity);
  if (m_bOpacityModifyRGB) {
    // Premultiplies by opacity in int arithmetic, rounding down: red 200 at opacity 128 becomes
    // 25600 / 255 = 100. Alpha itself is not scaled.
    c.r = uint8_t(c.r * m_cDisplayedOpacity / 255);
    c.g = uint8_t(c.g * m_cDisplayedOpacity / 255);
    c.b = uint8_t(c.b * m_cDisplayedOpacity / 255);
  }
  m_sQuad.tl.colors = m_sQuad.bl.colors = m_sQuad.tr.colors = m_sQuad.br.colors = c;
}

void Sprite::setColor(const Color3B& color) {
  // The base call goes first because updateColor() copies the displayed values; the overrides
  // below keep the same order.
  NodeRGBA::setColor(color);
  updateColor();
}

void Sprite::setOpacity(uint8_t opacity) {
  NodeRGBA::setOpacity(opacity);
  updateColor();
}

void Sprite::updateDisplayedColor(const Color3B& parentColor) {
  NodeRGBA::updateDisplayedColor(parentColor);
  updateColor();
}

void Sprite::updateDisplayedOpacity(uint8_t parentOpacity) {
  NodeRGBA::updateDisplayedOpacity(parentOpacity);
  updateColor();
}

void Sprite::setOpacityModifyRGB(bool modify) {
  NodeRGBA::setOpacityModifyRGB(modify);
  updateColor();
}

// Overwrites all of *out and leaves m_sQuad in node space, so repeated calls do not add up
// transforms. Only x and y are transformed; z is kept.
void Sprite::updateTransform(const AffineTransform& t, V3F_C4B_T2F_Quad* out) {
  *out = m_sQuad;
  auto apply = [&t](V3F_C4B_T2F& v) {
    const Point p = PointApplyAffineTransform(Point(v.vertices.x, v.vertices.y), t);
    v.vertices.x = p.x;
    v.vertices.y = p.y;
  };
  apply(out->tl);
  apply(out->bl);
  apply(out->tr);
  apply(out->br);
}

void Sprite::draw() {
  // Returning before the flush lets waiting quads go on merging past a sprite that draws nothing.
  if (!m_pTexture || !m_pShaderProgram) return;
  QuadMerger::flushActive();  // quads merged before this sprite go first
  GLStateCache* gl = GLStateCache::getInstance();
  m_pShaderProgram->setUniformsForBuiltins();
  m_pShaderProgram->setCustomUniform(m_fCustom);
  gl->blendFunc(m_sBlendFunc.src, m_sBlendFunc.dst);
  gl->bindTexture2D(m_pTexture->getName());
  gl->enableVertexAttribs(kVertexAttribFlag_PosColorTex);
  // With no buffer bound, GL takes the pointers below as client memory addresses; with one bound
  // it would read them as offsets into it.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  const GLsizei stride = sizeof(V3F_C4B_T2F);
  const char* base = reinterpret_cast<const char*>(&m_sQuad);
  glVertexAttribPointer(kVertexAttrib_Position, 3, GL_FLOAT, GL_FALSE, stride, base + offsetof(V3F_C4B_T2F, vertices));
  // GL_TRUE maps the bytes 0 to 255 onto 0.0 to 1.0 for the shader.
  glVertexAttribPointer(kVertexAttrib_Color, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, base + offsetof(V3F_C4B_T2F, colors));
  glVertexAttribPointer(kVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, stride, base + offsetof(V3F_C4B_T2F, texCoords));
  // The strip takes the four vertices in the quad's memory order, so reordering its members would
  // change the shape drawn.
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  gl->addDrawCalls(1, 4);
}

}  // namespace engine
