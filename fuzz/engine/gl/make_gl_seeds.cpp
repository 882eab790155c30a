// Writes seed inputs for the drawing fuzzers: PNGs in each colour format and a font file.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/gl/Image.h"

namespace {

// Writes one image through libpng's simplified API, which needs a zeroed struct with the version
// set. Row stride 0 means tightly packed rows, so pixels must hold exactly the bytes that format,
// w and h imply.
bool writeAs(const std::string& path, png_uint_32 format, const void* pixels, int w, int h,
             const void* colormap = nullptr, int entries = 0) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = w;
  img.height = h;
  img.format = format;
  img.colormap_entries = entries;
  return png_image_write_to_file(&img, path.c_str(), 0, pixels, 0, colormap) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_gl_seeds PNG_DIR FONT_DIR\n");
    return 2;
  }
  const std::string png = std::string(argv[1]) + "/", fnt = std::string(argv[2]) + "/";
  std::vector<unsigned char> rgba(7 * 5 * 4);
  // The cast keeps the low eight bits, so the pattern wraps: i = 7 gives 259, stored as 3.
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = (unsigned char)(i * 37);
  // These 18 bytes serve twice: as 6 by 3 grey pixels, and as 3 by 3 pixels of grey plus alpha. A
  // change of size must suit both calls.
  const unsigned char grey[6 * 3] = {0, 50, 100, 150, 200, 250, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const unsigned char palette[3 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  // Each value picks one of the three palette entries, so it must stay below 3.
  const unsigned char index[4 * 2] = {0, 1, 2, 0, 1, 2, 0, 1};
  // The chain stops at the first image that fails to write, and the exit code is then 1.
  bool ok = engine::Image::writePNG(png + "rgba.png", rgba.data(), 7, 5) &&
            engine::Image::writePNG(png + "rgb.png", rgba.data(), 7, 5, true) &&
            writeAs(png + "grey.png", PNG_FORMAT_GRAY, grey, 6, 3) &&
            writeAs(png + "grey_alpha.png", PNG_FORMAT_GA, grey, 3, 3) &&
            writeAs(png + "palette.png", PNG_FORMAT_RGB | PNG_FORMAT_FLAG_COLORMAP, index, 4, 2, palette, 3);
  std::ofstream(fnt + "font.fnt")
      << "info face=\"Seed\" size=8\ncommon lineHeight=10 base=8 scaleW=16 scaleH=8 pages=1\n"
         "page id=0 file=\"seed_0.png\"\nchars count=2\n"
         "char id=65 x=0 y=0 width=4 height=8 xoffset=0 yoffset=1 xadvance=5 page=0\n"
         "char id=66 x=4 y=0 width=4 height=8 xoffset=0 yoffset=1 xadvance=5 page=0\n"
         "kerning first=65 second=66 amount=-1\n";
  return ok ? 0 : 1;
}
