// PNG decode/encode: round trips, expansion of palette and grey images, hostile input.
#include <png.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/gl/Image.h"

using engine::Image;

namespace {

// Builds PNG byte streams in memory and checks that Image decodes, encodes or refuses them as it
// should. The gradient here supplies RGBA pixels that the tests encode with Image itself, while
// encodeAs has libpng write formats that Image must expand. For hostile input, good streams are
// cut, corrupted or given another header size, with put32 and crc32 patching the header so that
// its checksum still matches.
std::vector<unsigned char> gradient(int w, int h) {
  std::vector<unsigned char> px(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &px[(size_t(y) * w + x) * 4];
      // Both sides must be at least 2, since the ramps divide by w - 1 and h - 1. At w = 37, x = 5
      // gives 5 * 255 / 36 = 35.
      p[0] = (unsigned char)(x * 255 / (w - 1));
      p[1] = (unsigned char)(y * 255 / (h - 1));
      p[2] = (unsigned char)((x + y) & 0xFF);
      p[3] = (unsigned char)(255 - x);
    }
  return px;
}

// Writes a PNG in another colour format with libpng itself.
std::vector<unsigned char> encodeAs(png_uint_32 format, const void* pixels, int w, int h, const void* colormap = nullptr,
                                    int colormapEntries = 0) {
  png_image img;
  // The zeroing also clears the opaque pointer, which libpng requires to be null before a write.
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = w;
  img.height = h;
  img.format = format;
  img.colormap_entries = colormapEntries;
  png_alloc_size_t len = 0;
  // With no buffer, libpng only reports the size needed in len; the second call then fills a
  // buffer of that size. Row stride 0 means tightly packed rows.
  EXPECT_TRUE(png_image_write_to_memory(&img, nullptr, &len, 0, pixels, 0, colormap));
  std::vector<unsigned char> out(len);
  EXPECT_TRUE(png_image_write_to_memory(&img, out.data(), &len, 0, pixels, 0, colormap));
  out.resize(len);
  return out;
}

uint32_t crc32(const unsigned char* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// PNG integers are big-endian, whatever the host's order: 100000 (0x000186A0) is stored as 00 01
// 86 A0.
void put32(unsigned char* p, uint32_t v) {
  p[0] = v >> 24;
  p[1] = v >> 16;
  p[2] = v >> 8;
  p[3] = v;
}

// The same PNG with IHDR claiming another size (CRC fixed, so only the size is wrong).
std::vector<unsigned char> withHeaderSize(std::vector<unsigned char> png, uint32_t w, uint32_t h) {
  // signature (8), length (4), "IHDR" (4), width, height ...
  put32(&png[16], w);
  put32(&png[20], h);
  // A chunk's CRC covers its type and data but not its length: 4 + 13 bytes from offset 12, stored
  // right after them at 29.
  put32(&png[29], crc32(&png[12], 17));
  return png;
}

}  // namespace

TEST(Image, PngRoundTripKeepsEveryPixel) {
  const int w = 37, h = 23;  // odd sizes catch row-stride mistakes
  std::vector<unsigned char> px = gradient(w, h);
  std::vector<unsigned char> png;
  ASSERT_TRUE(Image::encodePNG(px.data(), w, h, png));
  Image img;
  ASSERT_TRUE(img.initWithImageData(png.data(), png.size()));
  EXPECT_EQ(w, img.getWidth());
  EXPECT_EQ(h, img.getHeight());
  ASSERT_EQ(px.size(), img.getDataLen());
  EXPECT_EQ(0, std::memcmp(px.data(), img.getData(), px.size()));

  // Through a file as well, with the RGB variant dropping alpha.
  const std::string path = std::string(KIVO_BINARY_DIR) + "/test_image_roundtrip.png";
  ASSERT_TRUE(img.saveToFile(path));
  Image back;
  ASSERT_TRUE(back.initWithImageFile(path));
  EXPECT_EQ(img.pixelAt(5, 7), back.pixelAt(5, 7));
  ASSERT_TRUE(img.saveToFile(path, true));
  ASSERT_TRUE(back.initWithImageFile(path));
  // pixelAt keeps alpha in the low byte, so OR with 0xFF gives the opaque pixel expected:
  // 0x23510CFA becomes 0x23510CFF.
  EXPECT_EQ(img.pixelAt(5, 7) | 0xFF, back.pixelAt(5, 7));
}

TEST(Image, PaletteAndGreyImagesExpandToRGBA) {
  const int w = 4, h = 2;
  const unsigned char grey[w * h] = {0, 40, 80, 120, 160, 200, 240, 255};
  Image g;
  std::vector<unsigned char> gpng = encodeAs(PNG_FORMAT_GRAY, grey, w, h);
  ASSERT_TRUE(g.initWithImageData(gpng.data(), gpng.size()));
  EXPECT_EQ(0x505050FFu, g.pixelAt(2, 0));
  // Row 1, column 2 is sample 1 * 4 + 2 = 6, grey 240 (0xF0), copied to three channels with full
  // alpha.
  EXPECT_EQ(0xF0F0F0FFu, g.pixelAt(2, 1));

  const unsigned char palette[3 * 4] = {255, 0, 0, 128, 0, 255, 0, 255, 0, 0, 255, 0};  // RGBA entries
  const unsigned char index[w * h] = {0, 1, 2, 0, 1, 2, 0, 1};
  Image p;
  std::vector<unsigned char> ppng = encodeAs(PNG_FORMAT_RGBA | PNG_FORMAT_FLAG_COLORMAP, index, w, h, palette, 3);
  ASSERT_TRUE(p.initWithImageData(ppng.data(), ppng.size()));
  EXPECT_EQ(0xFF000080u, p.pixelAt(0, 0));
  EXPECT_EQ(0x00FF00FFu, p.pixelAt(1, 0));
  EXPECT_EQ(0x00000000u, p.pixelAt(2, 0) & 0xFF);  // transparent entry
}

TEST(Image, BrokenPngsAreRejectedWithoutCrashing) {
  std::vector<unsigned char> px = gradient(16, 16);
  std::vector<unsigned char> good;
  ASSERT_TRUE(Image::encodePNG(px.data(), 16, 16, good));

  std::vector<std::vector<unsigned char>> cases;
  cases.push_back({});
  cases.push_back({'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g', '!'});
  // The cuts leave the signature alone, a header ending after its width, a whole IHDR with nothing
  // behind it, half the file, and a file lacking IEND and the byte before it.
  for (size_t cut : {size_t(8), size_t(20), size_t(33), good.size() / 2, good.size() - 13})
    cases.emplace_back(good.begin(), good.begin() + cut);
  std::vector<unsigned char> corrupt = good;
  for (size_t i = 41; i < corrupt.size() - 12; i += 7) corrupt[i] ^= 0x5A;  // inside IDAT
  cases.push_back(corrupt);
  cases.push_back(withHeaderSize(good, 100000, 100000));  // larger than any cap
  cases.push_back(withHeaderSize(good, 8192, 8192));      // inside the side cap, over the pixel cap
  cases.push_back(withHeaderSize(good, 0, 16));
  cases.push_back(withHeaderSize(good, 64, 64));          // claims more data than present

  for (size_t i = 0; i < cases.size(); ++i) {
    Image img;
    EXPECT_FALSE(img.initWithImageData(cases[i].data(), cases[i].size())) << "case " << i;
    EXPECT_TRUE(img.isEmpty()) << "case " << i;
  }
  // A failed decode leaves an image empty rather than half-replaced.
  Image img;
  ASSERT_TRUE(img.initWithImageData(good.data(), good.size()));
  // The image holds valid pixels at this point, so the failed decode has to drop them.
  EXPECT_FALSE(img.initWithImageData(corrupt.data(), corrupt.size()));
  EXPECT_TRUE(img.isEmpty());
}

TEST(Image, MissingFileAndBadSizesFail) {
  Image img;
  EXPECT_FALSE(img.initWithImageFile("/nonexistent/dir/none.png"));
  EXPECT_FALSE(img.initWithSize(0, 10));
  // A height of 1 keeps the pixel count small, so the side limit is what this size breaks.
  EXPECT_FALSE(img.initWithSize(Image::kMaxSide + 1, 1));
  EXPECT_FALSE(Image::writePNG("/nonexistent/dir/out.png", nullptr, 4, 4));
  ASSERT_TRUE(img.initWithSize(3, 2));
  EXPECT_EQ(0u, img.pixelAt(2, 1));
  // The image is valid by now, which leaves the path as the reason to fail.
  EXPECT_FALSE(img.saveToFile("/nonexistent/dir/out.png"));
}
