// Design resolution, scissor conversion and the director's frame step, without a GL context.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/Node.h"
#include "engine/Scheduler.h"

using namespace engine;

namespace {

void expectRect(const Rect& r, float x, float y, float w, float h) {
  EXPECT_NEAR(r.origin.x, x, 1e-2f);
  EXPECT_NEAR(r.origin.y, y, 1e-2f);
  EXPECT_NEAR(r.size.width, w, 1e-2f);
  EXPECT_NEAR(r.size.height, h, 1e-2f);
}

// The director is one shared object, so whatever a test leaves in it would leak into the next. The
// pool is drained last, after the director has been reset and has given up its view, so that
// autoreleased objects are gone before another test starts.
class Views : public testing::Test {
 protected:
  void TearDown() override {
    Director::getInstance()->reset();
    Director::getInstance()->setOpenGLView(nullptr);
    AutoreleasePool::current()->drain();
  }
};

}  // namespace

TEST_F(Views, DesignResolutionMapsOntoTheFrame) {
  // NoBorder takes the larger of the two frame-to-design ratios and centres the overflow. For
  // 1080x1920 over 640x960 the ratios are 1.6875 and 2, so the scale is 2, the viewport is 1280
  // wide and starts at (1080 - 1280) / 2 = -100. What stays visible is 1080 / 2 = 540 points wide,
  // starting at 100 / 2 = 50.
  struct Case {
    const char* what;
    Size frame, design;
    ResolutionPolicy policy;
    float scaleX, scaleY;
    Rect viewport;
    Size visible;
    Point origin;
  } cases[] = {
      {"design equals frame", {640, 960}, {640, 960}, ResolutionPolicy::NoBorder, 1, 1, {0, 0, 640, 960}, {640, 960}, {0, 0}},
      {"taller frame, no border", {1080, 1920}, {640, 960}, ResolutionPolicy::NoBorder, 2, 2, {-100, 0, 1280, 1920}, {540, 960}, {50, 0}},
      {"wider frame, no border", {2048, 1536}, {640, 960}, ResolutionPolicy::NoBorder, 3.2f, 3.2f, {0, -768, 2048, 3072}, {640, 480}, {0, 240}},
      // The launch scales the design so that a 640 x 960 area always shows.
      {"taller frame, scaled design", {1080, 1920}, {758.518518f, 1137.777777f}, ResolutionPolicy::NoBorder, 1.6875f, 1.6875f,
       {-100, 0, 1280, 1920}, {640, 1137.78f}, {59.26f, 0}},
      {"wider frame, scaled design", {2048, 1536}, {1280, 1920}, ResolutionPolicy::NoBorder, 1.6f, 1.6f,
       {0, -768, 2048, 3072}, {1280, 960}, {0, 480}},
      {"show all letterboxes", {1080, 1920}, {640, 960}, ResolutionPolicy::ShowAll, 1.6875f, 1.6875f, {0, 150, 1080, 1620}, {640, 960}, {0, 0}},
      {"exact fit stretches", {1080, 1920}, {640, 960}, ResolutionPolicy::ExactFit, 1.6875f, 2, {0, 0, 1080, 1920}, {640, 960}, {0, 0}},
  };
  // ShowAll takes the smaller ratio instead: 960 * 1.6875 = 1620 pixels of height, leaving (1920 -
  // 1620) / 2 = 150 below the picture. ExactFit keeps a separate ratio for each axis, so nothing
  // is cut off or left over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLView view;
    view.setFrameSize(c.frame.width, c.frame.height);
    view.setDesignResolutionSize(c.design.width, c.design.height, c.policy);
    EXPECT_NEAR(view.getScaleX(), c.scaleX, 1e-4f);
    EXPECT_NEAR(view.getScaleY(), c.scaleY, 1e-4f);
    expectRect(view.getViewPortRect(), c.viewport.origin.x, c.viewport.origin.y, c.viewport.size.width,
               c.viewport.size.height);
    EXPECT_NEAR(view.getVisibleSize().width, c.visible.width, 1e-2f);
    EXPECT_NEAR(view.getVisibleSize().height, c.visible.height, 1e-2f);
    EXPECT_NEAR(view.getVisibleOrigin().x, c.origin.x, 1e-2f);
    EXPECT_NEAR(view.getVisibleOrigin().y, c.origin.y, 1e-2f);
    // The frame size may come after the design resolution.
    GLView late;
    late.setDesignResolutionSize(c.design.width, c.design.height, c.policy);
    late.setFrameSize(c.frame.width, c.frame.height);
    EXPECT_EQ(late.getViewPortRect(), view.getViewPortRect());
  }
}

TEST_F(Views, BadDesignSizesAreRefused) {
  GLView view;
  view.setFrameSize(640, 960);
  view.setDesignResolutionSize(320, 480, ResolutionPolicy::NoBorder);
  // Zero, negative and NaN are covered separately because a NaN compares false with everything and
  // can slip past a plain "less than or equal to zero" test. A refused call must leave the earlier
  // size and its scale of 640 / 320 = 2 alone, and the policy passed with it must not bring on a
  // new scale.
  for (Size bad : {Size(0, 480), Size(320, -1), Size(std::nanf(""), 480)}) {
    view.setDesignResolutionSize(bad.width, bad.height, ResolutionPolicy::ShowAll);
    EXPECT_EQ(view.getDesignResolutionSize(), Size(320, 480));
    EXPECT_EQ(view.getScaleX(), 2);
  }
}

