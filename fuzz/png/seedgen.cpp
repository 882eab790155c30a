// Writes the seed images of fuzz_png: small patterned images in every colour type libpng
// writes, 16-bit and palette ones, an interlaced one and one wider than the decoder accepts.
// Usage: seedgen <dir>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string g_dir;
bool g_ok = true;

// A pattern with every channel varying: x, y and their mix.
std::vector<unsigned char> pattern(int w, int h, int channels, int bytesPerSample) {
  std::vector<unsigned char> px(size_t(w) * h * channels * bytesPerSample);
  size_t i = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c)
        for (int b = 0; b < bytesPerSample; ++b) px[i++] = static_cast<unsigned char>(x * 37 + y * 11 + c * 71 + b * 5);
  return px;
}

void simple(const char* name, int w, int h, png_uint_32 format) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(w);
  image.height = png_uint_32(h);
  image.format = format;
  const int bytes = (format & PNG_FORMAT_FLAG_LINEAR) ? 2 : 1;
  std::vector<unsigned char> colormap;
  if (format & PNG_FORMAT_FLAG_COLORMAP) {
    // Pixels index a small palette of the image's base format.
    image.colormap_entries = 16;
    colormap = pattern(16, 1, int(PNG_IMAGE_SAMPLE_CHANNELS(format)), 1);
    std::vector<unsigned char> px(size_t(w) * h);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<unsigned char>(i % 16);
    if (!png_image_write_to_file(&image, (g_dir + "/" + name).c_str(), 0, px.data(), 0, colormap.data())) g_ok = false;
    return;
  }
  const std::vector<unsigned char> px = pattern(w, h, int(PNG_IMAGE_SAMPLE_CHANNELS(format)), bytes);
  if (!png_image_write_to_file(&image, (g_dir + "/" + name).c_str(), 0, px.data(), 0, nullptr)) g_ok = false;
}

void interlaced(const char* name, int w, int h) {
  FILE* f = std::fopen((g_dir + "/" + name).c_str(), "wb");
  if (!f) {
    g_ok = false;
    return;
  }
  // Made before the error jump point: nothing with a destructor starts after it.
  std::vector<unsigned char> px = pattern(w, h, 3, 1);
  std::vector<png_bytep> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) rows[size_t(y)] = px.data() + size_t(y) * w * 3;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    g_ok = false;
    return;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <dir>\n", argv[0]);
    return 2;
  }
  g_dir = argv[1];
  simple("gray", 5, 3, PNG_FORMAT_GRAY);
  simple("gray_alpha", 4, 4, PNG_FORMAT_GA);
  simple("rgb", 7, 2, PNG_FORMAT_RGB);
  simple("rgba", 3, 5, PNG_FORMAT_RGBA);
  simple("bgra", 2, 2, PNG_FORMAT_BGRA);
  simple("rgba16", 3, 3, PNG_FORMAT_LINEAR_RGB_ALPHA);
  simple("gray16", 4, 2, PNG_FORMAT_LINEAR_Y);
  simple("palette", 6, 6, PNG_FORMAT_RGB_COLORMAP);
  simple("palette_alpha", 5, 4, PNG_FORMAT_RGBA_COLORMAP);
  simple("one_pixel", 1, 1, PNG_FORMAT_RGBA);
  simple("too_wide", 8193, 1, PNG_FORMAT_GRAY);
  interlaced("interlaced", 13, 11);
  if (!g_ok) std::fprintf(stderr, "seedgen: a seed could not be written\n");
  return g_ok ? 0 : 1;
}
