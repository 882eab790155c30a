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

namespace mctest {

namespace fs = std::filesystem;

inline std::string readAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline std::vector<std::string>& logLines() {
  static std::vector<std::string> lines;
  return lines;
}
inline void captureLog(const char* line) { logLines().push_back(line); }
inline int logCount(const std::string& text) {
  int n = 0;
  for (const auto& l : logLines()) n += l.find(text) != std::string::npos;
  return n;
}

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
  const fs::path tmp = fs::temp_directory_path() / ("kivo-mc-png-" + std::to_string(getpid()) + ".png");
  engine::Image::writePNG(tmp.string(), px.data(), w, h);
  std::string bytes = readAll(tmp);
  fs::remove(tmp);
  return bytes;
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
  static const fs::path dir = fs::temp_directory_path() / ("kivo-movieclip-" + std::to_string(getpid()));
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
    fs::remove_all(pkg);
    fs::create_directories(pkg / "fonts");
    config::FileList list;
    list.set_version(1);
    list.set_version_name("v1");
    for (const auto& [url, content] : files) {
      const std::string md5 = assets::md5Hex(reinterpret_cast<const unsigned char*>(content.data()), content.size());
      config::FileItem* item = list.add_files();
      item->set_url(url);
      item->set_md5(md5);
      item->set_size(int(content.size()));
      item->set_where(config::FS_PACKAGE);
      const fs::path stored = pkg / assets::storedPath(url, md5);
      fs::create_directories(stored.parent_path());
      std::ofstream(stored, std::ios::binary) << content;
    }
    std::ofstream(pkg / "filelist", std::ios::binary) << list.SerializeAsString();
    // The bitmap font is found by the engine's file utilities under its own name.
    std::ofstream(pkg / "fonts/test.fnt", std::ios::binary) << bitmapFont();
    std::ofstream(pkg / "fonts/test_0.png", std::ios::binary) << png(4, 8, [](int, int) { return 0xffffffffu; });
    engine::FileUtils::getInstance()->setPackageRoot(pkg.string() + "/");
    engine::FileUtils::getInstance()->setSearchPaths({});
    engine::FileUtils::getInstance()->setWritablePath((pkg / "rw").string() + "/");
    if (!AssetsManager::sharedAssetsManager()->Load()) std::abort();
    TLFontTex::ms_fFontOriginSize = 22.0f;
    TLFontTex::ms_strFontName = "fonts/Lolita.ttf";
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(packageDir(), ec);
    });
    return true;
  }();
  (void)done;
}

class MovieClipTest : public kivotest::GLTest {
 protected:
  void SetUp() override {
    ensurePackage();
    kivotest::GLTest::SetUp();
    logLines().clear();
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
