/*
 * Holds a picture as tightly packed RGBA bytes, four per pixel, and converts it to and from PNG
 * with libpng's simplified API. Files pass through initWithImageFile() to initWithImageData() and
 * decodePNG(); raw pixels, blank images and rendered text fill the same buffer directly. Width,
 * height and buffer change together, which pixelAt() and saveToFile() depend on.
 */
#include "engine/gl/Image.h"

#include <png.h>

#include <cstring>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/gl/TextImage.h"

namespace engine {

Image* Image::create() {
  Image* img = new Image();
  img->autorelease();
  return img;
}

// On failure out is empty and w and h are 0. A side above kMaxSide is handed to isValidSize() as
// 0, so a huge unsigned value cannot turn negative in the cast to int.
bool Image::decodePNG(const void* data, size_t size, std::vector<unsigned char>& out, int& w, int& h) {
  out.clear();
  w = h = 0;
  if (!data || size < 8 || png_sig_cmp(static_cast<png_const_bytep>(data), 0, 8) != 0) return false;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return false;
  // The header is checked before any pixel memory is taken.
  if (!isValidSize(int(image.width > uint32_t(kMaxSide) ? 0 : image.width),
                   int(image.height > uint32_t(kMaxSide) ? 0 : image.height))) {
    png_image_free(&image);
    return false;
  }
  // Asks libpng to convert whatever the file holds, such as palette or grey, to 8-bit RGBA, so the
  // buffer is width * height * 4 bytes.
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  w = int(image.width);
  h = int(image.height);
  out.swap(pixels);
  return true;
}

bool Image::encodePNG(const unsigned char* rgba, int w, int h, std::vector<unsigned char>& out) {
  out.clear();
  if (!rgba || !isValidSize(w, h)) return false;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = uint32_t(w);
  image.height = uint32_t(h);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t len = 0;
  // With no output buffer, this call only computes the size needed; the second one writes the data
  // and sets len to the bytes used.
  if (!png_image_write_to_memory(&image, nullptr, &len, 0, rgba, 0, nullptr)) return false;
  out.resize(len);
  if (!png_image_write_to_memory(&image, out.data(), &len, 0, rgba, 0, nullptr)) {
    out.clear();
    return false;
  }
  out.resize(len);
  return true;
}

// With asRGB the alpha byte is dropped and the colours are not blended with it.
bool Image::writePNG(const std::string& path, const unsigned char* rgba, int w, int h, bool asRGB) {
  if (!rgba || !isValidSize(w, h)) return false;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = uint32_t(w);
  image.height = uint32_t(h);
  std::vector<unsigned char> rgb;
  const unsigned char* src = rgba;
  if (asRGB) {
    rgb.resize(size_t(w) * h * 3);
    // Pixel 1 is copied from bytes 4 to 6 of the source to bytes 3 to 5 of the result.
    for (size_t i = 0, n = size_t(w) * h; i < n; ++i) std::memcpy(&rgb[i * 3], &rgba[i * 4], 3);
    src = rgb.data();
    image.format = PNG_FORMAT_RGB;
  } else {
    image.format = PNG_FORMAT_RGBA;
  }
  if (!png_image_write_to_file(&image, path.c_str(), 0, src, 0, nullptr)) {
    log("Image: cannot write %s (%s)", path.c_str(), image.message);
    return false;
  }
  return true;
}

bool Image::initWithImageFile(const std::string& path) {
  const std::string full = FileUtils::getInstance()->fullPathForFilename(path);
  unsigned long size = 0;
  unsigned char* bytes = readWholeFile(full, &size);
  if (!bytes) return false;
  bool ok = initWithImageData(bytes, size);
  // The buffer from readWholeFile() belongs to this method and is released whether or not decoding
  // worked.
  delete[] bytes;
  if (!ok) log("Image: cannot decode %s", full.c_str());
  return ok;
}

// Decodes into locals first; a failure empties the image instead of keeping the earlier picture.
bool Image::initWithImageData(const void* data, size_t size) {
  std::vector<unsigned char> pixels;
  int w = 0, h = 0;
  if (!decodePNG(data, size, pixels, w, h)) {
    m_vecData.clear();
    m_nWidth = m_nHeight = 0;
    return false;
  }
  m_vecData.swap(pixels);
  m_nWidth = w;
  m_nHeight = h;
  return true;
}

// Copies w * h * 4 bytes, which the caller must provide. Unlike a failed decode, a refused call
// leaves the current picture in place.
bool Image::initWithRawData(const void* rgba, int w, int h) {
  if (!rgba || !isValidSize(w, h)) return false;
  const unsigned char* p = static_cast<const unsigned char*>(rgba);
  // The cast widens before multiplying, so the byte count is not computed in int.
  m_vecData.assign(p, p + size_t(w) * h * 4);
  m_nWidth = w;
  m_nHeight = h;
  return true;
}

bool Image::initWithSize(int w, int h) {
  if (!isValidSize(w, h)) return false;
  m_vecData.assign(size_t(w) * h * 4, 0);
  m_nWidth = w;
  m_nHeight = h;
  return true;
}

// The final size comes from the rendered bitmap, not from width and height, which are passed on as
// the box. Null text or font name becomes an empty string.
bool Image::initWithString(const char* text, int width, int height, int align, const char* fontName, int fontSize) {
  TextImage::Request req;
  req.text = text ? text : "";
  req.fontPath = fontName ? fontName : "";
  req.pixelSize = fontSize;
  req.align = align;
  req.boxWidth = width;
  req.boxHeight = height;
  TextImage::Bitmap bmp;
  if (!TextImage::render(req, bmp)) {
    m_vecData.clear();
    m_nWidth = m_nHeight = 0;
    return false;
  }
  m_vecData.swap(bmp.rgba);
  m_nWidth = bmp.width;
  m_nHeight = bmp.height;
  return true;
}

// Packs the pixel as 0xRRGGBBAA. In an image 4 wide, pixel (2, 1) starts at byte (1 * 4 + 2) * 4 =
// 24. Outside the image the result is 0, the same as for a fully transparent black pixel.
uint32_t Image::pixelAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight) return 0;
  const unsigned char* p = &m_vecData[(size_t(y) * m_nWidth + x) * 4];
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

bool Image::saveToFile(const std::string& path, bool asRGB) const {
  if (isEmpty()) return false;
  return writePNG(path, m_vecData.data(), m_nWidth, m_nHeight, asRGB);
}

}  // namespace engine
