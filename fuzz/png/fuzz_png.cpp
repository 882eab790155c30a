// PNG bytes from anywhere through the image decoder and the texture cache: refused or
// decoded into RGBA8 of a size within the limits; what decodes survives our own encode and
// decode unchanged; and the texture cache, reading the same bytes from a file in a headless
// context, makes a texture of exactly that size or none. libpng itself is not instrumented
// (it is Debian's), so coverage counts our side only: the size caps, the conversions of every
// colour type and depth to RGBA8, the file read and the upload.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/gl/HeadlessGLView.h"
#include "engine/gl/Image.h"
#include "engine/gl/Texture2D.h"
#include "engine/gl/TextureCache.h"

namespace {

// Re-encoding is slow under the sanitizers: only images up to this many pixels go round.
constexpr int64_t kMaxRoundTripPixels = 256 * 256;

void quiet(const char*) {}

uint32_t be32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Mutations almost always break a chunk checksum, and the decoder then stops at once: the
// checksums of whole chunks after the signature are recomputed, so mutations reach the
// chunk contents and the image data.
void repairChecksums(std::vector<unsigned char>& png) {
  size_t pos = 8;
  while (png.size() >= 12 && pos <= png.size() - 12) {
    const uint32_t len = be32(&png[pos]);
    if (len > png.size() - pos - 12) return;
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), &png[pos + 4], uInt(len) + 4);
    unsigned char* out = &png[pos + 8 + len];
    out[0] = static_cast<unsigned char>(crc >> 24);
    out[1] = static_cast<unsigned char>(crc >> 16);
    out[2] = static_cast<unsigned char>(crc >> 8);
    out[3] = static_cast<unsigned char>(crc);
    pos += 12 + size_t(len);
  }
}

[[noreturn]] void die(const char* what, int w, int h) {
  std::fprintf(stderr, "png: %s (%d x %d)\n", what, w, h);
  std::abort();
}

std::string g_tempDir;
std::string g_imagePath;
void removeTempDir() {
  std::error_code ec;
  std::filesystem::remove_all(g_tempDir, ec);
}

// The same bytes through the texture cache: a texture exactly when the decoder took them.
void throughTextureCache(const std::vector<unsigned char>& input, bool decoded, int w, int h) {
  {
    std::ofstream out(g_imagePath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
  }
  engine::TextureCache* cache = engine::TextureCache::getInstance();
  engine::Texture2D* tex = cache->addImage(g_imagePath);
  if (!decoded) {
    if (tex) die("the texture cache took an image the decoder refused", w, h);
    return;
  }
  if (!tex) die("the texture cache refused a decodable image", w, h);
  if (tex->getPixelsWide() != w || tex->getPixelsHigh() != h) die("texture size differs from the image", w, h);
  cache->removeTexture(tex);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine::setLogHook(quiet);
  engine::HeadlessGLView* view = engine::HeadlessGLView::create(16, 16);
  if (!view) die("no headless GL context", 0, 0);
  engine::Director::getInstance()->setOpenGLView(view);
  char tmpl[] = "/tmp/kivo-fuzz-png-XXXXXX";
  if (!mkdtemp(tmpl)) die("no temporary directory", 0, 0);
  g_tempDir = tmpl;
  g_imagePath = g_tempDir + "/input.png";
  std::atexit(removeTempDir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<unsigned char> input(data, data + size);
  repairChecksums(input);
  std::vector<unsigned char> pixels;
  int w = -1, h = -1;
  if (!engine::Image::decodePNG(input.data(), input.size(), pixels, w, h)) {
    if (!pixels.empty() || w != 0 || h != 0) die("a refused image left pixels behind", w, h);
    throughTextureCache(input, false, w, h);
    return 0;
  }
  throughTextureCache(input, true, w, h);
  if (!engine::Image::isValidSize(w, h)) die("decoded size out of limits", w, h);
  if (pixels.size() != size_t(w) * size_t(h) * 4) die("pixel buffer does not match the size", w, h);
  if (int64_t(w) * h > kMaxRoundTripPixels) return 0;

  std::vector<unsigned char> png;
  if (!engine::Image::encodePNG(pixels.data(), w, h, png)) die("decoded pixels do not encode", w, h);
  std::vector<unsigned char> again;
  int w2 = 0, h2 = 0;
  if (!engine::Image::decodePNG(png.data(), png.size(), again, w2, h2)) die("re-encoded image does not decode", w, h);
  if (w2 != w || h2 != h || again != pixels) die("pixels changed in a round trip", w, h);
  return 0;
}
