// The move and path actions on a node in the running scene, stepped by the director.
#include "character/TLAnimation.h"
#include "character/TLMoveToEx.h"
#include "engine/Node.h"
#include "tests/character/CharacterFixture.h"

namespace chartest {
namespace {

// Steps move and path actions on one node by chosen frame times and compares its position with the
// value worked out for that moment. Lua handlers change globals or call trace, and eval and traces
// read them back, so a test sets its globals before it steps.
class TLActionsTest : public CharacterTest {
 protected:
  void SetUp() override {
    CharacterTest::SetUp();
    node = engine::Node::create();
    scene->addChild(node);
  }
  engine::Node* node = nullptr;
};

TEST_F(TLActionsTest, MoveReportsEveryStepAndItsEndOnceAndRetargetsWithoutAJump) {
  run("steps = 0 ends = 0");
  TLMoveToEx* move =
      TLMoveToEx::create(1.0f, engine::Point(100, 0), handler("function() ends = ends + 1 end"),
                         handler("function() steps = steps + 1 end"));
  node->runAction(move);
  for (int i = 0; i < 4; ++i) frame(0.125f);
  EXPECT_NEAR(node->getPositionX(), 50, 1e-3);
  EXPECT_EQ(eval("return steps"), "4");
  // From where the node is, toward the new point, over the new time; new handlers replace the old.
  move->resetWithDuration(1.0f, engine::Point(50, 100), handler("function() ends = ends + 10 end"),
                          handler("function() steps = steps + 100 end"));
  frame(0.25f);
  EXPECT_NEAR(node->getPositionX(), 50, 1e-3);
  EXPECT_NEAR(node->getPositionY(), 25, 1e-3);
  // The new move has already run 0.25 s, so the third of these frames completes its 1 s and the
  // fourth finds nothing to step. Steps come to 4 + 4 x 100 = 404; ends is 10, not 11, because the
  // replaced end handler never ran.
  for (int i = 0; i < 4; ++i) frame(0.25f);
  EXPECT_NEAR(node->getPositionY(), 100, 1e-3);
  EXPECT_EQ(eval("return ends"), "10");
  EXPECT_EQ(eval("return steps"), "404");
  EXPECT_EQ(node->numberOfRunningActions(), 0u);
}

TEST_F(TLActionsTest, ResetWithDurationZeroEndsAtTheNextStep) {
  run("ends = 0");
  TLMoveToEx* move = TLMoveToEx::create(5.0f, engine::Point(100, 0), 0, 0);
  move->retain();  // used after the engine drops it
  node->runAction(move);
  frame(0.1f);
  // The move is 0.1 s into its 5 s here. The next frame must land on the new point, and the one
  // after it shows that the end is not reported twice.
  move->resetWithDuration(0, engine::Point(30, 30), handler("function() ends = ends + 1 end"), 0);
  frame(0.1f);
  EXPECT_FLOAT_EQ(node->getPositionX(), 30);
  frame(0.1f);
  EXPECT_EQ(eval("return ends"), "1");
  // Not running: nothing to retarget, and the handler given is released.
  move->resetWithDuration(1, engine::Point(0, 0), handler("function() end"), 0);
  move->release();
}

TEST_F(TLActionsTest, PathPlaysAtTwelveFramesASecondAndEndsWithItsDuration) {
  const kivo::Symbol* symbol = MCLoader::sharedMCLoader()->getSymbol("path12");
  ASSERT_NE(symbol, nullptr);
  run("ends = 0");
  TLAnimation* path = TLAnimation::create(2.0f, symbol->anis(0), handler("function() ends = ends + 1 end"),
                                          handler("function() trace('step') end"));
  EXPECT_EQ(path->getFrameCount(), 12);
  node->runAction(path);
  frame(0.5f);
  // Frame 6 of the motion keyframe 0 .. 11: progress 0.5 / (11 / 12).
  EXPECT_NEAR(node->getPositionX(), 110 * (0.5 / (11.0 / 12)), 1e-3);
  EXPECT_NEAR(node->getPositionY(), 5 * (0.5 / (11.0 / 12)), 1e-3);
  EXPECT_EQ(traces(), "p0 step");
  frame(11.0f / 12 - 0.5f);
  EXPECT_FLOAT_EQ(node->getPositionX(), 110);
  EXPECT_EQ(traces(), "p1 step");
  frame(1.0f);  // 1.917 s: the last frame stays
  EXPECT_FLOAT_EQ(node->getPositionX(), 110);
  EXPECT_EQ(eval("return ends"), "0");
  // The total is now about 2.017 s, past the 2 s given to create; that duration decides the end,
  // not the last keyframe.
  frame(0.1f);
  EXPECT_EQ(eval("return ends"), "1");
  EXPECT_EQ(node->numberOfRunningActions(), 0u);
}

TEST_F(TLActionsTest, PathOfStillKeyframesJumpsAtKeyframeStarts) {
  kivo::Animation path;
  const float xs[] = {10, 40, 70};
  for (int i = 0; i < 3; ++i) {
    kivo::AnimationKeyframe* kf = path.add_keyframes();
    kf->set_startframe(i * 2);
    kf->set_duration(2);
    kf->mutable_position()->set_x(xs[i]);
    kf->mutable_position()->set_y(0);
  }
  node->runAction(TLAnimation::create(1.0f, path, 0, 0));
  const struct {
    float dt, x;
  } steps[] = {{0.01f, 10}, {1.0f / 12, 10}, {1.0f / 12, 40}, {1.0f / 12, 40}, {1.0f / 12, 70}};
  // The first 0.01 s keeps the later times off the frame boundaries: in twelfths of a second they
  // are 0.12, 1.12, 2.12, 3.12 and 4.12. Keyframes start at 0, 2 and 4, so x holds 10, then 40,
  // then 70.
  for (const auto& s : steps) {
    frame(s.dt);
    EXPECT_FLOAT_EQ(node->getPositionX(), s.x);
  }
}

}  // namespace
}  // namespace chartest
