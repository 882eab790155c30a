// The C host entry points driving the director: initialisation, frames, touches in pixels,
// keys, text, pause and resume, and the keyboard callback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/IMEDispatcher.h"
#include "engine/KeypadDispatcher.h"
#include "engine/Layer.h"
#include "engine/Scene.h"
#include "engine/Touch.h"
#include "engine/Scheduler.h"
#include "engine/audio/AudioEngine.h"
#include "engine/gl/TextureCache.h"
#include "host/HostApp.h"
#include "host/kivo_host.h"

using namespace engine;

namespace {

// Turns each touch and key callback into a line of text, so a test can compare a whole sequence at
// once. Returning true from touchBegan claims the touch, and the tests expect its later phases
// here too.
struct Recorder : public Layer {
  std::vector<std::string> events;
  bool touchBegan(Touch* t) override {
    record("began", t);
    return true;
  }
  void touchMoved(Touch* t) override { record("moved", t); }
  void touchEnded(Touch* t) override { record("ended", t); }
  void touchCancelled(Touch* t) override { record("cancelled", t); }
  void keyBackClicked() override { events.push_back("back"); }
  void keyMenuClicked() override { events.push_back("menu"); }
  void record(const char* what, Touch* t) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s %d %.0f,%.0f", what, t->getID(), t->getLocation().x, t->getLocation().y);
    events.push_back(buf);
  }
};

struct TextSink : public IMEDelegate {
  std::string text;
  bool canAttachWithIME() override { return true; }
  bool canDetachWithIME() override { return true; }
  // The length is in bytes, so a two-byte UTF-8 character arrives as two chars.
  void insertText(const char* t, int len) override { text.append(t, size_t(len)); }
  void deleteBackward() override {
    if (!text.empty()) text.pop_back();
  }
  const char* getContentText() override { return text.c_str(); }
};

// The keyboard test passes the address of this vector as the callback's user pointer and never
// unregisters the callback, so the vector has to outlive the test body.
std::vector<int> g_keyboard;

class HostAPI : public ::testing::Test {
 protected:
  // Runs before each test, but initialisation takes effect once per process: later tests get the
  // scene that is already running and add their own Recorder to it.
  void SetUp() override {
    // 320 x 480 pixels on the built-in scene's 640 x 960 design: two points a pixel.
    ASSERT_EQ(0, kivo_host_init(320, 480));
    ASSERT_NE(nullptr, Director::getInstance()->getOpenGLView());
    ASSERT_NE(nullptr, Director::getInstance()->getRunningScene());
    rec = new Recorder();
    rec->init();
    rec->setTouchEnabled(true);
    rec->setKeypadEnabled(true);
    Director::getInstance()->getRunningScene()->addChild(rec);
    // The scene holds the layer from here on, so rec is a borrowed pointer that stays valid while
    // the layer remains a child.
    rec->release();
  }
  Recorder* rec = nullptr;
};

}  // namespace

TEST_F(HostAPI, TouchesArriveInDesignPointsWithYUp) {
  kivo_host_touch_began(3, 160, 240);
  kivo_host_touch_moved(3, 0, 0);
  kivo_host_touch_ended(3, 320, 480);
  kivo_host_touch_began(4, 10, 470);
  kivo_host_touch_cancelled(4, 10, 470);
  // Both axes double and y flips, so y becomes 960 - 2 * y: pixel 160,240 gives 320,480, and
  // 10,470 gives 20,20.
  const std::vector<std::string> want = {"began 3 320,480", "moved 3 0,960", "ended 3 640,0", "began 4 20,20",
                                         "cancelled 4 20,20"};
  EXPECT_EQ(want, rec->events);
}

TEST_F(HostAPI, KeysTextAndKeyboardCallback) {
  EXPECT_EQ(1, kivo_host_key_back());
  EXPECT_EQ(1, kivo_host_key_menu());
  EXPECT_EQ((std::vector<std::string>{"back", "menu"}), rec->events);

  kivo_host_set_keyboard_callback([](int shown, void* user) { static_cast<std::vector<int>*>(user)->push_back(shown); },
                                  &g_keyboard);
  TextSink sink;
  ASSERT_TRUE(sink.attachWithIME());
  // The two escaped bytes are one UTF-8 character. The hex escape ends at the l that follows,
  // since l is not a hex digit.
  kivo_host_insert_text("h\xc3\xa9llo");
  // Neither an empty nor a null string may change the text.
  kivo_host_insert_text("");
  kivo_host_insert_text(nullptr);
  kivo_host_delete_backward();
  EXPECT_EQ("h\xc3\xa9ll", sink.text);
  EXPECT_TRUE(sink.detachWithIME());
  // Attaching reports 1 and detaching reports 0, once each.
  EXPECT_EQ((std::vector<int>{1, 0}), g_keyboard);
}

