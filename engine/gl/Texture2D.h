#pragma once
// A GL texture holding RGBA8 pixels; image row 0 is texture coordinate t = 0.
#include <string>

#include "engine/Geometry.h"
#include "engine/Object.h"

namespace engine {

class Image;

class Texture2D : public Object {
 public:
  Texture2D() = default;
  ~Texture2D() override;

  // Uploads the image; the content size is its size in points (pixels / content scale).
  bool initWithImage(Image* image);
  // w x h RGBA8 pixels, top row first; data may be null for transparent black.
  bool initWithData(const void* data, int pixelsWide, int pixelsHigh);
  // Replaces a w x h block at (x, y) (pixels, from the top-left); false when outside.
  bool updateSubImage(int x, int y, int w, int h, const void* data);

  unsigned int getName() const { return m_uName; }
  int getPixelsWide() const { return m_nPixelsWide; }
  int getPixelsHigh() const { return m_nPixelsHigh; }
  Size getContentSize() const;        // points
  Size getContentSizeInPixels() const { return Size(float(m_nPixelsWide), float(m_nPixelsHigh)); }
  bool hasPixels() const { return m_nPixelsWide > 0 && m_nPixelsHigh > 0; }

  // GL_LINEAR / GL_NEAREST filters and GL_CLAMP_TO_EDGE / GL_REPEAT wraps.
  void setTexParameters(unsigned int minFilter, unsigned int magFilter, unsigned int wrapS, unsigned int wrapT);
  void setWrapMode(unsigned int wrapS, unsigned int wrapT);
  void setAntiAliasTexParameters();  // linear
  void setAliasTexParameters();      // nearest
  unsigned int getWrapS() const { return m_uWrapS; }
  unsigned int getWrapT() const { return m_uWrapT; }

  void bind() const;  // on unit 0, through the state cache
  std::string description() const;

 private:
  void releaseName();
  unsigned int m_uName = 0;
  int m_nPixelsWide = 0;
  int m_nPixelsHigh = 0;
  float m_fContentScale = 1.0f;
  unsigned int m_uWrapS = 0, m_uWrapT = 0;
};

}  // namespace engine
