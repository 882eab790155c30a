// The tutorial mask as the manager consults it for every touch that begins.
#include "WindowTestSupport.h"

#include "engine/gl/Sprite.h"

using namespace wintest;

namespace {

// Tests the mask through its effect: one window covers the whole 640 x 960 view and logs its
// downs, so an empty log after a tap means the mask swallowed that touch.
class Mask : public Stage {
 protected:
  void SetUp() override {
    Stage::SetUp();
    run(R"(
      w = TLWindow:createWindow(box(0, 0, 640, 960)) mgr:AddModuleWindow(w)
      rec(w, TL_EVENT_BUTTON_DOWN, 'w')
      mask = TLMaskLayer:sharedTLMaskLayer()
      guides = 0
      function endGuide() guides = guides + 1 end
      hits = ''
    )");
  }
  // The script state is shared by every test in the process, so a global endGuide left behind
  // would still be there for later ones.
  void TearDown() override {
    run("endGuide = nil");
    Stage::TearDown();
  }
  // Which of the points reached the window, as a string of 1 and 0.
  std::string reached(std::initializer_list<engine::Point> points) {
    std::string out;
    for (const engine::Point& p : points) {
      // A second between taps keeps each of them out of the double-click time of the one before.
      frame(1);
      tap(p.x, p.y);
      // take() also empties the log, so each digit speaks for its own tap.
      out += take().empty() ? '0' : '1';
    }
    return out;
  }
};

TEST_F(Mask, ModesRankContinueThenHighlightsThenClickTestThenHitTest) {
  run("mask:appendHighlightRect(Rect(0, 0, 100, 100)) mask:appendHighlightRect(Rect(200, 200, 50, 50), Color4B(1, 2, 3, 4))");
  EXPECT_EQ(reached({{50, 50}, {225, 225}, {400, 400}}), "111");  // highlights alone swallow nothing
  run("mask:setIsClickTest(true)");
  // The rects add up, and their edge counts as inside: (100, 100) passes the first rect, (101, 50)
  // does not.
  EXPECT_EQ(reached({{50, 50}, {100, 100}, {225, 225}, {400, 400}, {101, 50}}), "11100");
  run("mask:setIsClickToContinue(true)");
  // Continue outranks the highlights: (50, 50) lies in one and is swallowed too. Each swallowed
  // tap calls endGuide once, hence 2.
  EXPECT_EQ(reached({{50, 50}, {400, 400}}), "00");
  EXPECT_EQ(str("guides"), "2");
  run("mask:resetMaskLayer()");
  EXPECT_EQ(TLMaskLayer::sharedTLMaskLayer()->GetMaskSprite(), nullptr);
  EXPECT_EQ(reached({{50, 50}, {400, 400}}), "11");
  EXPECT_EQ(str("guides"), "2");
}

TEST_F(Mask, HitTestTellsTheScriptWhetherTheTouchFellInsideAndLetsItThrough) {
  run(R"(
    mask:setHitTestEnable(true)
    mask:setHitTestFuncCallback(function(inside) hits = hits .. tostring(inside) .. ',' end)
  )");
  EXPECT_EQ(reached({{10, 10}}), "1");
  EXPECT_EQ(str("hits"), "");  // an empty test list calls nothing
  run("mask:appendHitTestRect(Rect(0, 0, 20, 20)) mask:appendHitTestRect(Rect(500, 500, 20, 20))");
  // Inside means inside any rect of the list: (510, 510) misses the first but falls in the second,
  // 500 to 520. The answer is just reported; all three touches reach the window.
  EXPECT_EQ(reached({{10, 10}, {300, 300}, {510, 510}}), "111");
  EXPECT_EQ(str("hits"), "true,false,true,");
  // A highlight outranks the hit test; a reset of the mask leaves hit testing alone.
  run("hits = '' mask:appendHighlightRect(Rect(0, 0, 20, 20))");
  EXPECT_EQ(reached({{10, 10}}), "1");
  EXPECT_EQ(str("hits"), "");
  run("mask:resetMaskLayer()");
  EXPECT_EQ(reached({{10, 10}}), "1");
  EXPECT_EQ(str("hits"), "true,");
  // The callback holds one registered script handler, which the reset has to give back.
  int before = handlerCount();
  run("mask:resetHitTest()");
  EXPECT_EQ(handlerCount(), before - 1);
  EXPECT_EQ(reached({{10, 10}}), "1");
  EXPECT_EQ(str("hits"), "true,");
}

TEST_F(Mask, TheLastHighlightIsTheOneDrawnAndTheVeilTakesTruncatedBytes) {
  run("mask:appendHighlightRect(Rect(64, 96, 320, 480)) mask:appendHighlightRect(Rect(0, 480, 160, 240))");
  engine::Sprite* sprite = TLMaskLayer::sharedTLMaskLayer()->GetMaskSprite();
  ASSERT_NE(sprite, nullptr);
  const float* v = sprite->getCustomValues();
  // The values are fractions of the view with y counted from the top: left 0 / 640, top 1 - (480 +
  // 240) / 960 = 0.25, width 160 / 640, height 240 / 960. The first rect would have given 0.1,
  // 0.4, 0.5, 0.5.
  EXPECT_FLOAT_EQ(v[0], 0.0f);
  EXPECT_FLOAT_EQ(v[1], 1 - 720.0f / 960);
  EXPECT_FLOAT_EQ(v[2], 0.25f);
  EXPECT_FLOAT_EQ(v[3], 0.25f);
  EXPECT_FLOAT_EQ(sprite->getPositionX(), 320);
  EXPECT_FLOAT_EQ(sprite->getPositionY(), 480);
  run("mask:renderMaskSprite()");
  EXPECT_EQ(sprite->getOpacity(), 0);  // 0.8 truncates to 0
  // The fraction is dropped and the low byte kept: 255.9 gives 255, 256 wraps to 0, 1.5 gives 1.
  run("mask:renderMaskSprite(255.9, 256, 1, 1.5)");
  EXPECT_EQ(sprite->getColor().r, 255);
  EXPECT_EQ(sprite->getColor().g, 0);
  EXPECT_EQ(sprite->getColor().b, 1);
  EXPECT_EQ(sprite->getOpacity(), 1);
}

}  // namespace
