// Touch routing, keypad keys and text input, fed through the view's host entry points.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/IMEDispatcher.h"
#include "engine/KeypadDispatcher.h"
#include "engine/Node.h"
#include "engine/TouchDispatcher.h"

using namespace engine;

namespace {

using Names = std::vector<std::string>;
// One log for all handlers and fields, so that a comparison checks the order between objects and
// not just what each received. SetUp empties it, and tests clear it again between steps.
Names g_log;

// Records the callbacks it gets and answers touchBegan with a fixed claim. The hook runs after the
// entry is logged but before the claim is returned, so a test can change the dispatcher's list
// while a dispatch is under way.
struct Handler : TargetedTouchDelegate {
  Handler(std::string n, bool claim) : name(std::move(n)), claims(claim) {}
  std::string name;
  bool claims;
  std::function<void()> onBegan;
  bool touchBegan(Touch* t) override {
    g_log.push_back(name + " began");
    if (onBegan) onBegan();
    return claims;
  }
  void touchMoved(Touch* t) override { g_log.push_back(name + " moved"); }
  void touchEnded(Touch* t) override { g_log.push_back(name + " ended"); }
  void touchCancelled(Touch* t) override { g_log.push_back(name + " cancelled"); }
};

// Gives each test a fresh view on the shared director. With a scale of 2 and 100 pixels cut on
// each side, the visible design area runs from x = 50 to x = 590. The raw view pointer stays
// usable after the release because the director holds the view until TearDown takes it away.
class Input : public testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    view = new GLView();
    view->setFrameSize(1080, 1920);
    view->setDesignResolutionSize(640, 960, ResolutionPolicy::NoBorder);  // scale 2, 100 px cut each side
    Director::getInstance()->setOpenGLView(view);
    view->release();
  }
  void TearDown() override {
    Director::getInstance()->reset();
    Director::getInstance()->setOpenGLView(nullptr);
    AutoreleasePool::current()->drain();
  }
  TouchDispatcher* dispatcher() { return Director::getInstance()->getTouchDispatcher(); }
  // Sends a report with a single finger, passing the addresses of the parameters as arrays of
  // length one. The default position is the centre of the frame. A phase other than the four
  // listed does nothing.
  void touch(const char* phase, int id, float x = 540, float y = 960) {
    std::string p = phase;
    if (p == "begin") view->handleTouchesBegin(1, &id, &x, &y);
    if (p == "move") view->handleTouchesMove(1, &id, &x, &y);
    if (p == "end") view->handleTouchesEnd(1, &id, &x, &y);
    if (p == "cancel") view->handleTouchesCancel(1, &id, &x, &y);
  }
  GLView* view = nullptr;
};

}  // namespace

