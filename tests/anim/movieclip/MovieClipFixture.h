#pragma once
// One package for the whole test process: the animation files compiled from data/*.txt by
// kivo-anim, a 16 x 4 atlas of four coloured squares painted here, a bitmap font and the
// test's TrueType font, read through the asset manager and the engine's file utilities.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "UI/text/TLFontTex.h"
#include "anim/MovieClip.h"
#include "anim/loader/MCLoader.h"
#include "assets/AssetsManager.h"
#include "assets/ContentHash.h"
#include "engine/Array.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/gl/Image.h"
#include "proto/config/files.pb.h"
#include "tests/engine/gl/GLTestSupport.h"
#include "tests/support/PackageSupport.h"

namespace mctest {

namespace fs = std::filesystem;


using kivotest::captureLog;
using kivotest::clearLog;
using kivotest::logCount;
using kivotest::readAll;

// An RGBA picture as PNG bytes; colour(x, y) gives 0xRRGGBBAA with y from the top.
template <typename Painter>
std::string png(int w, int h, Painter colour) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = colour(x, y);
      uint8_t* p = &px[(size_t(y) * w + x) * 4];
      p[0] = c >> 24, p[1] = (c >> 16) & 255, p[2] = (c >> 8) & 255, p[3] = c & 255;
    }
  return kivotest::encodePng(px, w, h, "mc");
}

// The atlas of data/frames.txt: red, green, blue and white squares, 4 x 4 each.
inline std::string atlasPng() {
  return png(16, 4, [](int x, int) -> uint32_t {
    static const uint32_t squares[4] = {0xff0000ff, 0x00ff00ff, 0x0000ffff, 0xffffffff};
    return squares[x / 4];
  });
}

// "A" (4 x 8) only, on a 4 x 8 page.
inline const char* bitmapFont() {
  return "info face=\"Test\" size=8 bold=0 italic=0 charset=\"\" unicode=1\n"
         "common lineHeight=10 base=8 scaleW=4 scaleH=8 pages=1 packed=0\n"
         "page id=0 file=\"test_0.png\"\n"
         "chars count=2\n"
         "char id=65 x=0 y=0 width=4 height=8 xoffset=0 yoffset=1 xadvance=5 page=0 chnl=15\n"
         "char id=66 x=0 y=0 width=4 height=8 xoffset=0 yoffset=1 xadvance=5 page=0 chnl=15\n";
}

inline const fs::path& packageDir() {
  static const fs::path dir = kivotest::processTempDir("movieclip");
  return dir;
}

inline void ensurePackage() {
  static bool done = [] {
    kivotest::headlessView();
    const fs::path fixtures = MC_FIXTURES;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"anim/index", readAll(fixtures / "index.bin")},
        {"anim/frames", readAll(fixtures / "frames.bin")},
        {"anim/clips.anim", readAll(fixtures / "clips.bin")},
        {"atlas/mc.png", atlasPng()},
        {"images/default.png", png(2, 2, [](int, int) { return 0x808080ffu; })},
        {"fonts/Lolita.ttf", readAll(KIVO_TEST_FONT)},
    };
    const fs::path pkg = packageDir();
    kivotest::writePackage(pkg, files);
    // The bitmap font is found by the engine's file utilities under its own name.
    fs::create_directories(pkg / "fonts");
    std::ofstream(pkg / "fonts/test.fnt", std::ios::binary) << bitmapFont();
    std::ofstream(pkg / "fonts/test_0.png", std::ios::binary) << png(4, 8, [](int, int) { return 0xffffffffu; });
    kivotest::mountPackage(pkg);
    TLFontTex::ms_fFontOriginSize = 22.0f;
    TLFontTex::ms_strFontName = "fonts/Lolita.ttf";
    return true;
  }();
  (void)done;
}

class MovieClipTest : public kivotest::GLTest {
 protected:
  void SetUp() override {
    ensurePackage();
    kivotest::GLTest::SetUp();
    clearLog();
    engine::setLogHook(captureLog);
    MCLoader::sharedMCLoader()->loadIndexFile("anim/index", "anim/frames");
  }
  void TearDown() override {
    engine::setLogHook(nullptr);
    kivotest::GLTest::TearDown();
  }

  // A clip of the symbol, added to the running scene so that its update is scheduled.
  MovieClip* clip(const char* name) {
    MovieClip* c = MovieClip::createWithName(name);
    if (c) scene->addChild(c);
    return c;
  }

 public:
  static engine::Node* node(MovieClip* c, int layer, int index) {
    engine::Array* nodes = c->getLayerNodes(layer);
    return nodes ? static_cast<engine::Node*>(nodes->objectAtIndex(index)) : nullptr;
  }
  static int count(MovieClip* c, int layer) { return int(c->getLayerNodes(layer)->count()); }
};

}  // namespace mctest
