#pragma once
// One package for the whole test process: the effect files and bundle encoded from data/*.json
// by kivo-fx, two textures painted here, all listed in a manifest and read through the asset
// manager, as the game reads them. A headless view is on the director; the frame is 160 x 120
// pixels with one design point a pixel, and y grows upwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "assets/AssetsManager.h"
#include "assets/ContentHash.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/LayerColor.h"
#include "engine/Log.h"
#include "engine/gl/Image.h"
#include "particle/Generator.h"
#include "particle/Particle.h"
#include "particle/ParticleSpace.h"
#include "particle/system/ParticleSystem.h"
#include "particle/system/ParticleSystemManager.h"
#include "proto/config/files.pb.h"
#include "tests/engine/gl/GLTestSupport.h"
#include "tests/support/PackageSupport.h"

namespace psystest {

namespace fs = std::filesystem;
using kivotest::RGBA;


using kivotest::captureLog;
using kivotest::clearLog;
using kivotest::logged;
using kivotest::readAll;

// An opaque RGBA picture painted by colour(x, y) (from the top-left), as PNG bytes.
template <typename Painter>
std::string png(int w, int h, Painter colour) {
  std::vector<uint8_t> px(size_t(w) * h * 4, 255);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const RGBA c = colour(x, y);
      uint8_t* p = &px[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(c.r), p[1] = uint8_t(c.g), p[2] = uint8_t(c.b), p[3] = uint8_t(c.a);
    }
  return kivotest::encodePng(px, w, h, "psys");
}

constexpr RGBA kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kYellow{255, 255, 0, 255},
    kWhite{255, 255, 255, 255};

// The sprite sheet: 2 x 2 cells of 4 x 4 pixels, red and green on top, blue and yellow below.
inline RGBA sheetCell(int x, int y) {
  if (y < 4) return x < 4 ? kRed : kGreen;
  return x < 4 ? kBlue : kYellow;
}

// "particles/" + name + ".par" with its terminator fills the 256-byte path buffer.
constexpr size_t kLongestEffectName = 256 - 1 - 10 - 4;

inline const fs::path& packageDir() {
  static const fs::path dir = kivotest::processTempDir("psys");
  return dir;
}
inline fs::path writableDir() { return packageDir() / "rw"; }

inline void ensurePackage() {
  static bool done = [] {
    kivotest::headlessView();
    const fs::path fixtures = PSYS_FIXTURES;
    std::vector<std::pair<std::string, std::string>> files = {
        {"particles/textures/white.png", png(4, 4, [](int, int) { return kWhite; })},
        {"particles/textures/sheet.png", png(8, 8, sheetCell)},
        {"/particles/normal.bin", readAll(fixtures / "bundle.bin")},
    };
    for (const auto& entry : fs::directory_iterator(fixtures))
      if (entry.path().extension() == ".par")
        files.push_back({"particles/" + entry.path().filename().string(), readAll(entry.path())});
    const std::string timed = readAll(fixtures / "timed.par");
    files.push_back({"particles/truncated.par", timed.substr(0, timed.size() / 2)});
    // Names at the longest effect path and one byte beyond it.
    for (size_t n : {kLongestEffectName, kLongestEffectName + 1})
      files.push_back({"particles/" + std::string(n, 'n') + ".par", timed});
    const fs::path pkg = packageDir();
    kivotest::writePackage(pkg, files);
    fs::create_directories(writableDir());
    kivotest::mountPackage(pkg);
    return true;
  }();
  (void)done;
}

// Counts what a system tells its native observer.
struct CountingListener : ParticleSystem::PSListener {
  int starts = 0;
  int ends = 0;
  ParticleSystem* ended = nullptr;
  void OnPlayStart() override { ++starts; }
  void OnPlayEnd(ParticleSystem* system) override {
    ++ends;
    ended = system;
  }
};

class PSysTest : public kivotest::GLTest {
 protected:
  void SetUp() override {
    ensurePackage();
    kivotest::GLTest::SetUp();
    clearLog();
    engine::setLogHook(captureLog);
  }
  void TearDown() override {
    kivotest::GLTest::TearDown();  // the scene and its systems go; their particles return
    EXPECT_EQ(ParticleSpace::recycleIndex + 1, ParticleSpace::sourceCount) << "particles still in use";
    engine::setLogHook(nullptr);
  }
  static ParticleSystemManager* manager() { return ParticleSystemManager::sharedParticleSystemManager(); }

  // A full-frame background layer under everything else.
  void background(const RGBA& c) {
    scene->addChild(engine::LayerColor::create(engine::Color4B(c.r, c.g, c.b, 255), kivotest::kFrameW,
                                               kivotest::kFrameH),
                    -10);
  }
  // The live particles of generator g of a system (first space).
  static std::vector<Particle*>& particles(ParticleSystem* s, size_t g) {
    return s->getGenerators()[g]->m_vecParticleSpaces[0]->m_vecParticles;
  }
  // Frames at dt until the system stops playing; the frame count, or -1 after limit frames.
  int framesUntilEnd(ParticleSystem* s, float dt, int limit) {
    for (int f = 1; f <= limit; ++f) {
      frame(dt);
      if (!s->isPlaying()) return f;
    }
    return -1;
  }
};

}  // namespace psystest
