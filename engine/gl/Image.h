#pragma once
// An RGBA8 image in memory, top row first: PNG decode and encode, and text rendering.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/Object.h"

namespace engine {

class Image : public Object {
 public:
  // Text alignment: horizontal code (1 left, 2 right, 3 centre) + 16 x vertical code
  // (1 top, 2 bottom, 3 centre).
  enum TextAlign : int {
    kAlignCenter = 0x33,
    kAlignTop = 0x13,
    kAlignTopRight = 0x12,
    kAlignRight = 0x32,
    kAlignBottomRight = 0x22,
    kAlignBottom = 0x23,
    kAlignBottomLeft = 0x21,
    kAlignLeft = 0x31,
    kAlignTopLeft = 0x11,
  };

  // Largest image accepted from a file or created (each side, and in total pixels).
  static constexpr int kMaxSide = 8192;
  static constexpr int64_t kMaxPixels = 4096ll * 4096;

  Image() = default;
  static Image* create();  // autoreleased, empty

  // PNG through the file utilities' lookup; palette, grey and 16-bit images become RGBA8.
  bool initWithImageFile(const std::string& path);
  // PNG bytes in memory. A broken or oversized image fails and leaves this image empty.
  bool initWithImageData(const void* data, size_t size);
  // A copy of w x h RGBA8 pixels (top row first).
  bool initWithRawData(const void* rgba, int w, int h);
  // w x h of transparent black.
  bool initWithSize(int w, int h);
  // Renders UTF-8 text with a TrueType font: white on transparent, each pixel (c, c, c, c)
  // with c the coverage. width/height 0 means "as large as the text"; a non-zero width
  // wraps lines at it. Fails (empty image) when nothing could be rendered.
  bool initWithString(const char* text, int width, int height, int align, const char* fontName, int fontSize);

  bool isEmpty() const { return m_nWidth == 0 || m_nHeight == 0; }
  int getWidth() const { return m_nWidth; }
  int getHeight() const { return m_nHeight; }
  unsigned char* getData() { return m_vecData.data(); }
  const unsigned char* getData() const { return m_vecData.data(); }
  size_t getDataLen() const { return m_vecData.size(); }
  bool hasAlpha() const { return true; }
  uint32_t pixelAt(int x, int y) const;  // 0xRRGGBBAA, x/y from the top-left

  // Writes the image as PNG (RGBA, or RGB when asked).
  bool saveToFile(const std::string& path, bool asRGB = false) const;

  static bool writePNG(const std::string& path, const unsigned char* rgba, int w, int h, bool asRGB = false);
  static bool encodePNG(const unsigned char* rgba, int w, int h, std::vector<unsigned char>& out);
  // Decodes PNG bytes into RGBA8 without creating an object (usable from any thread).
  static bool decodePNG(const void* data, size_t size, std::vector<unsigned char>& out, int& w, int& h);

  static bool isValidSize(int w, int h) {
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && int64_t(w) * h <= kMaxPixels;
  }

 private:
  std::vector<unsigned char> m_vecData;
  int m_nWidth = 0;
  int m_nHeight = 0;
};

}  // namespace engine
