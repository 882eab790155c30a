// The text rasteriser on untrusted strings, sizes, alignments and boxes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/gl/TextImage.h"

// Four bytes choose the settings and the rest is the text, which may be empty. A failed render
// passes; a successful one must match its stated size.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  engine::TextImage::Request req;
  req.pixelSize = 1 + data[0] % 64;
  req.align = data[1];
  // Bytes 3 and 100 give a 100 by 50 box; 2 and 100 give none.
  req.boxWidth = data[2] % 2 ? data[3] : 0;
  req.boxHeight = data[2] % 3 == 0 ? data[3] / 2 : 0;
  req.fontPath = KIVO_FUZZ_FONT;
  req.text.assign(reinterpret_cast<const char*>(data + 4), size - 4);
  engine::TextImage::Bitmap out;
  if (engine::TextImage::render(req, out)) {
    if (out.width <= 0 || out.height <= 0 || out.width > engine::TextImage::kMaxSide ||
        out.height > engine::TextImage::kMaxSide || out.rgba.size() != size_t(out.width) * out.height * 4)
      std::abort();
  }
  return 0;
}