TEST_F(HostAPI, PauseStopsFramesUntilResumeUnlessTheApplicationRelaysIt) {
  Director* d = Director::getInstance();
  struct Case {
    bool relays;  // the application took the background and foreground relays
  } cases[] = {{false}, {true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relays);
    int background = 0, foreground = 0;
    if (c.relays) {
      // With this hook set, pausing calls the application instead of stopping the director, so
      // frames keep counting although the host reports itself paused.
      host::hooks().enterBackground = [&] { ++background; };
      host::hooks().enterForeground = [&] { ++foreground; };
    }
    kivo_host_frame(1.0f / 60);
    // Sampled after a frame has run, so the checks below count only the frames that follow.
    const unsigned int before = d->getTotalFrames();
    kivo_host_pause();
    kivo_host_pause();  // once is enough
    EXPECT_EQ(1, kivo_host_is_paused());
    kivo_host_frame(1.0f / 60);
    kivo_host_frame(1.0f / 60);
    EXPECT_EQ(c.relays ? before + 2 : before, d->getTotalFrames());
    kivo_host_resume();
    kivo_host_resume();
    EXPECT_EQ(0, kivo_host_is_paused());
    kivo_host_frame(1.0f / 60);
    // Without relays the two paused frames are dropped and only the one after resuming counts;
    // with relays all three count.
    EXPECT_EQ(c.relays ? before + 3 : before + 1, d->getTotalFrames());
    EXPECT_EQ(c.relays ? 1 : 0, background);
    EXPECT_EQ(c.relays ? 1 : 0, foreground);
    // The hooks capture this iteration's counters by reference, so they must be cleared before
    // those go out of scope.
    host::hooks() = host::HostHooks();
  }
  const auto& req = AudioEngine::getInstance()->getRequests();
  // One request per case, relayed or not: the repeated pause and resume calls add none. The list
  // is not emptied between the cases.
  EXPECT_EQ(2, std::count(req.begin(), req.end(), "pauseAllEffects"));
  EXPECT_EQ(2, std::count(req.begin(), req.end(), "resumeAllEffects"));
}

TEST_F(HostAPI, SecondInitialisationChangesNothing) {
  Scene* running = Director::getInstance()->getRunningScene();
  GLView* view = Director::getInstance()->getOpenGLView();
  int boots = 0;
  // Would report success if it ran, so the counter staying at zero is what proves that the second
  // call skips booting.
  host::hooks().boot = [&] { return ++boots > 0; };
  EXPECT_EQ(0, kivo_host_init(100, 100));
  EXPECT_EQ(0, boots);
  EXPECT_EQ(running, Director::getInstance()->getRunningScene());
  EXPECT_EQ(view, Director::getInstance()->getOpenGLView());
  // The frame keeps the size from SetUp, not the 100 x 100 of the second call.
  EXPECT_EQ(Size(320, 480), view->getFrameSize());
  host::hooks() = host::HostHooks();
}

// A script ends the process from inside a frame (os.exit); the status must reach the host
// even with the loader thread and the GL context alive.
TEST(HostExit, ExitFromInsideAFrameKeepsItsStatus) {
  // The threadsafe style runs the death test in a freshly started copy of the test program, so
  // threads of the parent process cannot disturb it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        kivo_host_init(64, 64);
        static int token;
        Director::getInstance()->getScheduler()->schedule(
            &token, "exit",
            [](float) {
              // Puts a load in flight just before the exit, so the process ends while the loader
              // has work.
              TextureCache::getInstance()->addImageAsync("/nonexistent.png", [](Texture2D*, int, int) {}, 0, 0);
              // Status 3 tells this exit apart from the fallback exit with 0 after the loop, which
              // is reached only if the callback never ends the process.
              std::exit(3);
            },
            0);
        for (int i = 0; i < 10; ++i) kivo_host_frame(1.0f / 60);
        std::exit(0);
      },
      testing::ExitedWithCode(3), "");
}
