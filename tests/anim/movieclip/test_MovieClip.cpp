// The movie clip natively: frame arithmetic, play windows, loops, reverse play, end callbacks,
// tweens, layer reuse and rebuilding, replacement nodes and sprites, node building by element
// type, and animation files that must not crash or hang the player.
#include <cmath>
#include <limits>

#include "UI/text/TLLabelRichTex.h"
#include "anim/MCTiming.h"
#include "anim/loader/ClipNode.h"
#include "anim/loader/NodeCasts.h"
#include "engine/LayerColor.h"
#include "engine/gl/LabelBMFont.h"
#include "engine/gl/Sprite.h"
#include "engine/gl/SpriteFrame.h"
#include "tests/anim/movieclip/MovieClipFixture.h"

namespace mctest {
namespace {

// The frame shown by "ten" (its first layer shows x = 10 * frame), -1 for nothing.
int shownFrame(MovieClip* c) {
  engine::Node* n = MovieClipTest::node(c, 0, 0);
  return n ? int(std::lround(n->getPositionX() / 10)) : -1;
}

// Counts native end-of-play calls and keeps the parameter.
class EndCounter : public engine::Object {
 public:
  void onEnd(unsigned long param) {
    ++calls;
    last = param;
  }
  int calls = 0;
  unsigned long last = 0;
};

TEST(FrameOfTime, RoundsTheProductToThousandthsThenTruncates) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float t;
    int rate, framecount, frame;
  } cases[] = {
      {0.0f, 12, 10, 0},
      {1.0f / 12, 12, 10, 1},
      {0.2499f, 4, 10, 1},    // 0.9996: within 0.0005 below 1 counts as 1
      {0.2498f, 4, 10, 0},    // 0.9992 does not
      {0.55f, 10, 10, 5},     // 5.5 truncates
      {100.0f, 12, 10, 9},    // clamped to the last frame
      {1e30f, 12, 10, 9},     // no overflow on the way
      {-0.05f, 12, 10, 0},    // -0.6 truncates toward zero
      {-0.5f, 12, 10, -6},    // no lower clamp
      {nan, 12, 10, 0},
      {3e9f, 30, 2147483647, 2147483646},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mctiming::frameOfTime(c.t, c.rate, c.framecount), c.frame) << "t " << c.t << " rate " << c.rate;
}

TEST_F(MovieClipTest, KeyframeLookupAndProgress) {
  const kivo::Symbol* tween = MCLoader::sharedMCLoader()->getSymbol("tween");
  const kivo::Symbol* counts = MCLoader::sharedMCLoader()->getSymbol("counts");
  ASSERT_TRUE(tween && counts);
  struct Case {
    const kivo::Layer* layer;
    float t;
    int keyframe;
    float progress;
  } cases[] = {
      {&tween->layers(0), 0.25f, 0, 0.25f},
      {&tween->layers(0), 0.95f, 0, 0.95f},
      {&tween->layers(0), 1.0f, 1, 0.0f},   // the last keyframe does not tween
      {&counts->layers(0), 0.15f, 0, 0.0f},  // not a motion keyframe
      {&counts->layers(0), 0.25f, -1, 0.0f}, // the gap
      {&counts->layers(0), 0.45f, 1, 0.0f},
  };
  for (const Case& c : cases) {
    float p = -1;
    EXPECT_EQ(mctiming::keyframeAtTime(*c.layer, c.t, 10, 11, &p), c.keyframe) << "t " << c.t;
    EXPECT_FLOAT_EQ(p, c.progress) << "t " << c.t;
  }
}

