// The manager's routing of whole touches: double clicks, long presses, modal and system
// windows, the lock, and touches whose handlers tear down what the touch is going through.
#include "WindowTestSupport.h"

#include "Common/TLTimeLineManager.h"
#include "engine/TouchDispatcher.h"
#include "net/CNetMsg.h"
#include "net/CNetReceiver.h"

using namespace wintest;

namespace {

// Feeds touches and time into the window manager and compares the exact sequence of events that
// the script handlers saw. Handlers set through rec append "window:EVENT," to a script log; take()
// hands that text over and empties it, so an expectation covers just what happened since the last
// take(). tap() is a begin and an end at one point, and frame(t) moves world time on by t seconds,
// the clock for double clicks and long presses. Unrelated touches are therefore kept a second
// apart, or the later one would count as a double click.
class Manager : public Stage {
 protected:
  // Module windows a (0..200 square) and b (300..500), each logging its touch events.
  void twoWindows() {
    run(R"(
      a = TLWindow:createWindow(box(0, 0, 200, 200)) a:SetWindowName('a')
      b = TLWindow:createWindow(box(300, 300, 200, 200)) b:SetWindowName('b')
      mgr:AddModuleWindow(a) mgr:AddModuleWindow(b)
      for _, p in ipairs({{a, 'a'}, {b, 'b'}}) do
        for _, ev in ipairs({TL_EVENT_BUTTON_DOWN, TL_EVENT_BUTTON_UP, TL_EVENT_BUTTON_DBLCLK,
                             TL_EVENT_BUTTON_RELEASE, TL_EVENT_LONG_PRESS, TL_EVENT_MOUSE_MOVE}) do
          rec(p[1], ev, p[2])
        end
      end
    )");
  }
};

TEST_F(Manager, DoubleClickIsASecondBeginWithinThreeTenthsOfWorldTime) {
  twoWindows();
  tap(50, 50);
  EXPECT_EQ(take(), "a:BUTTON_DOWN,a:BUTTON_UP,");
  struct Case {
    float wait;
    const char* expect;
  };
  // Each wait runs from the begin of the tap before it. 0.25 lies inside the 0.3 s limit and gives
  // a double click, 0.3125 lies just outside and gives a plain down, 0 is inside again. Both
  // fractions are exact in binary, so the waits themselves carry no rounding.
  const Case cases[] = {
      {0.25f, "a:BUTTON_DBLCLK,a:BUTTON_UP,"},
      {0.3125f, "a:BUTTON_DOWN,a:BUTTON_UP,"},
      {0.0f, "a:BUTTON_DBLCLK,a:BUTTON_UP,"},
  };
  for (const Case& c : cases) {
    frame(c.wait);
    tap(50, 50);
    EXPECT_EQ(take(), c.expect) << "after " << c.wait;
  }
  EXPECT_TRUE(logged("windowName: a"));
  // A touch within 0.3 s of a new manager's creation is a double click (last touch time 0).
  run("a = nil b = nil mgr = nil");
  scene->removeChild(manager);
  // Leaving the scene must destroy the manager; otherwise the shared getter below would hand back
  // the old one, with its world time already advanced.
  ASSERT_EQ(TLWindowManager::current(), nullptr);
  manager = TLWindowManager::SharedTLWindowManager();
  scene->addChild(manager);
  run("mgr = TLWindowManager:SharedTLWindowManager()");
  twoWindows();
  tap(50, 50);
  EXPECT_EQ(take(), "a:BUTTON_DBLCLK,a:BUTTON_UP,");
}

TEST_F(Manager, LongPressFiresOnceAfterItsTimeUnlessTheFingerWandersPastTheSlop) {
  twoWindows();
  touch("begin", 50, 50);
  frame(1.5f);  // not greater than start + 1.5 yet
  EXPECT_EQ(take(), "a:BUTTON_DOWN,");
  // World time is now 1.625 s past the begin, the first frame beyond the strict 1.5 s limit.
  frame(0.125f);
  EXPECT_EQ(take(), "a:LONG_PRESS,");
  EXPECT_TRUE(logged("TL_EVENT_LONG_PRESS"));
  // Holding on for longer must not fire a second long press for the same touch.
  frame(2);
  EXPECT_EQ(take(), "");
  touch("end", 50, 50);
  // The delivered long press turns the next up into a release; the one after is an up again.
  EXPECT_EQ(take(), "a:BUTTON_RELEASE,");
  frame(1);
  tap(50, 50);
  EXPECT_EQ(take(), "a:BUTTON_DOWN,a:BUTTON_UP,");

  struct Case {
    float dx, dy;
    bool fires;
  };
  // The slop is tested per axis and in both directions: 40.9 points away still counts as holding
  // still, 41 cancels the long press.
  const Case cases[] = {{40.9f, 0, true}, {0, -40.9f, true}, {41, 0, false}, {0, 41, false}, {-41, 0, false}};
  for (const Case& c : cases) {
    frame(1);
    touch("begin", 100, 100);
    touch("move", 100 + c.dx, 100 + c.dy);
    touch("move", 100, 100);  // coming back does not re-arm it
    // Two seconds is well past 1.5, so a missing long press can only come from the wandering.
    frame(2);
    touch("end", 100, 100);
    std::string got = take();
    EXPECT_EQ(got.find("LONG_PRESS") != std::string::npos, c.fires) << c.dx << "," << c.dy << ": " << got;
  }
  // A double click never arms it.
  frame(1);
  tap(50, 50);
  // The second begin comes 0.125 s after the first and is a double click; it is then held for 2 s,
  // long enough for a long press had one been armed.
  frame(0.125f);
  touch("begin", 50, 50);
  frame(2);
  touch("end", 50, 50);
  EXPECT_EQ(take().find("LONG_PRESS"), std::string::npos);
}

// The window that took the down stays the target for the whole touch. Ending over b turns a's up
// into a release, and b hears nothing at all.
TEST_F(Manager, AnUpOverAnotherModuleWindowOnlyReleases) {
  twoWindows();
  touch("begin", 50, 50);
  touch("move", 350, 350);
  touch("end", 350, 350);
  // The move goes to the window the touch went down in, not to the one under the finger.
  EXPECT_EQ(take(), "a:BUTTON_DOWN,a:MOUSE_MOVE,a:BUTTON_RELEASE,");
  frame(1);
  tap(600, 900);  // on no window: taken, and the release still goes out (to nobody)
  EXPECT_EQ(take(), "");
}

TEST_F(Manager, ModalWindowsTakeEveryTouchAndArmNoLongPress) {
  twoWindows();
  // Made modal twice on purpose, to show that a repeat adds no second entry that would outlive the
  // single removal further down.
  run("mgr:SetModalWindow(b, true) mgr:SetModalWindow(b, true)");
  // The point lies in a, yet b gets both down and up: a modal window is not hit-tested. The two
  // seconds in between would have brought a long press in an ordinary window.
  touch("begin", 50, 50);
  frame(2);
  touch("end", 50, 50);
  EXPECT_EQ(take(), "b:BUTTON_DOWN,b:BUTTON_UP,");
  frame(1);
  run("mgr:SetModalWindow(b, false)");  // listed once: one removal frees the screen
  tap(50, 50);
  EXPECT_EQ(take(), "a:BUTTON_DOWN,a:BUTTON_UP,");
  // A window that is not listed cannot become modal.
  frame(1);
  // The stray window was never added to the manager. Had it become modal, it would have swallowed
  // the tap at (50, 50) even though its box ends at 10.
  run("stray = TLWindow:createWindow(box(0, 0, 10, 10)) mgr:SetModalWindow(stray, true)");
  tap(50, 50);
  EXPECT_EQ(take(), "a:BUTTON_DOWN,a:BUTTON_UP,");
}

// Counts the touches that get past the window manager, and claims each one by returning true.
struct LowerLayer : engine::TargetedTouchDelegate {
  int began = 0;
  bool touchBegan(engine::Touch*) override {
    ++began;
    return true;
  }
};

TEST_F(Manager, TheLockDeclinesNewTouchesButNotTheSystemWindows) {
  twoWindows();
  LowerLayer lower;
  // The delegate lives on this test's stack, so it has to be removed from the shared dispatcher
  // before the test returns.
  engine::Director::getInstance()->getTouchDispatcher()->addTargetedDelegate(&lower, 10, true);
  run("mgr:SetIsLockScreen(true) assert(mgr:GetIsLockScreen())");
  tap(50, 50);
  EXPECT_EQ(take(), "");
  EXPECT_EQ(lower.began, 1);  // offered to handlers of lower priority
  // The system window gets every phase wherever it is, lock or not, and no release.
  run(R"(
    sys = TLWindow:createWindow(box(0, 0, 10, 10))
    for _, ev in ipairs({TL_EVENT_BUTTON_DOWN, TL_EVENT_BUTTON_UP, TL_EVENT_MOUSE_MOVE, TL_EVENT_BUTTON_RELEASE}) do rec(sys, ev, 'sys') end
    mgr:SetSystemWindow(sys)
  )");
  touch("begin", 400, 400);
  touch("move", 410, 410);
  touch("end", 410, 410);
  EXPECT_EQ(take(), "sys:BUTTON_DOWN,sys:MOUSE_MOVE,sys:BUTTON_UP,");
  // Still 1: the system window took the touch even under the lock, so nothing was passed on to the
  // layer below.
  EXPECT_EQ(lower.began, 1);
  run("mgr:SetSystemWindow(nil) mgr:SetIsLockScreen(false)");
  frame(1);
  tap(350, 350);
  EXPECT_EQ(take(), "b:BUTTON_DOWN,b:BUTTON_UP,");
  engine::Director::getInstance()->getTouchDispatcher()->removeDelegate(&lower);
}

TEST_F(Manager, HiddenUIStillRoutesAndStackingOrderDecidesTheHit) {
  // Both windows cover the same square, so just the stacking order can decide which one is
  // clicked. The one added last starts on top.
  run(R"(
    low = TLWindow:createWindow(box(0, 0, 200, 200)) mgr:AddModuleWindow(low)
    high = TLWindow:createWindow(box(0, 0, 200, 200)) mgr:AddModuleWindow(high)
    rec(low, TL_EVENT_BUTTON_CLICK, 'low') rec(high, TL_EVENT_BUTTON_CLICK, 'high')
    mgr:ShowUI(false)
  )");
  tap(10, 10);
  EXPECT_EQ(take(), "high:BUTTON_CLICK,");
  frame(1);
  run("mgr:MoveToTop(low)");
  tap(10, 10);
  EXPECT_EQ(take(), "low:BUTTON_CLICK,");
  frame(1);
  run("mgr:MoveToBottom(low)");
  tap(10, 10);
  EXPECT_EQ(take(), "high:BUTTON_CLICK,");
  // Drawn as it is hit: below its siblings of equal z order.
  engine::Node* lowNode = manager->GetModuleWindowList().front()->GetAttachNode();
  // Sorting first puts the child list in drawing order; read earlier, it could still show the
  // order from before the move.
  manager->sortAllChildren();
  EXPECT_EQ(manager->getChildren().front(), lowNode);
  frame(1);
  // An invisible window is passed over in the hit test, so the click falls through to the one
  // beneath, unlike ShowUI(false), which leaves routing as it was.
  run("high:SetIsVisible(false)");
  tap(10, 10);
  EXPECT_EQ(take(), "low:BUTTON_CLICK,");
  EXPECT_EQ(str("mgr:FindModuleWindow(Point(10, 10)) == low"), "true");
  run("mgr:HideAllModuleWindow()");
  EXPECT_EQ(str("mgr:FindModuleWindow(Point(10, 10))"), "nil");
}

TEST_F(Manager, HandlersThatTearDownTheirOwnTouchLeaveNothingDangling) {
  const char* teardowns[] = {
      "mgr:RemoveModuleWindow(a)",
      "mgr:DestroyAllModuleWindow()",
      "mgr:ReleaseAllWindow()",
      "a:SetIsVisible(false)",
      "root:RemoveAllChildWindow()",
      "mgr:SetIsLockScreen(true)",
      "scene_remove_manager()",
  };
  const char* phases[] = {"TL_EVENT_BUTTON_DOWN", "TL_EVENT_MOUSE_MOVE", "TL_EVENT_BUTTON_UP",
                          "TL_EVENT_LONG_PRESS", "TL_EVENT_BUTTON_RELEASE", "TL_EVENT_DROP_DRAG_START"};
  lua_pushlightuserdata(L, this);
  // A Lua C function must be a lambda without captures, so the fixture travels as a light userdata
  // in upvalue 1.
  lua_pushcclosure(L, [](lua_State* s) -> int {
    auto* self = static_cast<Manager*>(lua_touserdata(s, lua_upvalueindex(1)));
    TLWindowManager* m = TLWindowManager::current();
    // The manager may already be gone or off the stage when a handler calls this, hence both
    // checks.
    if (m && m->getParent()) self->scene->removeChild(m);
    return 0;
  }, 1);
  lua_setglobal(L, "scene_remove_manager");
  // Runs 7 teardowns in 6 phases, 42 combinations on one stage, so each round must first undo what
  // the last one left behind.
  for (const char* teardown : teardowns) {
    for (const char* phase : phases) {
      SCOPED_TRACE(std::string(teardown) + " in " + phase);
      // A round that removed the manager leaves none behind; a new one has to be on stage before
      // the script asks for it.
      if (!TLWindowManager::current()) {
        manager = TLWindowManager::SharedTLWindowManager();
        scene->addChild(manager);
      }
      run("mgr = TLWindowManager:SharedTLWindowManager() mgr:DestroyAllModuleWindow() mgr:SetIsLockScreen(false)");
      run(std::string(R"(
        a = TLWindow:createWindow(box(0, 0, 200, 200), TL_WINDOW_DRAG_DROP + TL_WINDOW_FLAG_CONTAINER)
        root = a
        child = TLWindow:createWindow(box(0, 0, 100, 100), TL_WINDOW_DRAG_DROP)
        a:AddChildWindow(child)
        mgr:AddModuleWindow(a)
        local fired = false
        local function teardown() if not fired then fired = true )") + teardown + R"( end return 0 end
        a:RegisterEvent()" + phase + R"(, teardown)
        child:RegisterEvent()" + phase + R"(, teardown)
        a = nil child = nil root = nil
      )");
      engine::AutoreleasePool::current()->drain();
      frame(1);
      // One script of touches has to reach every phase. The first move, 10 points, stays inside
      // the 40 point slop; the frames add up to 0.5 + 1.25 = 1.75 s, past the long press limit;
      // the last move leaves the child's 100 square but not the parent's 200.
      touch("begin", 50, 50);
      touch("move", 60, 60);
      frame(0.5f);
      touch("begin", 70, 70, 2);  // a second finger
      frame(1.25f);
      touch("move", 150, 150);
      touch("cancel", 70, 70, 2);
      touch("end", 150, 150);
      touch("end", 150, 150);  // an up without a down
      frame(0.5f);
      engine::AutoreleasePool::current()->drain();
      // Asked for afresh, because the teardown may have destroyed the manager and the fixture's
      // own pointer would then be stale.
      TLWindowManager* m = TLWindowManager::current();
      if (m) {
        // Every window the manager remembers must be null or still alive once the pool has been
        // drained.
        for (TLWindow* w : {m->GetDownModuleWindow(), m->GetLongPressWindow(), m->GetSystemWindow(),
                            m->GetDropDragHelper()->GetSourceWindow()})
          EXPECT_TRUE(w == nullptr || TLWindow::IsLiveWindow(w));
      }
      // These records belong to the window class, not to the manager, so they are checked even
      // when the manager has gone.
      for (TLWindow* w : TLWindow::GetButtonDownWindows()) EXPECT_TRUE(TLWindow::IsLiveWindow(w));
      EXPECT_TRUE(TLWindow::GetDownWindow() == nullptr || TLWindow::IsLiveWindow(TLWindow::GetDownWindow()));
    }
  }
}

TEST_F(Manager, DestroyAllAlsoClearsTheLayerAndTheRecords) {
  twoWindows();
  // The plain node is no window at all; it shows that the layer is emptied of every child, not
  // just of module windows.
  run("mgr:SetModalWindow(a, true) mgr:SetSystemWindow(b) mgr:addChild(Node:create())");
  run("mgr:DestroyAllModuleWindow()");
  EXPECT_EQ(manager->getChildrenCount(), 0u);
  EXPECT_EQ(manager->GetTopModalWindow(), nullptr);
  EXPECT_EQ(manager->GetSystemWindow(), nullptr);
  EXPECT_EQ(str("mgr:FindModuleWindow('a')"), "nil");
  // Released windows that stay modal are forgotten when they go.
  run(R"(
    m = TLWindow:createWindow(box(0, 0, 100, 100)) mgr:AddModuleWindow(m) mgr:SetModalWindow(m, true)
    mgr:ReleaseAllWindow() m = nil
  )");
  EXPECT_NE(manager->GetTopModalWindow(), nullptr);
  // ReleaseAllWindow drops the manager's hold but not the modal record. The window itself dies in
  // this drain, and its going must clear that record, or the tap below would be routed to a
  // destroyed window.
  engine::AutoreleasePool::current()->drain();
  EXPECT_EQ(manager->GetTopModalWindow(), nullptr);
  tap(10, 10);
}

TEST_F(Manager, TheUpdateAdvancesTimeLinesAndDeliversNetworkMessages) {
  run(R"(
    got = ''
    _G.onTime = function() got = got .. 'time,' end
    _G.onMsg = function(m) got = got .. 'msg,' end
  )");
  lua_getglobal(L, "onTime");
  // Turns the function on top of the stack into an integer handle, the form in which the timeline
  // and the receiver take script callbacks.
  int timeHandler = engine::LuaEngine::registerHandler(L, -1);
  lua_getglobal(L, "onMsg");
  int msgHandler = engine::LuaEngine::registerHandler(L, -1);
  lua_settop(L, 0);
  TLTimeLineManager* tl = TLTimeLineManager::SharedTLTimeLineManager();
  int id = tl->CreateTimeLine();
  ASSERT_TRUE(tl->AddTimeEvent(id, 0.5f, timeHandler));
  ASSERT_TRUE(tl->StartUpTimeLine(id));
  CNetReceiver* r = CNetReceiver::SharedNetReceiver();
  r->RegisterMsgProcessFuncPtr(77, msgHandler, false);
  r->SendMsgToSelf(77, "x", 1);
  float before = manager->getWorldTime();
  // A quarter second delivers the queued message but falls short of the event at 0.5; the next
  // frame brings the total to 0.75 and fires it.
  frame(0.25f);
  EXPECT_EQ(str("got"), "msg,");
  frame(0.5f);
  EXPECT_EQ(str("got"), "msg,time,");
  EXPECT_FLOAT_EQ(manager->getWorldTime() - before, 0.75f);
  // Both managers are shared objects, so the timeline and the message handler are taken down here
  // rather than left for other tests.
  tl->CloseTimeLine(id);
  r->RegisterMsgProcessFuncPtr(77, 0, false);
  // Without the manager on stage nothing is pumped.
  r->SendMsgToSelf(77, "x", 1);
  scene->removeChild(manager);
  manager = nullptr;
  run("got = '' mgr = nil");
  r->RegisterMsgProcessFuncPtr(77, 0, false);
  frame(0.25f);
  // The one message sent since is still queued, because the manager's update is what pumps the
  // receiver.
  EXPECT_EQ(r->GetQueueLength(), 1u);
  r->ProcessMsg();
}

TEST_F(Manager, TheBackKeyAsksTheScriptsQuitWindow) {
  run("function openQuitWindow() log = log .. 'quit,' end");
  EXPECT_TRUE(view->handleKeyBack());
  // The menu key must add nothing: the log below holds a single "quit,", from the back key.
  view->handleKeyMenu();
  EXPECT_EQ(take(), "quit,");
  run("openQuitWindow = nil");
}

}  // namespace
