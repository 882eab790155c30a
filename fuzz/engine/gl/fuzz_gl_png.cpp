// PNG decoding of untrusted bytes: never crashes, never allocates past the caps, and what
// decodes encodes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/gl/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<unsigned char> px;
  int w = 0, h = 0;
  if (engine::Image::decodePNG(data, size, px, w, h)) {
    if (!engine::Image::isValidSize(w, h) || px.size() != size_t(w) * h * 4) std::abort();
    std::vector<unsigned char> png;
    if (!engine::Image::encodePNG(px.data(), w, h, png)) std::abort();
  }
  return 0;
}
