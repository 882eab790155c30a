/*
 * Renders a string into an image, uploads that as a texture and shows it as a sprite. The setters
 * store a changed value and render again at once; an equal value returns early and costs nothing.
 * Sizes are kept in points and multiplied by the content scale factor for rendering.
 */
#include "engine/gl/LabelTTF.h"

#include "engine/Director.h"
#include "engine/gl/Image.h"
#include "engine/gl/Texture2D.h"

namespace engine {

LabelTTF* LabelTTF::create(const std::string& text, const std::string& fontName, float fontSize) {
  return create(text, fontName, fontSize, SizeZero, Image::kAlignCenter);
}

LabelTTF* LabelTTF::create(const std::string& text, const std::string& fontName, float fontSize,
                           const Size& dimensions, int alignment) {
  LabelTTF* l = new LabelTTF();
  if (!l->initWithString(text, fontName, fontSize, dimensions, alignment)) {
    delete l;
    return nullptr;
  }
  l->autorelease();
  return l;
}

LabelTTF::~LabelTTF() = default;

// Text that cannot be drawn, such as an empty string, still gives a valid label; only a failing
// Sprite::init() makes this fail.
bool LabelTTF::initWithString(const std::string& text, const std::string& fontName, float fontSize,
                              const Size& dimensions, int alignment) {
  if (!Sprite::init()) return false;
  m_strText = text;
  m_strFontName = fontName;
  m_fFontSize = fontSize;
  m_kDimensions = dimensions;
  m_nAlignment = alignment;
  updateTexture();
  return true;
}

bool LabelTTF::updateTexture() {
  const float scale = Director::getInstance()->getContentScaleFactor();
  Image image;
  // The casts drop fractions: size 12.5 at scale 1 renders at 12.
  const bool drawn = !m_strText.empty() &&
                     image.initWithString(m_strText.c_str(), int(m_kDimensions.width * scale),
                                          int(m_kDimensions.height * scale), m_nAlignment, m_strFontName.c_str(),
                                          int(m_fFontSize * scale));
  if (!drawn) {
    setTexture(nullptr);
    // With nothing drawn, the label still takes up the requested dimensions.
    setTextureRect(RectZero, false, m_kDimensions);
    return false;
  }
  // The rasteriser gives coverage in every channel; straight-alpha drawing wants white with
  // the coverage as alpha so the label's colour tints it evenly.
  unsigned char* p = image.getData();
  for (size_t i = 0, n = image.getDataLen(); i < n; i += 4) p[i] = p[i + 1] = p[i + 2] = 255;
  Texture2D* tex = new Texture2D();
  if (!tex->initWithImage(&image)) {
    tex->release();
    return false;
  }
  setTexture(tex);
  // Gives up the reference from new; the sprite's own keeps the texture alive for the lines below.
  tex->release();
  const Size size = tex->getContentSize();
  setTextureRect(Rect(PointZero, size), false, size);
  return true;
}

void LabelTTF::setString(const std::string& text) {
  if (text == m_strText) return;
  m_strText = text;
  updateTexture();
}

void LabelTTF::setFontName(const std::string& name) {
  if (name == m_strFontName) return;
  m_strFontName = name;
  updateTexture();
}

void LabelTTF::setFontSize(float size) {
  // Compares points, not pixels, so going from 12.2 to 12.4 at scale 1 renders again although both
  // become 12.
  if (size == m_fFontSize) return;
  m_fFontSize = size;
  updateTexture();
}

void LabelTTF::setDimensions(const Size& dimensions) {
  // A side that scales to less than one pixel becomes 0 and so counts as unset.
  if (dimensions == m_kDimensions) return;
  m_kDimensions = dimensions;
  updateTexture();
}

void LabelTTF::setAlignment(int alignment) {
  if (alignment == m_nAlignment) return;
  m_nAlignment = alignment;
  updateTexture();
}

}  // namespace engine
