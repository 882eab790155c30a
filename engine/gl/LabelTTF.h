#pragma once
// A sprite showing text rendered with a TrueType font (see TextImage); its colour tints the
// white text.
#include <string>

#include "engine/gl/Sprite.h"

namespace engine {

class LabelTTF : public Sprite {
 public:
  static LabelTTF* create(const std::string& text, const std::string& fontName, float fontSize);
  // dimensions (points) 0 x 0 sizes the label to the text; alignment as Image::TextAlign.
  static LabelTTF* create(const std::string& text, const std::string& fontName, float fontSize,
                          const Size& dimensions, int alignment);
  virtual bool initWithString(const std::string& text, const std::string& fontName, float fontSize,
                              const Size& dimensions, int alignment);
  ~LabelTTF() override;

  virtual void setString(const std::string& text);
  const std::string& getString() const { return m_strText; }
  void setFontName(const std::string& name);
  const std::string& getFontName() const { return m_strFontName; }
  void setFontSize(float size);
  float getFontSize() const { return m_fFontSize; }
  void setDimensions(const Size& dimensions);
  const Size& getDimensions() const { return m_kDimensions; }
  void setAlignment(int alignment);
  int getAlignment() const { return m_nAlignment; }

 private:
  bool updateTexture();
  std::string m_strText;
  std::string m_strFontName;
  float m_fFontSize = 0;
  Size m_kDimensions;
  int m_nAlignment = 0x11;
};

}  // namespace engine
