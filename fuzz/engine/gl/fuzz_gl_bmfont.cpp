// The bitmap-font description parser on untrusted text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/gl/LabelBMFont.h"

// A rejected description is a normal outcome; an accepted one must keep its pages and glyphs
// within the caps, or the run aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto cfg = engine::BMFontConfig::parse(std::string(reinterpret_cast<const char*>(data), size), "fonts/");
  if (cfg && (cfg->pages.size() > size_t(engine::BMFontConfig::kMaxPages) ||
              cfg->glyphs.size() > engine::BMFontConfig::kMaxGlyphs))
    std::abort();
  return 0;
}