TEST_F(MovieClipTest, CreationShowsFirstKeyframesAndTakesTheSymbolsBox) {
  MovieClip* c = clip("ten");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->getNodeType(), 1);
  EXPECT_EQ(toMovieClip(c), c);
  EXPECT_EQ(c->getFrameRate(), 12);
  EXPECT_EQ(c->mcBoundingBox, engine::Rect(-5, -6, 10, 12));
  EXPECT_EQ(getBoundingBox(c), engine::Rect(-5, -6, 10, 12));
  EXPECT_EQ(c->getContentSize(), engine::Size(10, 12));
  EXPECT_EQ(c->getLayerCount(), 2);
  EXPECT_EQ(shownFrame(c), 0);
  EXPECT_EQ(node(c, 0, 0)->getZOrder(), -100);
  EXPECT_FALSE(c->isPlaying());
  EXPECT_FLOAT_EQ(c->getTimeLength(), 10.0f / 12);
  EXPECT_FLOAT_EQ(c->getTimeLength(5), 2.0f);

  EXPECT_EQ(MovieClip::createWithName("nobody"), nullptr);
  EXPECT_EQ(MovieClip::createWithName("ghost"), nullptr);  // indexed, not in its file
  EXPECT_EQ(MovieClip::createWithName(nullptr), nullptr);
  MovieClip* empty = clip("empty");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->getLayerCount(), 0);
  empty->play(0, -1);
  EXPECT_FALSE(empty->isPlaying());
}

