#pragma once
// One package for the character tests: the animation files compiled from data/*.txt by
// kivo-anim, two atlases painted here, a manifest read through the asset manager; the script
// engine with the script API, and a global trace(text) that keyframe scripts and handlers
// call to record what ran, in order.
#include <gtest/gtest.h>
#include <unistd.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "anim/loader/MCLoader.h"
#include "assets/AssetsManager.h"
#include "assets/ContentHash.h"
#include "bindings/ApiBinding.h"
#include "engine/FileUtils.h"
#include "engine/gl/Image.h"
#include "engine/script/LuaEngine.h"
#include "proto/config/files.pb.h"
#include "tests/engine/gl/GLTestSupport.h"
#include "tests/support/PackageSupport.h"
#include "tests/support/ScriptApiSupport.h"

namespace chartest {

namespace fs = std::filesystem;
using kivotest::readAll;

using kivotest::Colour;
constexpr Colour kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kYellow{255, 255, 0}, kMagenta{255, 0, 255},
    kGrey{128, 128, 128};


template <typename Painter>
std::string png(int w, int h, Painter paint) {
  return kivotest::paintedPng(w, h, paint, "char");
}

// The 64 x 64 atlas of data/frames.txt (x, y from the top-left).
inline std::string heroAtlas() {
  return png(64, 64, [](int x, int y, Colour* c) {
    if (x < 16 && y < 32) return *c = x < 8 ? kRed : kBlue, true;
    if (x >= 16 && x < 24 && y < 8) return *c = kGreen, true;
    if (x >= 32 && x < 42 && y < 30) return *c = kYellow, true;
    return false;
  });
}

inline const fs::path& packageDir() {
  static const fs::path dir = kivotest::processTempDir("characters");
  return dir;
}

inline void ensurePackage() {
  static bool done = [] {
    kivotest::headlessView();
    const fs::path fixtures = CHAR_FIXTURES;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"anim/index", readAll(fixtures / "index.bin")},
        {"anim/frames", readAll(fixtures / "frames.bin")},
        {"anim/heroes.anim", readAll(fixtures / "heroes.bin")},
        {"atlas/hero.png", heroAtlas()},
        {"atlas/other.png", png(8, 8, [](int, int, Colour* c) { return *c = kMagenta, true; })},
        {"images/default.png", png(2, 2, [](int, int, Colour* c) { return *c = kGrey, true; })},
        {"fonts/Lolita.ttf", readAll(KIVO_TEST_FONT)},  // name labels
    };
    const fs::path pkg = packageDir();
    kivotest::writePackage(pkg, files);
    kivotest::mountPackage(pkg);
    return true;
  }();
  (void)done;
}

class CharacterTest : public kivotest::GLTest, protected kivotest::ScriptApi {
 protected:
  CharacterTest() : ScriptApi("nil") {}
  void SetUp() override {
    ensurePackage();
    kivotest::GLTest::SetUp();
    MCLoader::sharedMCLoader()->loadIndexFile("anim/index", "anim/frames");
    ASSERT_TRUE(openScriptApi());
    lua_settop(L, 0);
    run("traces = {} function trace(s) traces[#traces + 1] = tostring(s) end");
    handlersBefore_ = engine_->getHandlerCount();
  }
  void TearDown() override {
    // Objects made by a test go with the frame's autorelease pool and the director's reset.
    kivotest::GLTest::TearDown();
    engine::AutoreleasePool::current()->drain();
    expectNothingLeaked();
  }

  // The traces so far joined by spaces; clears them.
  std::string traces() {
    std::string out = eval("local s = table.concat(traces, ' ') traces = {} return s");
    return out;
  }
  // A handler reference for a chunk that evaluates to a function.
  int handler(const char* fnCode) {
    std::string code = std::string("return ") + fnCode;
    if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
      ADD_FAILURE() << lua_tostring(L, -1);
      lua_settop(L, 0);
      return 0;
    }
    const int ref = engine::LuaEngine::registerHandler(L, lua_gettop(L));
    lua_settop(L, 0);
    return ref;
  }
};

}  // namespace chartest
