// Actions stepped by the director over uneven frame times.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Action.h"
#include "engine/ActionManager.h"
#include "engine/Director.h"
#include "engine/Node.h"

using namespace engine;

namespace {

using Names = std::vector<std::string>;

// Gives each test a fresh scene run by the shared director. A test starts actions on nodes from
// addNode, passes chosen time steps through frame, then reads the nodes' state, a log or a
// counter, so the results do not depend on a real clock. Teardown resets the director before
// draining the pool, so anything autoreleased during the reset goes as well and nothing is carried
// into the next test.
class Actions : public testing::Test {
 protected:
  void SetUp() override {
    scene = Scene::create();
    Director::getInstance()->runWithScene(scene);
  }
  void TearDown() override {
    Director::getInstance()->reset();
    AutoreleasePool::current()->drain();
  }
  NodeRGBA* addNode() {
    NodeRGBA* n = NodeRGBA::create();
    scene->addChild(n);
    return n;
  }
  void frame(float dt) { Director::getInstance()->mainLoop(dt); }
  Scene* scene = nullptr;
};

// The log is captured by reference, so it must outlive every frame that can still run the action;
// the text is copied into the callback.
CallFunc* note(Names& log, const std::string& what) {
  return CallFunc::create([&log, what] { log.push_back(what); });
}

}  // namespace

TEST_F(Actions, SequenceCrossesItsBoundariesWithinOneFrame) {
  NodeRGBA* n = addNode();
  Names log;
  // The parts last 1.5 s together. After four frames of 0.3 s the clock is at 1.2 s: the first
  // move ended at 1.0 s, and the 0.2 s left over is 2/5 of the second move, so y is 50 * 0.4 = 20.
  n->runAction(Sequence::create({MoveTo::create(1.0f, Point(100, 0)), note(log, "moved"),
                                 MoveBy::create(0.5f, Point(0, 50)), note(log, "lifted")}));
  struct Step {
    float dt;
    float x, y;
    Names log;
  } steps[] = {
      {0.3f, 30, 0, {}},
      {0.3f, 60, 0, {}},
      {0.3f, 90, 0, {}},
      {0.3f, 100, 20, {"moved"}},  // the move ends and the second one is 0.2 s in
      {0.4f, 100, 50, {"moved", "lifted"}},
  };
  for (const Step& s : steps) {
    // Checked before the frame: the whole sequence counts as one running action, whichever part it
    // is in, and is still there ahead of its last step.
    EXPECT_EQ(n->numberOfRunningActions(), 1u);
    frame(s.dt);
    EXPECT_NEAR(n->getPositionX(), s.x, 1e-3f);
    EXPECT_NEAR(n->getPositionY(), s.y, 1e-3f);
    EXPECT_EQ(log, s.log);
  }
  EXPECT_EQ(n->numberOfRunningActions(), 0u);

  // One long frame still runs every part once, in order, to its end.
  log.clear();
  n->setPosition(0, 0);
  n->runAction(Sequence::create({note(log, "a"), MoveBy::create(0.2f, Point(5, 0)), note(log, "b"),
                                 DelayTime::create(0.3f), note(log, "c")}));
  // Ten seconds is far beyond the 0.5 s total, so a single step has to run instant parts at the
  // start, in the middle and at the end, as well as finish the move.
  frame(10);
  EXPECT_EQ(log, (Names{"a", "b", "c"}));
  EXPECT_NEAR(n->getPositionX(), 5, 1e-4f);
  EXPECT_EQ(n->numberOfRunningActions(), 0u);
}

