#pragma once
// One package for the whole test process: the animation files compiled from data/*.txt by
// kivo-anim, an atlas painted here, two stand-alone pictures, all listed in a manifest and
// read through the asset manager. The loader is created only after the package exists, so it
// finds its default picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "anim/loader/MCLoader.h"
#include "assets/AssetsManager.h"
#include "assets/ContentHash.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/gl/Image.h"
#include "engine/gl/TextureCache.h"
#include "proto/config/files.pb.h"
#include "tests/engine/gl/GLTestSupport.h"
#include "tests/support/PackageSupport.h"

namespace animtest {

namespace fs = std::filesystem;

using kivotest::Colour;
constexpr Colour kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kCyan{0, 255, 255}, kYellow{255, 255, 0},
    kGrey{128, 128, 128}, kMagenta{255, 0, 255};


using kivotest::captureLog;
using kivotest::clearLog;
using kivotest::logged;
using kivotest::readAll;

template <typename Painter>
std::string png(int w, int h, Painter paint) {
  return kivotest::paintedPng(w, h, paint, "anim");
}

// The 40 x 40 atlas of data/frames.txt: "red" and "green" 4 x 4 at the top; "bar", 30 x 10
// as displayed, stored turned clockwise in the region x 0..9, y 4..33. Shown upright, its left
// half is blue below and cyan above, its right half yellow.
inline std::string atlasPng() {
  return png(40, 40, [](int x, int y, Colour* c) {
    if (y < 4 && x < 4) return *c = kRed, true;
    if (y < 4 && x < 8) return *c = kGreen, true;
    if (x < 10 && y >= 4 && y < 34) {
      const int displayX = y - 4, displayYFromBottom = x;
      if (displayX >= 15) return *c = kYellow, true;
      return *c = displayYFromBottom < 5 ? kBlue : kCyan, true;
    }
    return false;
  });
}

inline const fs::path& packageDir() {
  static const fs::path dir = kivotest::processTempDir("anim-loader");
  return dir;
}

// Builds the package once and points the asset manager at it.
inline void ensurePackage() {
  static bool done = [] {
    kivotest::headlessView();
    const fs::path fixtures = ANIM_FIXTURES;
    const std::string heroes = readAll(fixtures / "heroes.bin");
    const std::vector<std::pair<std::string, std::string>> files = {
        {"anim/index", readAll(fixtures / "index.bin")},
        {"anim/frames", readAll(fixtures / "frames.bin")},
        {"anim/heroes.anim", heroes},
        {"anim/old.anim", readAll(fixtures / "old.bin")},
        {"anim/new.anim", readAll(fixtures / "new.bin")},
        // Cut inside the first symbol: decodes partly, holds no "wreck".
        {"anim/broken.anim", heroes.substr(0, heroes.size() / 2)},
        {"atlas/ui.png", atlasPng()},
        {"images/default.png", png(2, 2, [](int, int, Colour* c) { return *c = kGrey, true; })},
        {"images/solo.png", png(6, 3, [](int, int, Colour* c) { return *c = kMagenta, true; })},
    };
    const fs::path pkg = packageDir();
    kivotest::writePackage(pkg, files);
    kivotest::mountPackage(pkg);
    return true;
  }();
  (void)done;
}

// Runs frames until the condition holds or two seconds of wall time pass.
template <typename Cond>
bool pumpUntil(Cond cond) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    engine::Director::getInstance()->mainLoop(1.0f / 60);
  }
  return true;
}

class LoaderTest : public kivotest::GLTest {
 protected:
  void SetUp() override {
    ensurePackage();
    kivotest::GLTest::SetUp();
    clearLog();
    engine::setLogHook(captureLog);
    loader()->loadIndexFile("anim/index", "anim/frames");
  }
  void TearDown() override {
    engine::setLogHook(nullptr);
    kivotest::GLTest::TearDown();
  }
  static MCLoader* loader() { return MCLoader::sharedMCLoader(); }
};

}  // namespace animtest