TEST_F(Input, TouchesGoByPriorityToClaimersAndStopAtSwallowers) {
  struct Reg {
    const char* name;
    int priority;
    bool swallows;
    bool claims;
  };
  // In the first case B is asked first because -1 sorts before 0. It is registered as swallowing
  // but does not claim, so the touch goes on to A. A claims and swallows, and C is never asked.
  // Moves and ends then go to claimers only.
  struct Case {
    const char* what;
    std::vector<Reg> regs;
    Names log;
  } cases[] = {
      {"a swallowing claimer hides the touch from later handlers",
       {{"A", 0, true, true}, {"B", -1, true, false}, {"C", 1, true, true}},
       {"B began", "A began", "A moved", "A ended"}},
      {"claimers that do not swallow share the touch",
       {{"A", 0, false, true}, {"C", 1, false, true}, {"B", -1, false, false}},
       {"B began", "A began", "C began", "A moved", "C moved", "A ended", "C ended"}},
      {"equal priorities go in order of registration",
       {{"second", 0, false, true}, {"first", 0, false, true}},
       {"second began", "first began", "second moved", "first moved", "second ended", "first ended"}},
      {"a touch nobody claims goes nowhere after it began",
       {{"A", 0, true, false}},
       {"A began"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The handlers belong to this pass of the loop while the dispatcher is handed plain pointers,
    // so the delegates are removed at the bottom before the vector destroys them.
    std::vector<std::unique_ptr<Handler>> handlers;
    for (const Reg& r : c.regs) {
      handlers.emplace_back(new Handler(r.name, r.claims));
      dispatcher()->addTargetedDelegate(handlers.back().get(), r.priority, r.swallows);
    }
    g_log.clear();
    touch("begin", 1);
    touch("move", 1);
    touch("end", 1);
    EXPECT_EQ(g_log, c.log);
    // The view forgets a finger when it ends, whether or not a handler claimed it.
    EXPECT_EQ(view->getActiveTouchCount(), 0);
    dispatcher()->removeAllDelegates();
  }
}

TEST_F(Input, DelegatesChangedDuringDispatchTakeEffectSafely) {
  // A never claims, so it logs a beginning for each touch and no end.
  Handler a("A", false), b("B", true), d("D", true);
  // Leaves and destroys itself from inside its own callback, then claims the touch.
  struct SelfDestroyer : TargetedTouchDelegate {
    TouchDispatcher* d;
    bool touchBegan(Touch*) override {
      g_log.push_back("S began");
      // Leaves the dispatcher while the object is still whole, and the member d must be read
      // before the delete. After that nothing of the object may be touched, so only a constant is
      // returned. This also means the object must come from new.
      d->removeDelegate(this);
      delete this;
      return true;
    }
  };
  SelfDestroyer* selfRemover = new SelfDestroyer();
  selfRemover->d = dispatcher();
  dispatcher()->addTargetedDelegate(&a, 0, false);
  dispatcher()->addTargetedDelegate(&b, 1, false);
  dispatcher()->addTargetedDelegate(selfRemover, 2, false);
  a.onBegan = [&] {
    dispatcher()->removeDelegate(&b);  // later in this dispatch: not asked any more
    dispatcher()->addTargetedDelegate(&d, -1, false);  // from the next touch on
  };
  touch("begin", 1);
  // D has the lowest priority number but joined in mid-dispatch, so it is not asked for this
  // touch. B is still ahead in the order when A removes it, and is skipped.
  EXPECT_EQ(g_log, (Names{"A began", "S began"}));
  g_log.clear();
  touch("end", 1);  // S claimed but is gone; B never claimed
  EXPECT_EQ(g_log, Names{});
  // Without this, the second touch would run the hook again and add D once more.
  a.onBegan = nullptr;
  touch("begin", 2);
  touch("end", 2);
  // D now comes first and claims without swallowing, so A is still asked. Only D hears the end.
  EXPECT_EQ(g_log, (Names{"D began", "A began", "D ended"}));
  EXPECT_FALSE(dispatcher()->hasDelegate(&b));
  dispatcher()->removeAllDelegates();
}

TEST_F(Input, HostPixelsBecomeDesignPointsWithYUp) {
  // Pixels have y pointing down, design points have it up. For the corner (0, 0), x is (0 + 100) /
  // 2 = 50 and y is 960 - 0 / 2 = 960. For (1080, 1920), x is (1080 + 100) / 2 = 590 and y is 960
  // - 1920 / 2 = 0.
  struct Case {
    float px, py;
    Point gl;
  } cases[] = {
      {540, 960, {320, 480}},  // centre of the frame
      {0, 0, {50, 960}},       // top-left corner of the frame, 100 px of design cut off
      {1080, 1920, {590, 0}},
  };
  Handler h("H", true);
  dispatcher()->addTargetedDelegate(&h, 0, true);
  for (const Case& c : cases) {
    std::vector<Point> seen;
    // Registered ahead of the swallowing handler, which would otherwise hide the touch from it. It
    // is taken out again before it and the vector it writes to go out of scope.
    struct Capture : TargetedTouchDelegate {
      std::vector<Point>* out;
      bool touchBegan(Touch* t) override {
        out->push_back(t->getLocation());
        out->push_back(t->getLocationInView());
        return true;
      }
    } cap;
    cap.out = &seen;
    dispatcher()->addTargetedDelegate(&cap, -1, false);
    touch("begin", 3, c.px, c.py);
    touch("end", 3, c.px, c.py);
    dispatcher()->removeDelegate(&cap);
    // Stops the test here on a mismatch, because the lines below index into the vector.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].fuzzyEquals(c.gl, 1e-4f)) << seen[0].x << "," << seen[0].y;
    // The view location keeps the same x but measures y from the top, so the top-left corner reads
    // (50, 0).
    EXPECT_TRUE(seen[1].fuzzyEquals(Point(c.gl.x, 960 - c.gl.y), 1e-4f));
  }
  dispatcher()->removeAllDelegates();
}

TEST_F(Input, TouchIdsAreTrackedAndStaleOnesCancelled) {
  Handler h("H", true);
  dispatcher()->addTargetedDelegate(&h, 0, true);
  touch("move", 9);  // never began
  touch("end", 9);
  EXPECT_EQ(g_log, Names{});
  touch("begin", 1);
  touch("begin", 1);  // the end of the first was lost
  // A second begin for a live id cancels the old touch before starting the new one, so the handler
  // sees each beginning closed and the count stays at 1.
  EXPECT_EQ(g_log, (Names{"H began", "H cancelled", "H began"}));
  EXPECT_EQ(view->getActiveTouchCount(), 1);
  // An id named twice in one report begins once, at its last position.
  g_log.clear();
  int twice[] = {2, 2};
  float tx[] = {540, 600}, ty[] = {960, 960};
  view->handleTouchesBegin(2, twice, tx, ty);
  EXPECT_EQ(g_log, Names{"H began"});
  EXPECT_EQ(view->getActiveTouchCount(), 2);
  touch("end", 2);
  EXPECT_EQ(g_log, (Names{"H began", "H ended"}));
  // A flood of fingers is capped.
  std::vector<int> ids;
  std::vector<float> xs, ys;
  // Finger 1 is still down, so these 30 new ids compete for the places left under the cap.
  for (int i = 100; i < 130; ++i) {
    ids.push_back(i);
    xs.push_back(10);
    ys.push_back(10);
  }
  view->handleTouchesBegin(static_cast<int>(ids.size()), ids.data(), xs.data(), ys.data());
  EXPECT_EQ(view->getActiveTouchCount(), GLView::kMaxTouches);
  // Names all 30 ids, including those that were never admitted, which must simply be ignored.
  // Finger 1 is not among them and needs its own end before the count reaches 0.
  view->handleTouchesCancel(static_cast<int>(ids.size()), ids.data(), xs.data(), ys.data());
  touch("end", 1);
  EXPECT_EQ(view->getActiveTouchCount(), 0);
  dispatcher()->removeAllDelegates();
}

TEST_F(Input, LayersTakeTouchesAndKeysOnlyWhileOnStage) {
  struct TouchLayer : Layer {
    std::vector<Point> began;
    int backs = 0, menus = 0;
    bool touchBegan(Touch* t) override {
      began.push_back(convertTouchToNodeSpace(t));
      return true;
    }
    void keyBackClicked() override { ++backs; }
    void keyMenuClicked() override { ++menus; }
  };
  // The layer is made with new, so it needs init and autorelease by hand. Its position of (20, 30)
  // is what separates node space from world space in the check further down.
  TouchLayer* layer = new TouchLayer();
  layer->init();
  layer->autorelease();
  layer->setPosition(20, 30);
  layer->setTouchEnabled(true);
  layer->setKeypadEnabled(true);
  EXPECT_FALSE(dispatcher()->hasDelegate(layer));
  touch("begin", 1);
  touch("end", 1);
  // False tells the host that nobody took the key. Enabling touches and keys on a layer that is
  // off stage is only remembered, and registration waits until it enters.
  EXPECT_FALSE(view->handleKeyBack());
  EXPECT_TRUE(layer->began.empty());

  Scene* scene = Scene::create();
  Director::getInstance()->runWithScene(scene);
  // The scene is already running, so adding the layer puts it on stage and registers it at once.
  scene->addChild(layer);
  EXPECT_TRUE(dispatcher()->hasDelegate(layer));
  touch("begin", 1);
  touch("end", 1);
  ASSERT_EQ(layer->began.size(), 1u);
  // The default touch at the frame's centre is design point (320, 480), less the layer's position
  // (20, 30).
  EXPECT_TRUE(layer->began[0].fuzzyEquals(Point(300, 450), 1e-4f));
  EXPECT_TRUE(view->handleKeyBack());
  EXPECT_TRUE(view->handleKeyMenu());
  EXPECT_EQ(layer->backs, 1);
  EXPECT_EQ(layer->menus, 1);

  layer->setTouchEnabled(false);
  EXPECT_FALSE(dispatcher()->hasDelegate(layer));
  layer->setTouchEnabled(true);
  layer->removeFromParent();
  // Touches were still enabled when the layer left, so it is leaving the stage that unregisters it
  // here. The keypad registration goes the same way.
  EXPECT_FALSE(dispatcher()->hasDelegate(layer));
  EXPECT_FALSE(Director::getInstance()->getKeypadDispatcher()->hasDelegate(layer));
}

TEST_F(Input, LayersThatRegisterThemselvesLeaveTheDispatcherWithThem) {
  // Replaces the registration with its own priority and no swallowing, but overrides nothing for
  // leaving. The removal therefore has to work however the layer was added.
  struct OwnRegistration : Layer {
    void registerWithTouchDispatcher() override {
      Director::getInstance()->getTouchDispatcher()->addTargetedDelegate(this, -5, false);
    }
    bool touchBegan(Touch*) override { return true; }
  };
  Scene* scene = Scene::create();
  Director::getInstance()->runWithScene(scene);
  // The test keeps the reference from new, so the layer survives both removals from its parent and
  // dies at the explicit release below.
  OwnRegistration* layer = new OwnRegistration();
  layer->init();
  layer->setTouchEnabled(true);
  scene->addChild(layer);
  EXPECT_TRUE(dispatcher()->hasDelegate(layer));
  layer->removeFromParent();
  EXPECT_FALSE(dispatcher()->hasDelegate(layer));
  // Destroyed while still registered (never left the stage): nothing dangles.
  scene->addChild(layer);
  Director::getInstance()->getTouchDispatcher()->addTargetedDelegate(layer, 0, true);
  layer->removeFromParent();
  // Registers the layer by hand while it is off stage, so no later exit can take it out. The
  // release then drops the last reference, and destruction itself has to remove the entry.
  dispatcher()->addTargetedDelegate(layer, 0, true);
  layer->release();
  EXPECT_FALSE(dispatcher()->hasDelegate(layer));
  // An entry left behind would make this touch call into the destroyed layer.
  touch("begin", 3);
  touch("end", 3);
}

TEST_F(Input, KeypadDelegatesMayLeaveWhileAKeyIsDispatched) {
  // A dispatcher of its own, apart from the director's, so no other delegates can add to the log.
  KeypadDispatcher kd;
  struct Keys : KeypadDelegate {
    std::string name;
    std::function<void()> onBack;
    void keyBackClicked() override {
      g_log.push_back(name);
      if (onBack) onBack();
    }
  } a, b, c;
  a.name = "a";
  b.name = "b";
  c.name = "c";
  kd.addDelegate(&a);
  kd.addDelegate(&b);
  // Runs while the key is being delivered: b is removed before its turn and must not be called,
  // and c has to wait for the next key.
  a.onBack = [&] {
    kd.removeDelegate(&b);
    kd.addDelegate(&c);
  };
  EXPECT_TRUE(kd.dispatchKeypad(kKeypadBack));
  EXPECT_EQ(g_log, Names{"a"});
  // Dropped so that the second key does not add c again.
  a.onBack = nullptr;
  g_log.clear();
  kd.dispatchKeypad(kKeypadBack);
  EXPECT_EQ(g_log, (Names{"a", "c"}));
  // Delegates are registered at this point, so the false comes from the key code having no
  // callback.
  EXPECT_FALSE(kd.dispatchKeypad(42));
}

namespace {
// A text field that logs the attach and detach handshake and answers its two questions from flags.
// Tests may change a flag later to let go of a field that refused before.
struct Field : IMEDelegate {
  explicit Field(std::string n, bool attach = true, bool detach = true) : name(std::move(n)), allowAttach(attach), allowDetach(detach) {}
  std::string name;
  bool allowAttach, allowDetach;
  std::string text;
  bool canAttachWithIME() override {
    g_log.push_back(name + " can attach");
    return allowAttach;
  }
  bool canDetachWithIME() override {
    g_log.push_back(name + " can detach");
    return allowDetach;
  }
  void didAttachWithIME() override { g_log.push_back(name + " attached"); }
  void didDetachWithIME() override { g_log.push_back(name + " detached"); }
  // Appends exactly len bytes, so a negative length has to be turned into a real one before it
  // gets here.
  void insertText(const char* t, int len) override { text.append(t, len); }
  void deleteBackward() override {
    // Removes one byte, not one character, which is why a multi-byte character is left incomplete
    // in the test below.
    if (!text.empty()) text.pop_back();
  }
  const char* getContentText() override { return text.c_str(); }
};
}  // namespace

TEST_F(Input, TextGoesToTheOneAttachedFieldAndTheKeyboardFollows) {
  std::vector<bool> keyboard;
  view->setKeyboardStateCallback([&](bool open) { keyboard.push_back(open); });
  IMEDispatcher* ime = IMEDispatcher::shared();
  Field a("a"), refuses("r", false), sticky("s", true, false);
  EXPECT_FALSE(ime->hasDelegate());
  view->handleInsertText("lost", 4);  // nobody attached
  EXPECT_STREQ(ime->getContentText(), "");

  EXPECT_TRUE(a.attachWithIME());
  EXPECT_TRUE(view->isKeyboardShown());
  // The length wins over the terminator, so only "hi" arrives. In the next call -1 means the text
  // runs up to its terminator, which adds three bytes, and the deletion takes the last of them
  // away.
  view->handleInsertText("hi!", 2);
  view->handleInsertText("\xe4\xbd\xa0", -1);
  view->handleDeleteBackward();
  EXPECT_EQ(a.text, "hi\xe4\xbd");
  EXPECT_STREQ(ime->getContentText(), "hi\xe4\xbd");

  // A refusing newcomer: the current field agreed to leave, so it is detached either way.
  g_log.clear();
  EXPECT_FALSE(refuses.attachWithIME());
  EXPECT_EQ(g_log, (Names{"a can detach", "a detached", "r can attach"}));
  EXPECT_FALSE(ime->hasDelegate());
  EXPECT_FALSE(view->isKeyboardShown());

  g_log.clear();
  EXPECT_TRUE(sticky.attachWithIME());
  // The attached field is asked first. As it refuses, the newcomer is never asked whether it can
  // attach, and the log holds no entry for a.
  EXPECT_FALSE(a.attachWithIME());  // the sticky one refuses to leave
  EXPECT_FALSE(sticky.detachWithIME());
  EXPECT_FALSE(a.detachWithIME());  // not attached
  EXPECT_EQ(ime->getAttachedDelegate(), &sticky);
  EXPECT_EQ(g_log, (Names{"s can attach", "s attached", "s can detach", "s can detach"}));
  sticky.allowDetach = true;
  EXPECT_TRUE(sticky.detachWithIME());
  EXPECT_FALSE(view->isKeyboardShown());
  // Opened for a, closed when the refusing field displaced it, opened for the sticky one and
  // closed when that finally left. Refused attempts add nothing.
  EXPECT_EQ(keyboard, (std::vector<bool>{true, false, true, false}));

  // A field destroyed while attached leaves no dangling delegate behind.
  {
    Field temp("t");
    EXPECT_TRUE(temp.attachWithIME());
  }
  EXPECT_FALSE(ime->hasDelegate());
  // With the field gone, both calls must be dropped instead of reaching its old address.
  view->handleInsertText("x", 1);
  view->handleDeleteBackward();
}