TEST_F(Actions, RepeatRunsItsActionTheGivenNumberOfTimes) {
  // Rounds last 0.25 s. In the first case the clock reads 0.2, 0.6, 0.65 and 1.15 s: the second
  // frame completes two rounds at once, and the last has time for a fourth round but the count
  // stops at 3. The third case lands exactly on each boundary, which floats can do because 0.25
  // has an exact binary form.
  struct Case {
    std::vector<float> frames;
    std::vector<int> countAfter;
  } cases[] = {
      {{0.2f, 0.4f, 0.05f, 0.5f}, {0, 2, 2, 3}},
      {{10}, {3}},
      {{0.25f, 0.25f, 0.25f}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    NodeRGBA* n = addNode();
    int count = 0;
    n->runAction(Repeat::create(
        Sequence::create({DelayTime::create(0.25f), CallFunc::create([&count] { ++count; })}), 3));
    for (size_t i = 0; i < c.frames.size(); ++i) {
      frame(c.frames[i]);
      EXPECT_EQ(count, c.countAfter[i]) << "frame " << i;
    }
    EXPECT_EQ(n->numberOfRunningActions(), 0u);
  }
  // Repeating a move moves from where each round starts.
  NodeRGBA* n = addNode();
  // The frames add up to 2.25 s, so two full rounds give 20 and a quarter of the third gives 2.5.
  // A round that restarted from the original position would never get past 10.
  n->runAction(Repeat::create(MoveBy::create(1, Point(10, 0)), 3));
  for (float dt : {0.5f, 1.0f, 0.75f}) frame(dt);
  EXPECT_NEAR(n->getPositionX(), 22.5f, 1e-3f);
  frame(5);
  EXPECT_NEAR(n->getPositionX(), 30, 1e-3f);
}

TEST_F(Actions, RepeatForeverCarriesTheOvershootIntoTheNextRound) {
  NodeRGBA* n = addNode();
  int count = 0;
  n->runAction(RepeatForever::create(
      Sequence::create({DelayTime::create(0.25f), CallFunc::create([&count] { ++count; })})));
  // The last value is the telling one. If each round began at zero, the frames after 0.6 s would
  // bring the new round only to 0.2 s and the count would stay at 2; with the overshoot kept, 0.8
  // s has passed the third boundary at 0.75 s.
  std::vector<int> expected = {0, 1, 2, 2, 3};
  float frames[] = {0.2f, 0.1f, 0.3f, 0.1f, 0.1f};  // 0.2 0.3 0.6 0.7 0.8
  for (size_t i = 0; i < expected.size(); ++i) {
    frame(frames[i]);
    EXPECT_EQ(count, expected[i]) << "frame " << i;
  }
  EXPECT_EQ(n->numberOfRunningActions(), 1u);
  // The action never ends by itself, and its callback refers to the local count, so it is stopped
  // before that variable goes.
  n->stopAllActions();
  EXPECT_EQ(n->numberOfRunningActions(), 0u);
}

TEST_F(Actions, FadesSetOpacityAlongTheWay) {
  struct Case {
    const char* what;
    // Makes the action inside the loop, just before it runs, so no autoreleased action has to last
    // through the frames of earlier cases.
    std::function<Action*()> make;
    uint8_t start;
    // Fractions are cut off, not rounded: a quarter of 255 is 63.75 and gives 63, and three
    // quarters is 191.25 and gives 191. The last fade takes only 0.5 s, so its third value shows
    // that the opacity stays at the target afterwards.
    std::vector<int> after;  // opacity after frames of 0.25, 0.25, 0.5
  } cases[] = {
      {"fade in", [] { return FadeIn::create(1); }, 0, {63, 127, 255}},
      {"fade out", [] { return FadeOut::create(1); }, 255, {191, 127, 0}},
      {"fade to from the current value", [] { return FadeTo::create(1, 55); }, 255, {205, 155, 55}},
      {"fade to upwards", [] { return FadeTo::create(0.5f, 200); }, 100, {150, 200, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NodeRGBA* n = addNode();
    n->setOpacity(c.start);
    n->runAction(c.make());
    float frames[] = {0.25f, 0.25f, 0.5f};
    for (size_t i = 0; i < c.after.size(); ++i) {
      frame(frames[i]);
      EXPECT_EQ(n->getOpacity(), c.after[i]) << "frame " << i;
    }
  }
  // A node without opacity is left alone.
  Node* plain = Node::create();
  scene->addChild(plain);
  // The fade has nothing to change here, yet it must still run out its time and be removed.
  plain->runAction(FadeOut::create(0.1f));
  frame(0.2f);
  EXPECT_EQ(plain->numberOfRunningActions(), 0u);
}

TEST_F(Actions, MoveScaleAndRotateInterpolate) {
  NodeRGBA* n = addNode();
  n->setPosition(10, 10);
  n->setRotation(350);
  n->runAction(MoveTo::create(2, Point(30, -10)));
  n->runAction(ScaleTo::create(1, 3, 0.5f));
  n->runAction(RotateTo::create(1, 10));  // the short way: through 360
  // A quarter of the 2 s move adds a quarter of (20, -20) to (10, 10), giving (15, 5). The 1 s
  // actions are halfway: scale goes from 1 to 2 and from 1 to 0.75, and rotation covers 10 of its
  // 20 degrees.
  frame(0.5f);
  EXPECT_NEAR(n->getPositionX(), 15, 1e-4f);
  EXPECT_NEAR(n->getPositionY(), 5, 1e-4f);
  EXPECT_NEAR(n->getScaleX(), 2, 1e-4f);
  EXPECT_NEAR(n->getScaleY(), 0.75f, 1e-4f);
  EXPECT_NEAR(n->getRotation(), 360, 1e-3f);
  // At 1.25 s the scale and rotation have ended on their targets without overshooting, leaving
  // only the move. The angle stays at 370 and is not wrapped back to 10.
  frame(0.75f);
  EXPECT_NEAR(n->getScaleX(), 3, 1e-4f);
  EXPECT_NEAR(n->getRotation(), 370, 1e-3f);
  EXPECT_EQ(n->numberOfRunningActions(), 1u);
  frame(1);
  EXPECT_EQ(n->getPosition(), Point(30, -10));
}

TEST_F(Actions, BlinkTogglesAndRestoresVisibility) {
  for (bool startVisible : {true, false}) {
    NodeRGBA* n = addNode();
    n->setVisible(startVisible);
    n->runAction(Blink::create(1, 2));
    // Each of the two blinks: hidden for its first half, shown for the second.
    struct Step {
      float dt;
      bool visible;
    } steps[] = {{0.1f, false}, {0.2f, true}, {0.3f, false}, {0.3f, true}};
    for (const Step& s : steps) {
      frame(s.dt);
      EXPECT_EQ(n->isVisible(), s.visible);
    }
    // Passing 1 s ends the action. The node returns to the visibility it started with, so one that
    // began hidden is hidden again although the last half showed it.
    frame(0.2f);
    EXPECT_EQ(n->isVisible(), startVisible);
    EXPECT_EQ(n->numberOfRunningActions(), 0u);
  }
}

TEST_F(Actions, InstantActionsAndCallbacks) {
  struct Counter : Object {
    int hits = 0;
    void hit() { ++hits; }
  };
  Counter* counter = new Counter();
  NodeRGBA* n = addNode();
  n->runAction(Sequence::create({Hide::create(), DelayTime::create(0.5f), Show::create(),
                                 CallFunc::create(counter, &Counter::hit), Place::create(Point(7, 8))}));
  EXPECT_EQ(counter->retainCount(), 2u);  // the action keeps the object alive
  frame(0.1f);
  EXPECT_FALSE(n->isVisible());
  // The clock reaches 0.6 s, past the 0.5 s delay, so the show, the callback and the placing all
  // happen in this one frame.
  frame(0.5f);
  EXPECT_TRUE(n->isVisible());
  EXPECT_EQ(counter->hits, 1);
  EXPECT_EQ(n->getPosition(), Point(7, 8));
  // The finished sequence may still be held by the pool, and through its callback it holds the
  // counter; only after the drain is the test's own reference the last one.
  AutoreleasePool::current()->drain();
  EXPECT_EQ(counter->retainCount(), 1u);
  counter->release();
}

TEST_F(Actions, StoppingAndTagsAndTargetsThatGoAway) {
  NodeRGBA* n = addNode();
  Action* a = n->runAction(MoveBy::create(1, Point(1, 0)));
  Action* b = n->runAction(MoveBy::create(1, Point(0, 1)));
  b->setTag(5);
  EXPECT_EQ(n->getActionByTag(5), b);
  EXPECT_EQ(n->getActionByTag(6), nullptr);
  EXPECT_EQ(a->retainCount(), 2u);  // autoreleased and running
  n->stopActionByTag(5);
  EXPECT_EQ(n->numberOfRunningActions(), 1u);
  n->stopAction(a);
  EXPECT_EQ(n->numberOfRunningActions(), 0u);

  // An action that removes its own node mid-sequence: the rest of that step runs, nothing dangles.
  NodeRGBA* doomed = addNode();
  Names log;
  doomed->runAction(Sequence::create({DelayTime::create(0.1f), RemoveSelf::create(), note(log, "after")}));
  // A second running action on the same node, so the removal also has to drop one that is not the
  // action being stepped.
  doomed->runAction(MoveBy::create(1, Point(1, 1)));
  frame(0.2f);  // the node is gone by the end of this frame
  EXPECT_EQ(scene->getChildrenCount(), 1u);
  EXPECT_EQ(log, Names{"after"});
  // Any action still registered for the removed node would be stepped here against a target that
  // is gone.
  frame(0.2f);

  // Copies run on their own.
  NodeRGBA* one = addNode();
  NodeRGBA* two = addNode();
  Action* move = MoveBy::create(1, Point(10, 0));
  one->runAction(move);
  two->runAction(move->copy());
  frame(0.5f);
  EXPECT_NEAR(one->getPositionX(), 5, 1e-4f);
  EXPECT_NEAR(two->getPositionX(), 5, 1e-4f);
}

TEST_F(Actions, AnActionStoppedDuringItsStepIsNotAskedWhetherItIsDone) {
  // Asking isDone may run an end callback, as the character moves do.
  struct Ends : ActionInterval {
    int* asked = nullptr;
    bool stopInUpdate = false;
    Action* copy() const override { return nullptr; }
    void update(float t) override {
      if (stopInUpdate && t >= 1) getTarget()->stopAction(this);
    }
    bool isDone() override {
      bool done = ActionInterval::isDone();
      if (done) ++*asked;
      return done;
    }
  };
  // Left alone, the action is found done exactly once. Stopped in its own update, it must never be
  // asked, although its time has run out as well.
  struct Case {
    bool stopInUpdate;
    int endsAsked;
  } cases[] = {{false, 1}, {true, 0}};
  for (const Case& c : cases) {
    NodeRGBA* n = addNode();
    int asked = 0;
    Ends* a = new Ends();
    a->initWithDuration(0.1f);
    a->asked = &asked;
    a->stopInUpdate = c.stopInUpdate;
    n->runAction(a);
    // The running action is now kept by runAction's reference, so the test gives up the one from
    // new.
    a->release();
    frame(0.2f);
    // The first frame already passes the 0.1 s duration; this one shows that an ended action is
    // not asked again.
    frame(0.2f);
    EXPECT_EQ(asked, c.endsAsked) << c.stopInUpdate;
    EXPECT_EQ(n->numberOfRunningActions(), 0u);
  }
}
