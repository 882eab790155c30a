// Text costs, each against a baseline measured in the same run:
//  - BM_ColdGlyph: one new character into the atlas (rasterise, outline, upload), against
//    FreeType's own load-and-render of the same character at the same size.
//    Counter "cold_over_freetype" (goal: at most 1.5); "preempted" counts the characters left
//    out because the thread was descheduled while one side ran. The atlas sends a page's new
//    glyphs to GL when the page is next drawn: that upload is timed too, as if a label of
//    kGlyphsPerDraw new characters were drawn after each run of them, and added whole to the
//    atlas's side (never left out, even when preempted); "upload_share" is its part of the
//    atlas's time.
//  - BM_ColdGlyphDrawnEach: the same with the page drawn after every new character, the worst
//    case for held-back uploads (counters as above). It runs on the same characters again,
//    after a fresh set-up of the atlas: both sides have read them once before.
//  - BM_LabelLayout: laying out a 200-character label from glyphs already in the atlas,
//    against the engine's TrueType label rendering the same text. Counters "glyphs_per_ms",
//    "ttf_glyphs_per_ms" and "layout_speedup" (ours over the TrueType label's speed).
#include <ft2build.h>
#include FT_FREETYPE_H
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "UI/text/TLFontTex.h"
#include "UI/text/TLLabelRichTex.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Object.h"
#include "engine/gl/HeadlessGLView.h"
#include "engine/gl/LabelTTF.h"
#include "engine/gl/Texture2D.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

struct Setup {
  engine::HeadlessGLView* view = nullptr;
  FT_Library ft = nullptr;
  FT_Face face = nullptr;
  std::vector<std::string> chars;  // characters the font draws, as UTF-8
  std::vector<unsigned> codes;
};

std::string Utf8(unsigned cp) {
  std::string s;
  if (cp < 0x80) s += char(cp);
  else if (cp < 0x800) s += char(0xC0 | (cp >> 6)), s += char(0x80 | (cp & 0x3F));
  else s += char(0xE0 | (cp >> 12)), s += char(0x80 | ((cp >> 6) & 0x3F)), s += char(0x80 | (cp & 0x3F));
  return s;
}

Setup& Get() {
  static Setup* s = [] {
    auto* st = new Setup();
    st->view = engine::HeadlessGLView::create(64, 64);
    st->view->retain();
    engine::Director::getInstance()->setOpenGLView(st->view);
    TLFontTex::setFontName(KIVO_TEST_FONT);  // an absolute path resolves as itself
    FT_Init_FreeType(&st->ft);
    // The characters are picked with a face of their own: the one timed below must be as fresh
    // as the atlas's, whose font file has not been read at these glyphs yet either.
    FT_Face pick = nullptr;
    FT_New_Face(st->ft, KIVO_TEST_FONT, 0, &pick);
    FT_Set_Pixel_Sizes(pick, 0, 22);
    for (unsigned cp = 0xA1; cp < 0x2000 && st->chars.size() < 3000; ++cp) {
      if (FT_Get_Char_Index(pick, cp) == 0) continue;
      if (FT_Load_Char(pick, cp, FT_LOAD_RENDER) != 0 || pick->glyph->bitmap.width == 0) continue;
      st->chars.push_back(Utf8(cp));
      st->codes.push_back(cp);
    }
    FT_Done_Face(pick);
    TLFontTex::sharedTLFontTex()->createFontTexture();  // opens the atlas's face, renders ASCII
    FT_New_Face(st->ft, KIVO_TEST_FONT, 0, &st->face);
    FT_Set_Pixel_Sizes(st->face, 0, 22);
    for (unsigned cp = 33; cp <= 126; ++cp) FT_Load_Char(st->face, cp, FT_LOAD_RENDER);  // as the atlas did
    return st;
  }();
  return *s;
}

// New characters a label draws at once, for the headline figure: a short line of text.
constexpr size_t kGlyphsPerDraw = 8;