TEST_F(MovieClipTest, PlayingTheWholeClipShowsEveryFrameThenCallsTheEndOnce) {
  MovieClip* c = clip("ten");
  EndCounter* counter = new EndCounter;
  c->RegisterPlayEndCallback(counter, &EndCounter::onEnd, 42);
  c->play(0, -1);
  EXPECT_TRUE(c->isPlaying());
  EXPECT_EQ(shownFrame(c), 0);
  std::vector<int> seen;
  float elapsed = 0;
  for (int i = 0; i < 200 && c->isPlaying(); ++i) {
    frame(1.0f / 60);
    elapsed += 1.0f / 60;
    if (seen.empty() || seen.back() != shownFrame(c)) seen.push_back(shownFrame(c));
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_FALSE(c->isPlaying());
  EXPECT_FALSE(c->isUpdateScheduled());
  EXPECT_GT(elapsed, 10.0f / 12);
  EXPECT_LT(elapsed, 10.0f / 12 + 1.5f / 60);
  EXPECT_EQ(counter->calls, 1);
  EXPECT_EQ(counter->last, 42u);
  for (int i = 0; i < 30; ++i) frame(1.0f / 60);
  EXPECT_EQ(counter->calls, 1);
  EXPECT_EQ(shownFrame(c), 9);
  c->RegisterPlayEndCallback(nullptr, nullptr, 0);
  counter->release();
}

TEST_F(MovieClipTest, PlayWindows) {
  // play(start, count): what is shown at once, whether it starts, the window's times.
  struct Case {
    int start, count;
    bool reverse;
    int shown;
    bool playing;
    float startTime, endTime;
  } cases[] = {
      {3, 0, false, 3, false, 3 / 12.f, 4 / 12.f},  // one frame, not started
      {0, 5, false, 0, true, 0, 6 / 12.f},          // the end frame is start + count
      {2, -1, false, 2, true, 2 / 12.f, 10 / 12.f},
      {8, 7, false, 8, true, 8 / 12.f, 10 / 12.f},  // cut at the last frame
      {0, 5, true, 6, true, 0, 6 / 12.f},           // reversed: begins at the end time
  };
  for (const Case& k : cases) {
    MovieClip* c = clip("ten");
    EndCounter counter;
    c->RegisterPlayEndCallback(&counter, &EndCounter::onEnd, 0);
    c->play(k.start, k.count, 0, k.reverse);
    EXPECT_EQ(shownFrame(c), k.shown) << k.start << "," << k.count;
    EXPECT_EQ(c->isPlaying(), k.playing) << k.start << "," << k.count;
    EXPECT_FLOAT_EQ(c->getStartTime(), k.startTime);
    EXPECT_FLOAT_EQ(c->getEndTime(), k.endTime);
    if (!k.playing) {
      for (int i = 0; i < 60; ++i) frame(1.0f / 60);
      EXPECT_EQ(shownFrame(c), k.shown);
      EXPECT_EQ(counter.calls, 0);
    }
    c->RegisterPlayEndCallback(nullptr, nullptr, 0);
    c->removeFromParent();
  }
}

TEST_F(MovieClipTest, OutOfRangeStartChangesNothing) {
  MovieClip* c = clip("ten");
  c->play(4, 0);
  for (const auto& [start, count] : std::vector<std::pair<int, int>>{{20, 5}, {10, 1}, {-1, 3}}) {
    c->play(start, count);
    EXPECT_FALSE(c->isPlaying()) << start;
    EXPECT_EQ(shownFrame(c), 4) << start;
    EXPECT_FLOAT_EQ(c->getCurTime(), 4 / 12.f);
  }
}

TEST_F(MovieClipTest, OnceForwardEndsShowingTheFrameAfterTheWindow) {
  MovieClip* c = clip("ten");
  c->play(0, 4);  // frames 0..4
  for (int i = 0; i < 100 && c->isPlaying(); ++i) c->update(1.0f / 50);
  EXPECT_FALSE(c->isPlaying());
  EXPECT_EQ(shownFrame(c), 5);  // the update that crossed the end time is applied first
}

TEST_F(MovieClipTest, ReversePlayShowsFramesDescendingAndEndsAtTheStart) {
  MovieClip* c = clip("ten");
  EndCounter counter;
  c->RegisterPlayEndCallback(&counter, &EndCounter::onEnd, 0);
  c->play(2, 4, 0, true);
  std::vector<int> seen{shownFrame(c)};
  for (int i = 0; i < 100 && c->isPlaying(); ++i) {
    c->update(1.0f / 30);
    if (seen.back() != shownFrame(c)) seen.push_back(shownFrame(c));
  }
  // From the end time (frame 6 begins there) down past the start time of frame 2.
  EXPECT_EQ(seen, (std::vector<int>{7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(counter.calls, 1);
  c->RegisterPlayEndCallback(nullptr, nullptr, 0);
}

// Passes through the window: how often the shown frame went back to the start.
int playAndCountWraps(MovieClip* c, int maxUpdates, int* updates) {
  int wraps = 0, last = shownFrame(c);
  for (*updates = 0; *updates < maxUpdates && c->isPlaying(); ++*updates) {
    c->update(1.0f / 24);
    const int f = shownFrame(c);
    if (f < last) ++wraps;
    last = f;
  }
  return wraps;
}

TEST_F(MovieClipTest, LoopsRepeatThePlayWindow) {
  struct Case {
    int loops;
    int wraps;
    bool stillPlaying;
  } cases[] = {{0, 0, false}, {2, 2, false}, {-1, 40, true}};
  for (const Case& k : cases) {
    MovieClip* c = clip("ten");
    EndCounter counter;
    c->RegisterPlayEndCallback(&counter, &EndCounter::onEnd, 0);
    c->play(0, -1, k.loops);
    int updates = 0;
    const int wraps = playAndCountWraps(c, 41 * 20 + 10, &updates);
    if (k.stillPlaying) {
      EXPECT_GE(wraps, k.wraps);
      EXPECT_TRUE(c->isPlaying());
      EXPECT_EQ(counter.calls, 0);
    } else {
      EXPECT_EQ(wraps, k.wraps) << "loops " << k.loops;
      EXPECT_EQ(counter.calls, 1) << "loops " << k.loops;
    }
    c->RegisterPlayEndCallback(nullptr, nullptr, 0);
    c->removeFromParent();
  }
}

TEST_F(MovieClipTest, PlayWhilePlayingOnlyTakesAPositiveLoopCount) {
  MovieClip* c = clip("ten");
  c->play(0, -1, 1);
  for (int i = 0; i < 5; ++i) c->update(1.0f / 24);
  const float t = c->getCurTime();
  c->play(0, -1, 5);
  EXPECT_EQ(c->getLoops(), 5);
  c->play(3, 2, 0, true);
  c->play(0, -1, -1);
  EXPECT_EQ(c->getLoops(), 5);
  EXPECT_FALSE(c->isReverse());
  EXPECT_FLOAT_EQ(c->getCurTime(), t);  // not restarted
  c->pause();
  EXPECT_FALSE(c->isPlaying());
  c->update(0);
  c->start();  // resumes where it was
  EXPECT_FLOAT_EQ(c->getCurTime(), t);
  EXPECT_TRUE(c->isUpdateScheduled());
}

TEST_F(MovieClipTest, MotionTweenMovesOnlyWhatDiffers) {
  MovieClip* c = clip("tween");
  c->play(0, -1);
  engine::Sprite* s = toSprite(node(c, 0, 0));
  ASSERT_TRUE(s);
  struct Case {
    float t;
    int red, opacity;
    float rotation, sx, sy, x, y;
  } cases[] = {
      {0.25f, 175, 204, 22.5f, 1.25f, 1.5f, 25, 12.5f},  // opacity 204.75 truncates
      {0.5f, 150, 154, 45, 1.5f, 2, 50, 25},
  };
  float t = 0;
  for (const Case& k : cases) {
    c->update(k.t - t);
    t = k.t;
    EXPECT_EQ(s->getColor().r, k.red) << k.t;
    EXPECT_EQ(s->getOpacity(), k.opacity) << k.t;
    EXPECT_FLOAT_EQ(s->getRotation(), k.rotation);
    EXPECT_FLOAT_EQ(s->getScaleX(), k.sx);
    EXPECT_FLOAT_EQ(s->getScaleY(), k.sy);
    EXPECT_FLOAT_EQ(s->getPositionX(), k.x);
    EXPECT_FLOAT_EQ(s->getPositionY(), k.y);
    EXPECT_FLOAT_EQ(s->getSkewX(), 0);  // skew is not tweened
  }
  // Green and blue are the same on both keyframes: they keep their values exactly all along.
  for (int i = 0; i < 9; ++i) {
    c->update(0.05f);
    EXPECT_EQ(s->getColor().g, 77) << c->getCurTime();
    EXPECT_EQ(s->getColor().b, 33) << c->getCurTime();
  }
}

TEST_F(MovieClipTest, LayersReuseAppendRemoveAndRebuildAfterAGap) {
  MovieClip* c = clip("counts");
  c->play(0, -1);
  EXPECT_EQ(count(c, 0), 2);
  EXPECT_EQ(node(c, 0, 1)->getInstanceName(), "a1");
  // A script moved one of the layer's nodes elsewhere: the gap takes it from there too.
  engine::Node* moved = node(c, 0, 1);
  moved->retain();
  moved->removeFromParentAndCleanup(false);
  scene->addChild(moved);
  c->update(0.25f);  // frame 2: the gap
  EXPECT_EQ(count(c, 0), 0);
  EXPECT_EQ(c->getChildrenCount(), 0u);
  EXPECT_EQ(moved->getParent(), nullptr);
  moved->release();
  c->update(0.2f);  // frame 4: three new nodes
  ASSERT_EQ(count(c, 0), 3);
  engine::Node* first = node(c, 0, 0);
  engine::Node* third = node(c, 0, 2);
  third->retain();
  EXPECT_EQ(first->getInstanceName(), "b0");
  c->update(0.1f);  // frame 5: one element; node 0 is kept though its element is a bitmap
  ASSERT_EQ(count(c, 0), 1);
  EXPECT_EQ(node(c, 0, 0), first);
  EXPECT_EQ(first->getNodeType(), 7);
  EXPECT_FLOAT_EQ(first->getPositionX(), 6);
  EXPECT_EQ(third->getParent(), nullptr);  // surplus removed from the end
  EXPECT_EQ(c->getChildrenCount(), 1u);
  third->release();

  // Backwards from frame 5 to 4 the layer grows from one node to three: two are appended.
  c->pause();
  c->play(4, 2, 0, true);
  ASSERT_EQ(count(c, 0), 1);
  engine::Node* kept = node(c, 0, 0);
  c->update(0.15f);
  ASSERT_EQ(count(c, 0), 3);
  EXPECT_EQ(node(c, 0, 0), kept);
  EXPECT_EQ(node(c, 0, 2)->getInstanceName(), "b2");
  EXPECT_EQ(c->getChildrenCount(), 3u);
}

TEST_F(MovieClipTest, ReplacementNodesAndSpritesWithAndWithoutResetKeyframe) {
  engine::Sprite* green = nullptr;
  for (bool reset : {false, true}) {
    MovieClip* c = clip("replace");
    c->setResetKeyframe(reset);
    EXPECT_EQ(c->getResetKeyframe(), reset);
    engine::Node* holder = engine::Node::create();
    engine::Sprite* custom = MCLoader::sharedMCLoader()->loadSprite("white");
    custom->retain();
    holder->addChild(custom);
    custom->setRotation(30);
    custom->setScaleX(2);
    custom->setScaleY(3);
    custom->setSkewX(5);
    custom->setOpacity(100);
    c->replaceNode("slot", custom);
    EXPECT_EQ(custom->getParent(), nullptr);  // taken from its parent
    c->replaceSprite("red", "green");
    c->play(0, -1);  // auto clear: every node is obtained anew
    ASSERT_EQ(node(c, 0, 0), custom) << reset;
    EXPECT_FLOAT_EQ(custom->getPositionX(), 1);
    engine::Node* picture = node(c, 1, 0);
    custom->setRotation(99);
    custom->setOpacity(7);
    c->update(0.1f);  // keyframe 1
    ASSERT_EQ(node(c, 0, 0), custom);
    EXPECT_FLOAT_EQ(custom->getPositionX(), 2);
    // Reset-keyframe obtains every node again and resets a replacement node; reuse keeps both.
    EXPECT_FLOAT_EQ(custom->getRotation(), reset ? 30 : 99) << reset;
    EXPECT_EQ(custom->getOpacity(), reset ? 100 : 7) << reset;
    EXPECT_FLOAT_EQ(custom->getScaleY(), 3);
    EXPECT_FLOAT_EQ(custom->getSkewX(), 5);
    EXPECT_EQ(node(c, 1, 0) != picture, reset);
    green = toSprite(node(c, 1, 0));
    ASSERT_TRUE(green);
    EXPECT_TRUE(green->isFrameDisplayed(MCLoader::sharedMCLoader()->loadSpriteFrame("green"))) << reset;
    c->removeFromParent();
    engine::AutoreleasePool::current()->drain();
    EXPECT_EQ(custom->retainCount(), 1u);  // the clip let go of its replacement node
    custom->release();
  }
  (void)green;
}

TEST_F(MovieClipTest, ReplaceNodeRefusesTheClipItselfAndNull) {
  MovieClip* c = clip("replace");
  c->replaceNode("slot", nullptr);
  c->replaceNode("slot", c);
  c->replaceNode("slot", scene);
  EXPECT_EQ(c->getParent(), scene);
  c->play(0, -1);
  EXPECT_NE(node(c, 0, 0), static_cast<engine::Node*>(c));
  EXPECT_EQ(node(c, 0, 0)->getNodeType(), 999);
}

TEST_F(MovieClipTest, EveryElementTypeBuildsItsNodeAndMissingOnesStayPaired) {
  MovieClip* c = clip("nest");
  ASSERT_TRUE(c);
  ASSERT_EQ(count(c, 0), 10);
  MovieClip* inner = toMovieClip(node(c, 0, 0));
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->getInstanceName(), "inner");
  EXPECT_EQ(inner->mcBoundingBox, engine::Rect(1, 2, 30, 40));
  EXPECT_EQ(shownFrame(inner), 0);

  engine::Node* gone = node(c, 0, 1);
  EXPECT_EQ(gone->getNodeType(), 999);
  EXPECT_EQ(gone->getInstanceName(), "gone");
  engine::Sprite* pic = toSprite(node(c, 0, 2));
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->getInstanceName(), "pic");
  EXPECT_TRUE(pic->isFrameDisplayed(MCLoader::sharedMCLoader()->loadSpriteFrame("red")));
  EXPECT_EQ(node(c, 0, 3)->getNodeType(), 999);  // no picture
  EXPECT_EQ(node(c, 0, 4)->getInstanceName(), "");  // placeholders carry no name

  auto* rect = dynamic_cast<engine::LayerColor*>(node(c, 0, 5));
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->getColor(), engine::Color3B(1, 2, 3));
  EXPECT_EQ(rect->getOpacity(), 4);
  EXPECT_EQ(rect->getContentSize(), engine::Size(7, 8));

  MCFrame* box = toFrame(node(c, 0, 6));
  ASSERT_TRUE(box);
  EXPECT_EQ(box->mcBoundingBox, engine::Rect(-1, -2, 9, 10));
  EXPECT_FALSE(box->isClipping());

  auto* bm = dynamic_cast<engine::LabelBMFont*>(node(c, 0, 7));
  ASSERT_TRUE(bm) << "the fnt file reads: a bitmap-font label";
  EXPECT_EQ(bm->getString(), "AB");
  EXPECT_EQ(bm->getAlignment(), engine::LabelBMFont::kAlignmentCenter);
  EXPECT_EQ(bm->getColor(), engine::Color3B(0, 255, 0));

  // No such fnt file: a rich-text label, SimSun without edge glyphs, right aligned.
  TLLabelRichTex* rich = toTLRichTex(node(c, 0, 8));
  ASSERT_TRUE(rich);
  EXPECT_FLOAT_EQ(rich->getFontSize(), 20);
  EXPECT_EQ(rich->getAlignment(), 50);
  EXPECT_FALSE(rich->m_bEdge);
  EXPECT_EQ(rich->m_tFontColor, engine::Color4B(10, 20, 30, 255));
  EXPECT_STREQ(rich->getRichString(), "hi");
  EXPECT_EQ(rich->getContentSize(), engine::Size(60, 30));
  TLLabelRichTex* plain = toTLRichTex(node(c, 0, 9));
  ASSERT_TRUE(plain);
  EXPECT_FLOAT_EQ(plain->getFontSize(), 12);
  EXPECT_EQ(plain->getAlignment(), 51);  // any alignment but 0 and 2 centres
  EXPECT_TRUE(plain->m_bEdge);
  EXPECT_EQ(plain->m_tFontColor, engine::Color4B(0, 0, 0, 255));

  // One line per missing thing, naming the clip.
  EXPECT_EQ(logCount("movie clip \"nest\": symbol \"ghost\" not found"), 1);
  EXPECT_EQ(logCount("movie clip \"nest\": picture \"nopic\" not found"), 1);
}

TEST_F(MovieClipTest, ColourAndOpacityReachSpritesThroughOtherNodes) {
  engine::Node* root = engine::Node::create();
  engine::Node* mid = engine::Node::create();
  engine::Sprite* a = MCLoader::sharedMCLoader()->loadSprite("red");
  engine::Sprite* b = MCLoader::sharedMCLoader()->loadSprite("red");
  engine::Sprite* below = MCLoader::sharedMCLoader()->loadSprite("red");
  root->addChild(mid);
  mid->addChild(a);
  root->addChild(b);
  b->addChild(below);  // a sprite takes the value itself: its children are not visited
  MovieClip::setNodeOpacityRecursive(root, 9);
  MovieClip::setNodeColorRecursive(root, engine::Color3B(1, 2, 3));
  EXPECT_EQ(a->getOpacity(), 9);
  EXPECT_EQ(b->getOpacity(), 9);
  EXPECT_EQ(below->getOpacity(), 255);
  EXPECT_EQ(a->getColor(), engine::Color3B(1, 2, 3));
  EXPECT_EQ(below->getColor(), engine::Color3B(255, 255, 255));
}

TEST_F(MovieClipTest, ReversedLoopsRestartFromTheEndTime) {
  MovieClip* c = clip("ten");
  c->play(0, -1, 1, true);
  int restarts = 0, last = shownFrame(c), updates = 0;
  for (; updates < 200 && c->isPlaying(); ++updates) {
    c->update(1.0f / 24);
    if (shownFrame(c) > last) ++restarts;
    last = shownFrame(c);
  }
  EXPECT_EQ(restarts, 1);  // two passes down in all
  EXPECT_FALSE(c->isPlaying());
  EXPECT_EQ(updates, 40);  // 10/12 s twice at 24 updates a second
}

TEST_F(MovieClipTest, LayersDrawInOrderBelowChildrenThatScriptsAdd) {
  MovieClip* c = clip("pixels");
  EXPECT_EQ(node(c, 0, 0)->getZOrder(), -100);
  EXPECT_EQ(node(c, 1, 0)->getZOrder(), -99);
}

TEST_F(MovieClipTest, ClearAndRemoveAllChildrenEmptyTheLayers) {
  MovieClip* c = clip("ten");
  engine::Node* extra = engine::Node::create();
  c->addChild(extra);
  c->clear();
  EXPECT_EQ(count(c, 0), 0);
  EXPECT_EQ(c->getChildrenCount(), 1u);
  c->play(0, -1);
  c->removeAllChildrenWithCleanup(true);
  EXPECT_EQ(count(c, 0), 0);
  EXPECT_EQ(c->getChildrenCount(), 0u);
  c->update(2.0f / 12);  // the next keyframe builds again
  EXPECT_EQ(shownFrame(c), 2);
}

TEST_F(MovieClipTest, SymbolsThatContainThemselvesEndInEmptyNodes) {
  MovieClip* self = clip("self");
  ASSERT_TRUE(self);
  EXPECT_EQ(node(self, 0, 0)->getNodeType(), 999);
  MovieClip* a = clip("cycA");
  ASSERT_TRUE(a);
  MovieClip* b = toMovieClip(node(a, 0, 0));
  ASSERT_TRUE(b);
  EXPECT_EQ(node(b, 0, 0)->getNodeType(), 999);
  EXPECT_EQ(logCount("symbol \"self\" contains itself"), 1);
  EXPECT_EQ(logCount("symbol \"cycA\" contains itself"), 1);
}

TEST_F(MovieClipTest, ExponentialNestingIsCutOffWithALogLine) {
  MovieClip* c = clip("fan0");  // would be a million clips
  ASSERT_TRUE(c);
  EXPECT_EQ(count(c, 0), 10);
  EXPECT_EQ(logCount("nested clips; the rest shown empty"), 1);
  c->removeFromParent();
  engine::AutoreleasePool::current()->drain();
}

TEST_F(MovieClipTest, HugeFrameNumbersAndMissingRatesDoNotBreakThePlayer) {
  MovieClip* huge = clip("huge");
  huge->play(0, -1);
  EXPECT_TRUE(huge->isPlaying());
  huge->update(1e6f);  // deep into the motion keyframe
  EXPECT_EQ(count(huge, 0), 1);
  huge->update(1e30f);
  EXPECT_FALSE(huge->isPlaying());
  EXPECT_FLOAT_EQ(node(huge, 0, 0)->getPositionX(), 100);  // the last frame
  huge->play(2147483600, 2147483647);  // single precision lands just before the last keyframe
  EXPECT_NEAR(node(huge, 0, 0)->getPositionX(), 100, 0.01);

  MovieClip* norate = clip("norate");
  EXPECT_EQ(norate->getFrameRate(), 0);
  norate->play(0, -1);  // not playable until given a rate
  EXPECT_FALSE(norate->isPlaying());
  EXPECT_EQ(count(norate, 0), 1);
  norate->setFrameRate(10);
  norate->play(0, -1);
  EXPECT_TRUE(norate->isPlaying());
}

}  // namespace
}  // namespace mctest

namespace mctest {
namespace {

TEST_F(MovieClipTest, OversizedSymbolsArePlayedUpToTheirLimits) {
  kivo::Symbol symbol;
  symbol.set_name("wide");
  symbol.set_framecount(1);
  kivo::Keyframe* kf = symbol.add_layers()->add_keyframes();
  for (int i = 0; i < 5000; ++i) kf->add_elements()->set_type(kivo::Element::ND_PARTICLE);
  for (int i = 0; i < 5000; ++i) symbol.add_layers();
  MovieClip* c = new MovieClip(false);
  ASSERT_TRUE(c->initWithSymbol(&symbol));
  EXPECT_EQ(c->getLayerCount(), 4096);
  EXPECT_EQ(count(c, 0), 4096);
  EXPECT_EQ(logCount("keyframe of 5000 elements; only the first 4096 are shown"), 1);
  EXPECT_EQ(logCount("has 5001 layers; only the first 4096 are played"), 1);
  c->release();
}

}  // namespace
}  // namespace mctest
