// Bitmap font files from anywhere: the .fnt reader keeps within its caps, and a font it
// accepts lays out labels (wrapped or not, in every alignment) over a real page texture in
// a headless context. An input may carry the label text after a zero byte.
#include <stdlib.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/gl/HeadlessGLView.h"
#include "engine/gl/Image.h"
#include "engine/gl/LabelBMFont.h"
#include "engine/gl/TextImage.h"

namespace {

// Covers a line break, a line to wrap at the width of 40 set below, and UTF-8 sequences of two and
// three bytes. A hex escape takes in every hex digit after it, so the letter behind \xa9 can be a
// t but not an a to f.
const char kDefaultText[] = "Hello, world!\nA line long enough to wrap twice over\n\xc3\xa9t\xc3\xa9 \xe2\x82\xac";

std::string g_dir;
std::string g_fontPath;

void quiet(const char*) {}

std::string g_tempDir;
void removeTempDir() {
  std::error_code ec;
  std::filesystem::remove_all(g_tempDir, ec);
}

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "fnt: %s\n", what);
  std::abort();
}

// The loop has no step of its own: it ends only because decodeUTF8 moves i forward. Sequences
// decoded to a negative value are not counted.
size_t codepoints(const std::string& text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size();)
    if (engine::decodeUTF8(text, &i) >= 0) ++n;
  return n;
}

// The glyph count is an upper bound, so a label with fewer sprites than characters passes.
// isfinite has to be tested as well as the sign, because NaN is not less than 0.
void checkLabel(engine::LabelBMFont* label, const std::string& text) {
  if (label->getGlyphCount() > codepoints(text)) die("more glyph sprites than characters");
  const engine::Size& size = label->getContentSize();
  if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width < 0 || size.height < 0)
    die("label size is not a finite size");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine::setLogHook(quiet);
  engine::HeadlessGLView* view = engine::HeadlessGLView::create(16, 16);
  if (!view) die("no headless GL context");
  engine::Director::getInstance()->setOpenGLView(view);

  char tmpl[] = "/tmp/kivo-fuzz-fnt-XXXXXX";
  if (!mkdtemp(tmpl)) die("no temporary directory");
  g_dir = std::string(tmpl) + "/";
  g_tempDir = tmpl;
  // g_tempDir is set first because the handler takes no argument. The handler runs on a normal
  // exit only: die() aborts, which skips it and leaves the directory in place.
  std::atexit(removeTempDir);
  g_fontPath = g_dir + "font.fnt";
  // The page the seeds name: a 64 x 64 grid of opaque cells.
  std::vector<unsigned char> rgba(64 * 64 * 4);
  // i / 4 is the pixel and % 64 its column, so columns 0 to 31 get 255 and the rest 0x80, in all
  // four channels. Byte 128 is pixel 32, the first with 0x80.
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<unsigned char>((i / 4) % 64 < 32 ? 255 : 0x80);
  if (!engine::Image::writePNG(g_dir + "page.png", rgba.data(), 64, 64)) die("cannot write the page image");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  // Only the first zero byte splits the input; later ones stay in the text. Five bytes "ab", 0,
  // "cd" give a font of 2 bytes and a text of 5 - 2 - 1 = 2. A zero at the very end gives an empty
  // text, not the default one.
  const char* zero = static_cast<const char*>(std::memchr(bytes, 0, size));
  const std::string font(bytes, zero ? size_t(zero - bytes) : size);
  const std::string text = zero ? std::string(zero + 1, size - font.size() - 1) : std::string(kDefaultText);

  std::shared_ptr<engine::BMFontConfig> cfg = engine::BMFontConfig::parse(font, g_dir);
  if (!cfg) return 0;
  if (cfg->pages.size() > size_t(engine::BMFontConfig::kMaxPages) || cfg->glyphs.size() > engine::BMFontConfig::kMaxGlyphs ||
      cfg->kerning.size() > engine::BMFontConfig::kMaxKerning)
    die("font beyond the reader's caps");
  for (const auto& g : cfg->glyphs)
    if (g.second.page < 0 || g.second.page >= engine::BMFontConfig::kMaxPages) die("glyph on a page out of range");

  {
    // The block closes the stream, so the whole font is on disk before create() reads it.
    std::ofstream out(g_fontPath, std::ios::binary | std::ios::trunc);
    out.write(font.data(), static_cast<std::streamsize>(font.size()));
  }
  // Every input uses the same path, so a config cached under it would hide the bytes just written.
  engine::BMFontConfig::purgeCache();
  engine::LabelBMFont* label = engine::LabelBMFont::create(text, g_fontPath);
  // parse() has accepted these same bytes, so a null label is a failure here, not a rejected
  // input.
  if (!label) die("a font that parses does not make a label");
  checkLabel(label, text);
  label->setWidth(40);
  checkLabel(label, text);
  label->setAlignment(engine::LabelBMFont::kAlignmentCenter);
  label->setAlignment(engine::LabelBMFont::kAlignmentRight);
  // The bound depends on the text, so the check after this needs the doubled string.
  label->setString(text + " " + text);
  checkLabel(label, text + " " + text);
  engine::AutoreleasePool::current()->drain();
  return 0;
}