void ColdGlyphs(benchmark::State& state, size_t glyphsPerDraw) {
  Setup& st = Get();
  TLFontTex* font = TLFontTex::sharedTLFontTex();
  std::vector<double> oursAt, ftAt;  // per character
  oursAt.reserve(size_t(state.max_iterations));
  ftAt.reserve(size_t(state.max_iterations));
  double uploads = 0;  // the pages' held-back uploads, sent as a draw would
  auto draw = [&] {
    const auto t0 = Clock::now();
    for (engine::Texture2D* page : font->m_pTexture)
      if (page) page->flushSubImageUploads();
    uploads += Seconds(t0);
  };
  size_t next = 0, undrawn = 0;
  for (auto _ : state) {
    if (next == st.chars.size()) {
      draw();
      undrawn = 0;
      font->createFontTexture();  // forget them all: every character is cold again
      next = 0;
    }
    const size_t i = next++;
    // Both sides read the same glyph from the same font file: whichever goes second finds its
    // outline data in the caches. Each goes first every other time.
    auto freetype = [&] {
      const auto t0 = Clock::now();
      FT_Load_Char(st.face, st.codes[i], FT_LOAD_RENDER);
      benchmark::DoNotOptimize(st.face->glyph->bitmap.buffer);
      ftAt.push_back(Seconds(t0));
    };
    auto atlas = [&] {
      const auto t0 = Clock::now();
      benchmark::DoNotOptimize(font->createOneChar(st.chars[i].c_str()));
      oursAt.push_back(Seconds(t0));
    };
    if (i % 2) {
      freetype();
      atlas();
    } else {
      atlas();
      freetype();
    }
    if (++undrawn == glyphsPerDraw) {
      draw();
      undrawn = 0;
    }
  }
  draw();
  glFinish();
  // A character during which the thread lost its processor (a loaded machine) measures the
  // scheduler, not either side: one where either side took over eight times its median is left
  // out of both sums, and counted.
  auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double limOurs = 8 * median(oursAt), limFt = 8 * median(ftAt);
  double ours = uploads, ft = 0;
  int dropped = 0;
  for (size_t k = 0; k < oursAt.size() && k < ftAt.size(); ++k) {
    if (oursAt[k] > limOurs || ftAt[k] > limFt) {
      ++dropped;
      continue;
    }
    ours += oursAt[k];
    ft += ftAt[k];
  }
  state.counters["cold_over_freetype"] = ft > 0 ? ours / ft : 0;
  state.counters["preempted"] = dropped;
  state.counters["upload_share"] = ours > 0 ? uploads / ours : 0;
}

void BM_ColdGlyph(benchmark::State& state) { ColdGlyphs(state, kGlyphsPerDraw); }
BENCHMARK(BM_ColdGlyph)->Iterations(2000);

void BM_ColdGlyphDrawnEach(benchmark::State& state) {
  Get();
  TLFontTex::sharedTLFontTex()->createFontTexture();
  ColdGlyphs(state, 1);
}
BENCHMARK(BM_ColdGlyphDrawnEach)->Iterations(2000);

void BM_LabelLayout(benchmark::State& state) {
  Get();
  std::string text[2];
  for (int i = 0; i < 200; ++i) {
    text[0] += char('a' + i % 26);
    text[1] += char('A' + i % 26);
  }
  TLLabelRichTex* label = TLLabelRichTex::create("", 22, engine::Size(400, 400));
  label->retain();
  engine::LabelTTF* ttf = engine::LabelTTF::create(text[1], KIVO_TEST_FONT, 22, engine::Size(400, 400), 0x11);
  ttf->retain();
  label->setRichString(text[0].c_str());
  label->setRichString(text[1].c_str());  // both texts' glyphs are in the atlas now
  double ours = 0, theirs = 0;
  int k = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    label->setRichString(text[k].c_str());
    ours += Seconds(t0);
    t0 = Clock::now();
    ttf->setString(text[k]);
    glFinish();
    theirs += Seconds(t0);
    k ^= 1;
    engine::AutoreleasePool::current()->drain();
  }
  const double glyphs = 200.0 * double(state.iterations());
  state.counters["glyphs_per_ms"] = glyphs / (ours * 1000);
  state.counters["ttf_glyphs_per_ms"] = glyphs / (theirs * 1000);
  state.counters["layout_speedup"] = theirs / ours;
  label->release();
  ttf->release();
}
BENCHMARK(BM_LabelLayout)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
