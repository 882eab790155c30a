/*
 * Gives rendering tests a fixture and colour helpers around one shared view. SetUp resets the
 * director and runs a new empty scene; a test adds nodes to it, calls frame() to draw, and only
 * then reads pixel().
 */
#pragma once
// One headless view for a whole test program, given to the director; pixels read back in
// GL coordinates (y up from the bottom row).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/Scene.h"
#include "engine/gl/GLContext.h"
#include "engine/gl/HeadlessGLView.h"

namespace kivotest {

constexpr int kFrameW = 160;
constexpr int kFrameH = 120;

inline engine::HeadlessGLView* headlessView() {
  // The initializer runs on the first call only; later calls return the same view.
  static engine::HeadlessGLView* view = [] {
    engine::HeadlessGLView* v = engine::HeadlessGLView::create(kFrameW, kFrameH);
    if (!v) {
      std::fprintf(stderr, "no headless GL context\n");
      std::abort();
    }
    // This reference belongs to the static pointer and is never released, so the view lasts for
    // the whole run.
    v->retain();
    engine::Director::getInstance()->setOpenGLView(v);
    return v;
  }();
  return view;
}

struct RGBA {
  int r, g, b, a;
};
inline bool operator==(const RGBA& x, const RGBA& y) {
  return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
}
// Red sits in the top byte: 0xFF000080 becomes {255, 0, 0, 128}.
inline RGBA toRGBA(uint32_t p) { return {int(p >> 24), int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)}; }
// The tolerance is inclusive and per channel: with 3, 100 matches 103 but not 104.
inline bool near(const RGBA& x, const RGBA& y, int tol = 3) {
  return std::abs(x.r - y.r) <= tol && std::abs(x.g - y.g) <= tol && std::abs(x.b - y.b) <= tol &&
         std::abs(x.a - y.a) <= tol;
}
inline std::ostream& operator<<(std::ostream& os, const RGBA& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

class GLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view = headlessView();
    // An earlier test may have resized the shared view. Equal frame and design sizes make one
    // design unit one pixel.
    view->setFrameSize(kFrameW, kFrameH);
    view->setDesignResolutionSize(kFrameW, kFrameH, engine::ResolutionPolicy::ExactFit);
    engine::Director* d = engine::Director::getInstance();
    d->reset();
    d->setClearColor(engine::Color4F(0, 0, 0, 1));
    scene = engine::Scene::create();
    d->runWithScene(scene);
  }
  void TearDown() override { engine::Director::getInstance()->reset(); }

  void frame(float dt = 1.0f / 60) { engine::Director::getInstance()->mainLoop(dt); }
  RGBA pixel(int x, int y) { return toRGBA(view->getContext()->pixelAt(x, y)); }

  engine::HeadlessGLView* view = nullptr;
  engine::Scene* scene = nullptr;
};

}  // namespace kivotest
