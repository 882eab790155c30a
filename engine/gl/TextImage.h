#pragma once
// Renders a UTF-8 string with a TrueType font into white-on-transparent RGBA8, where every
// pixel is (c, c, c, c) for coverage c (so the first byte is the coverage).
#include <string>
#include <vector>

namespace engine {

class TextImage {
 public:
  struct Request {
    std::string text;      // UTF-8; invalid sequences are skipped, "\n" breaks lines
    std::string fontPath;  // resolved through the file utilities
    int pixelSize = 0;
    int align = 0x11;      // horizontal (1 left, 2 right, 3 centre) + 16 x vertical (1 top, 2 bottom, 3 centre)
    int boxWidth = 0;      // 0: as wide as the longest line; else lines wrap at this width
    int boxHeight = 0;     // 0: as tall as the lines
  };
  struct Bitmap {
    std::vector<unsigned char> rgba;  // top row first
    int width = 0;
    int height = 0;
  };

  // False (and an empty bitmap) when there is nothing to draw, the size is out of range or
  // no font could be loaded.
  static bool render(const Request& req, Bitmap& out);

  // Font used when the requested one cannot be loaded ("" for none).
  static void setFallbackFont(const std::string& path);

  // Line height in pixels of a font at a size (0 when the font cannot be loaded).
  static int lineHeight(const std::string& fontPath, int pixelSize);

  static constexpr int kMaxPixelSize = 512;
  static constexpr size_t kMaxTextBytes = 64 * 1024;
  static constexpr int kMaxSide = 4096;
};

// Decodes one UTF-8 character at s[*i], advancing *i; -1 for an invalid sequence (one byte skipped).
int decodeUTF8(const std::string& s, size_t* i);

}  // namespace engine