TEST_F(Views, ScissorInPointsLandsOnFramePixels) {
  // A position is multiplied by the scale and then moved by the viewport's origin, while a size is
  // only multiplied. In the second case x is 100 * 2 - 100 = 100 and y is 200 * 2 + 0 = 400. In
  // the third y is 300 * 3.2 - 768 = 192.
  struct Case {
    Size frame, design;
    Rect points;
    Rect pixels;
  } cases[] = {
      {{640, 960}, {640, 960}, {10, 20, 30, 40}, {10, 20, 30, 40}},
      // Scale 2, the viewport starts 100 px left of the frame.
      {{1080, 1920}, {640, 960}, {100, 200, 50, 60}, {100, 400, 100, 120}},
      // Scale 3.2, the viewport starts 768 px below the frame.
      {{2048, 1536}, {640, 960}, {10, 300, 100, 100}, {32, 192, 320, 320}},
  };
  for (const Case& c : cases) {
    GLView* view = new GLView();
    view->setFrameSize(c.frame.width, c.frame.height);
    view->setDesignResolutionSize(c.design.width, c.design.height, ResolutionPolicy::NoBorder);
    view->setScissorInPoints(c.points.origin.x, c.points.origin.y, c.points.size.width, c.points.size.height);
    EXPECT_EQ(view->getScissorRect(), c.points);
    // This reference points into the view, so it must be read before the release below.
    const Rect& px = view->getScissorRectInPixels();
    expectRect(px, c.pixels.origin.x, c.pixels.origin.y, c.pixels.size.width, c.pixels.size.height);
    EXPECT_FALSE(view->isScissorEnabled());  // no GL here: nothing was called
    view->release();
  }
}

TEST_F(Views, DirectorSizesComeFromItsView) {
  Director* d = Director::getInstance();
  // With no view set the director reports a zero size rather than failing.
  EXPECT_EQ(d->getWinSize(), Size());
  GLView* view = new GLView();
  view->setFrameSize(1080, 1920);
  d->setOpenGLView(view);
  // Gives up the test's own reference. The pointer is still used below, which relies on the
  // director holding the view.
  view->release();
  EXPECT_EQ(d->getWinSize(), Size(1080, 1920));
  view->setDesignResolutionSize(640, 960, ResolutionPolicy::NoBorder);
  EXPECT_EQ(d->getWinSize(), Size(640, 960));
  EXPECT_EQ(d->getVisibleSize(), Size(540, 960));
  EXPECT_EQ(d->getVisibleOrigin(), Point(50, 0));
  d->setContentScaleFactor(2);
  // The factor multiplies the design size, not the frame: 640 * 2 by 960 * 2.
  EXPECT_EQ(d->getWinSizeInPixels(), Size(1280, 1920));
  d->setContentScaleFactor(0);  // refused
  EXPECT_EQ(d->getContentScaleFactor(), 2);
  d->setContentScaleFactor(1);
  // A scene and a colour layer created without a size take the design size of the window, not the
  // frame's 1080x1920.
  EXPECT_EQ(Scene::create()->getContentSize(), Size(640, 960));
  EXPECT_EQ(LayerColor::create(Color4B(1, 2, 3, 4))->getContentSize(), Size(640, 960));
}

TEST_F(Views, MainLoopHonoursPauseAndStoppedAnimation) {
  Director* d = Director::getInstance();
  GLView* view = new GLView();  // never GL-ready: drawScene must not touch GL
  view->setFrameSize(64, 64);
  d->setOpenGLView(view);
  view->release();
  Scene* scene = Scene::create();
  d->runWithScene(scene);
  std::vector<float> ticks;
  // The callback holds the local vector by reference, so no frame may run once the test body has
  // ended.
  scene->schedule([&](float dt) { ticks.push_back(dt); }, "tick");
  // Reports its own destruction through the flag, which shows when the pool let go of it. The
  // pointer has to be set before the object can die, and the flag has to outlive it.
  struct Lifetime : Object {
    bool* gone;
    ~Lifetime() override { *gone = true; }
  };
  auto pooled = [](bool* flag) {
    Lifetime* l = new Lifetime();
    l->gone = flag;
    l->autorelease();
  };
  bool gone1 = false, gone2 = false, gone3 = false;

  pooled(&gone1);
  d->mainLoop(0.25f);
  // 0.25 is exact in binary floating point, so the delta can be compared without a tolerance.
  EXPECT_EQ(ticks, std::vector<float>{0.25f});
  EXPECT_TRUE(gone1);
  EXPECT_EQ(d->getTotalFrames(), 1u);
  EXPECT_EQ(d->getDeltaTime(), 0.25f);

  d->pause();
  pooled(&gone2);
  d->mainLoop(0.25f);
  EXPECT_EQ(ticks.size(), 1u);  // no scheduler while paused
  EXPECT_TRUE(gone2);           // the pool still drains
  d->resume();
  d->stopAnimation();
  pooled(&gone3);
  d->mainLoop(0.25f);
  EXPECT_EQ(ticks.size(), 1u);
  EXPECT_TRUE(gone3);
  // The paused pass counted as a frame and the stopped one did not: 1 from the first loop, 1 from
  // the paused one.
  EXPECT_EQ(d->getTotalFrames(), 2u);
  d->startAnimation();
  for (float bad : {-1.0f, std::nanf("")}) {
    d->mainLoop(bad);  // a clock going backwards, or broken, counts as no time
    // The earlier tick was 0.25, so a 0 here means the scheduler ran with a corrected delta. A NaN
    // passed through would fail as well, since it equals nothing.
    EXPECT_EQ(ticks.back(), 0.0f);
  }
}
