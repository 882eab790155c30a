// One window tree under touch: events per phase, children, bubbling, handler storage.
#include "WindowTestSupport.h"

#include "UI/text/TLLabelRichTex.h"
#include "anim/loader/ClipNode.h"

using namespace wintest;

namespace {

// The tests compare the whole log, so the order of events matters as much as their presence. Taps
// meant to stand alone are parted by frame(1), because a down within 0.3 s of the last one counts
// as a double click and its up is not turned into a click.
class Window : public Stage {};

// A release has three outcomes here: with no click list the window gets an up, with a click
// handler it gets the click instead, and with a click list that has been emptied it gets neither.
// BUTTON_RELEASE is recorded as well, to show that a plain tap does not raise it.
TEST_F(Window, TapGivesClickOrUpAndAnEmptiedClickListStillSwallowsTheUp) {
  run(R"(
    w = TLWindow:createWindow(box(0, 0, 200, 200), TL_WINDOW_UNIVARSAL)
    mgr:AddModuleWindow(w, false)
    rec(w, TL_EVENT_BUTTON_DOWN, 'w') rec(w, TL_EVENT_BUTTON_UP, 'w') rec(w, TL_EVENT_BUTTON_RELEASE, 'w')
  )");
  tap(50, 50);
  EXPECT_EQ(take(), "w:BUTTON_DOWN,w:BUTTON_UP,");
  frame(1);
  run("click = rec(w, TL_EVENT_BUTTON_CLICK, 'w')");
  tap(50, 50);
  EXPECT_EQ(take(), "w:BUTTON_DOWN,w:BUTTON_CLICK,");
  // A window made while the finger is down leaves the touch its click.
  frame(1);
  // Registering adds to the list, so the recording handler from above still logs the down next to
  // this one.
  run("w:RegisterEvent(TL_EVENT_BUTTON_DOWN, function() TLWindow:createWindow(box(0, 0, 5, 5)) end)");
  tap(50, 50);
  EXPECT_EQ(take(), "w:BUTTON_DOWN,w:BUTTON_CLICK,");
  frame(1);
  // The list is empty but present: its dispatch yields 0, not "not set".
  run("assert(w:RemoveEvent(click)) assert(not w:RemoveEvent(click))");
  tap(50, 50);
  EXPECT_EQ(take(), "w:BUTTON_DOWN,");
  frame(1);
  // This drops the list itself, not just its handlers, so the event counts as not set again and
  // the up returns.
  run("w:RemoveTypeEvent(TL_EVENT_BUTTON_CLICK)");
  tap(50, 50);
  EXPECT_EQ(take(), "w:BUTTON_DOWN,w:BUTTON_UP,");
}

// Children are searched from the last added back, and the first visible one under the point ends
// the search. Being disabled is looked at after that, so it does not send the search on to the
// sibling below.
TEST_F(Window, TheLastAddedEnabledVisibleChildUnderThePointTakesTheTouch) {
  run(R"(
    root = TLWindow:createWindow(box(0, 0, 400, 400), TL_WINDOW_UNIVARSAL)
    a = TLWindow:createWindow(box(0, 0, 200, 200), TL_WINDOW_UNIVARSAL)
    b = TLWindow:createWindow(box(100, 100, 200, 200), TL_WINDOW_UNIVARSAL)
    root:AddChildWindow(a) root:AddChildWindow(b)
    mgr:AddModuleWindow(root)
    for _, p in ipairs({{root, 'root'}, {a, 'a'}, {b, 'b'}}) do rec(p[1], TL_EVENT_BUTTON_CLICK, p[2]) end
  )");
  struct Case {
    const char* setup;
    float x, y;
    const char* expect;
  };
  // Each setup stays in force for the cases after it, so their order matters. Child a covers 0 to
  // 200 and b 100 to 300, so both lie under (150, 150). With b disabled the tap goes to root
  // although a is there too; with b hidden it goes to a.
  const Case cases[] = {
      {"", 150, 150, "b:BUTTON_CLICK,"},  // overlap: added last wins
      {"", 50, 50, "a:BUTTON_CLICK,"},
      {"", 350, 350, "root:BUTTON_CLICK,"},
      {"b:SetIsEnable(false)", 150, 150, "root:BUTTON_CLICK,"},  // a disabled child leaves it to the parent
      {"b:SetIsEnable(true) b:SetIsVisible(false)", 150, 150, "a:BUTTON_CLICK,"},  // a hidden one is not hit
      {"root:SetIsVisible(false)", 150, 150, ""},
  };
  for (const Case& c : cases) {
    run(c.setup);
    tap(c.x, c.y);
    EXPECT_EQ(take(), c.expect) << c.setup << " at " << c.x << "," << c.y;
    frame(1);
  }
}

// An event goes to the hit window first and then to the containers above it. The hierarchy is
// outer, plain, leaf, with outer alone made as a container.
TEST_F(Window, ContainersGetBubbledEventsAfterTheChildUnlessItStopsThem) {
  run(R"(
    outer = TLWindow:createWindow(box(0, 0, 400, 400), TL_WINDOW_CONTAINER)
    plain = TLWindow:createWindow(box(0, 0, 300, 300), TL_WINDOW_UNIVARSAL)
    leaf = TLWindow:createWindow(box(0, 0, 100, 100), TL_WINDOW_UNIVARSAL)
    outer:AddChildWindow(plain) plain:AddChildWindow(leaf)
    mgr:AddModuleWindow(outer)
    for _, p in ipairs({{outer, 'outer'}, {plain, 'plain'}, {leaf, 'leaf'}}) do
      rec(p[1], TL_EVENT_BUTTON_DOWN, p[2]) rec(p[1], TL_EVENT_BUTTON_UP, p[2])
      rec(p[1], TL_EVENT_MOUSE_MOVE, p[2])
    end
  )");
  touch("begin", 50, 50);
  touch("move", 60, 60);
  touch("end", 60, 60);
  // The plain window in between is no container: only the outer one hears its children.
  EXPECT_EQ(take(), "leaf:BUTTON_DOWN,outer:BUTTON_DOWN,leaf:MOUSE_MOVE,outer:MOUSE_MOVE,"
                    "leaf:BUTTON_UP,outer:BUTTON_UP,");
  frame(1);
  // The outer container was the down window, so the leaf's up was no click; stopping the
  // bubble leaves the leaf the down window and its tap becomes a click.
  run(R"(
    leaf:RegisterEvent(TL_EVENT_BUTTON_DOWN, function() mgr:StopEventBubble() end)
    rec(leaf, TL_EVENT_BUTTON_CLICK, 'leaf')
  )");
  tap(50, 50);
  // The stop holds for the down in which it was called and no longer: the release bubbles again,
  // so outer logs an up without having logged the down.
  EXPECT_EQ(take(), "leaf:BUTTON_DOWN,leaf:BUTTON_CLICK,outer:BUTTON_UP,");
}

TEST_F(Window, ADoubleClickMarksThePathAndItsUpIsNeverAClick) {
  run(R"(
    outer = TLWindow:createWindow(box(0, 0, 400, 400), TL_WINDOW_CONTAINER)
    inner = TLWindow:createWindow(box(0, 0, 100, 100), TL_WINDOW_UNIVARSAL)
    outer:AddChildWindow(inner)
    mgr:AddModuleWindow(outer)
    for _, p in ipairs({{outer, 'outer'}, {inner, 'inner'}}) do
      for _, ev in ipairs({TL_EVENT_BUTTON_DOWN, TL_EVENT_BUTTON_UP, TL_EVENT_BUTTON_CLICK}) do rec(p[1], ev, p[2]) end
    end
  )");
  // Even this first tap is no click for inner, although it has a click handler: its down bubbled,
  // which made outer the down window. Outer gets its up by bubbling, and that is no click either.
  tap(50, 50);
  EXPECT_EQ(take(), "inner:BUTTON_DOWN,outer:BUTTON_DOWN,inner:BUTTON_UP,outer:BUTTON_UP,");
  frame(0.25f);  // at most 0.3 s later: a double click; no double-click lists, so downs
  tap(50, 50);
  EXPECT_EQ(take(), "inner:BUTTON_DOWN,outer:BUTTON_DOWN,inner:BUTTON_UP,outer:BUTTON_UP,");
  frame(0.1f);  // a third within 0.3 s of the second is again a double click
  // Each window on the path chooses for itself: inner now has a double-click list and gets that
  // event, while outer has none and falls back to a down.
  run("rec(inner, TL_EVENT_BUTTON_DBLCLK, 'inner')");
  tap(50, 50);
  EXPECT_EQ(take(), "inner:BUTTON_DBLCLK,outer:BUTTON_DOWN,inner:BUTTON_UP,outer:BUTTON_UP,");
  // The container kept its double-click flag (its ups were bubbled): its next own tap is an up.
  frame(1);
  // Inner ends at 100, so (300, 300) hits outer alone. A full second has passed and this is no
  // double click, yet the flag left on outer still turns the click into an up. That up uses the
  // flag up, and the tap after it clicks.
  tap(300, 300);
  EXPECT_EQ(take(), "outer:BUTTON_DOWN,outer:BUTTON_UP,");
  frame(1);
  tap(300, 300);
  EXPECT_EQ(take(), "outer:BUTTON_DOWN,outer:BUTTON_CLICK,");
}

// A press moves the focus, and the window that had it hears of the loss; the one that gains it is
// not told. Windows a and b lie apart, so each tap names its target clearly.
TEST_F(Window, FocusMovesOnDownAndTheLosingWindowIsTold) {
  run(R"(
    root = TLWindow:createWindow(box(0, 0, 400, 400), TL_WINDOW_UNIVARSAL)
    a = TLWindow:createWindow(box(0, 0, 100, 100), TL_WINDOW_UNIVARSAL)
    b = TLWindow:createWindow(box(200, 200, 100, 100), TL_WINDOW_UNIVARSAL)
    root:AddChildWindow(a) root:AddChildWindow(b)
    mgr:AddModuleWindow(root)
    rec(a, TL_EVENT_LOST_FOCUS, 'a') rec(b, TL_EVENT_LOST_FOCUS, 'b')
  )");
  tap(50, 50);
  frame(1);
  tap(50, 50);  // the holder pressed again keeps the focus quietly
  frame(1);
  tap(250, 250);
  EXPECT_EQ(take(), "a:LOST_FOCUS,");
  // Double clicks go by time alone: this tap comes 0.1 s after the one on b and counts as one
  // although it lands on a different window.
  frame(0.1f);
  tap(50, 50);  // a double click moves the focus too
  EXPECT_EQ(take(), "b:LOST_FOCUS,");
}

// A window takes its first name from its node, and SetWindowName replaces it. The flat search goes
// by the name a child had when it was added, whereas the deep search compares current names. That
// is why moved, renamed after being added, answers to "before" in the one and to "after" in the
// other.
TEST_F(Window, FindWindowByNameAndPoint) {
  run(R"(
    local n = box(0, 0, 400, 400) n:setInstanceName('root')
    root = TLWindow:createWindow(n)
    local cn = box(0, 0, 100, 100) cn:setInstanceName('child')
    child = TLWindow:createWindow(cn)
    grand = TLWindow:createWindow(box(0, 0, 10, 10)) grand:SetWindowName('grand')
    child:AddChildWindow(grand) root:AddChildWindow(child, true)
    moved = TLWindow:createWindow(box(200, 200, 50, 50)) moved:SetWindowName('before')
    root:AddChildWindow(moved) moved:SetWindowName('after')
    mgr:AddModuleWindow(root)
  )");
  EXPECT_EQ(str("root:GetWindowName()"), "root");
  EXPECT_EQ(str("root:FindWindow('root', false) == root"), "true");
  EXPECT_EQ(str("root:FindWindow('child', false) == child"), "true");
  EXPECT_EQ(str("root:FindWindow('grand', false)"), "nil");
  EXPECT_EQ(str("root:FindWindow('grand', true) == grand"), "true");
  EXPECT_EQ(str("root:FindWindow('after', false)"), "nil");
  EXPECT_EQ(str("root:FindWindow('after', true) == moved"), "true");
  EXPECT_EQ(str("root:FindWindow('before', false) == moved"), "true");
  EXPECT_EQ(str("root:FindWindow(Point(210, 210)) == moved"), "true");
  // Grand also covers (5, 5), yet the search by point stops at the direct child.
  EXPECT_EQ(str("root:FindWindow(Point(5, 5)) == child"), "true");  // direct children only
  EXPECT_EQ(str("root:FindWindow(Point(150, 150))"), "nil");
  EXPECT_EQ(str("root:GetChildWindow():count()"), "2");
  EXPECT_EQ(str("root:GetChildWindow():objectAtIndex(1) == moved"), "true");
  // Removing a renamed child leaves no name behind that could reach it.
  run("root:RemoveChildWindow(moved) moved = nil collectgarbage()");
  // The creation's autorelease still holds the window after the script lets go; draining destroys
  // it, so a name entry left behind would now point at freed memory.
  engine::AutoreleasePool::current()->drain();
  EXPECT_EQ(str("root:FindWindow('before', false)"), "nil");
}

// The child array is emptied in place and not replaced, so a script that fetched it earlier sees
// it go to 0 and fill again.
TEST_F(Window, RemovingAllChildrenEmptiesTheArrayAScriptAlreadyHolds) {
  run(R"(
    root = TLWindow:createWindow(box(0, 0, 400, 400))
    mgr:AddModuleWindow(root)
    kids = root:GetChildWindow()
    for i = 1, 3 do
      local c = TLWindow:createWindow(box(0, 0, 10, 10))
      c:RegisterEvent(TL_EVENT_DESTORY, function() log = log .. 'gone,' end)
      root:AddChildWindow(c)
    end
  )");
  // With the creation's references drained, the root's array is what keeps the children alive.
  // Removing them then destroys them on the spot, and the log can be read right after the call.
  engine::AutoreleasePool::current()->drain();
  run("assert(kids:count() == 3) root:RemoveAllChildWindow()");
  EXPECT_EQ(take(), "gone,gone,gone,");
  EXPECT_EQ(str("kids:count()"), "0");
  EXPECT_EQ(str("root:GetChildWindow() == kids"), "true");
  run("root:AddChildWindow(TLWindow:createWindow(box(0, 0, 10, 10)))");
  EXPECT_EQ(str("kids:count()"), "1");
  // A child whose destroy handler drops the parent: the emptying finishes on a live array.
  run(R"(
    root:RemoveAllChildWindow()
    for i = 1, 2 do
      local c = TLWindow:createWindow(box(0, 0, 10, 10))
      c:RegisterEvent(TL_EVENT_DESTORY, function() log = log .. 'gone,' mgr:RemoveModuleWindow(root) end)
      root:AddChildWindow(c)
    end
  )");
  engine::AutoreleasePool::current()->drain();
  // The first child's handler takes root out of the manager while the removal is still running,
  // and the second child must be destroyed and logged all the same. The call in the second handler
  // then finds root already removed.
  run("root:RemoveAllChildWindow()");
  EXPECT_EQ(take(), "gone,gone,");
  run("root = nil kids = nil collectgarbage()");
}

// The destroy handler still has to be registered when the event is raised, so the release of
// handlers comes after it. The handler count must return to where it began, or a window would leak
// its script handlers.
TEST_F(Window, DestroyRaisesOneEventBeforeTheHandlersAreReleased) {
  int before = handlerCount();
  run(R"(
    doomed = TLWindow:createWindow(box(0, 0, 10, 10))
    rec(doomed, TL_EVENT_BUTTON_DOWN, 'd')
    doomed:RegisterEvent(TL_EVENT_DESTORY, function() log = log .. 'destroy:' .. doomed:GetWindowName() .. ',' end)
    mgr:AddModuleWindow(doomed)
  )");
  EXPECT_EQ(handlerCount(), before + 2);
  run("mgr:RemoveModuleWindow(doomed)");
  EXPECT_EQ(take(), "");  // the creation's autorelease still holds it
  engine::AutoreleasePool::current()->drain();
  // The window still answers calls inside its destroy handler; the name is empty because none was
  // set.
  EXPECT_EQ(take(), "destroy:,");
  EXPECT_EQ(handlerCount(), before);
  // Once the native window is gone the script's object is dead: calling a method on it raises an
  // error, which pcall turns into false.
  EXPECT_EQ(str("pcall(doomed.GetWindowName, doomed)"), "false");
}

TEST_F(Window, ALabelForgetsItsWindowWhenTheWindowGoes) {
  engine::Node* node = engine::Node::create();
  TLWindow* owner = TLWindow::createWindow(node);
  // Holding owner and label by explicit references makes the order certain: the drain drops what
  // creation left, the release of owner destroys it, and the label lives on to be asked for its
  // window.
  owner->retain();
  TLLabelRichTex* label = TLLabelRichTex::create("hi", 18, engine::Size(100, 20), 17, owner);
  ASSERT_NE(label, nullptr);
  label->retain();
  EXPECT_EQ(label->getWindow(), owner);
  engine::AutoreleasePool::current()->drain();
  owner->release();
  EXPECT_EQ(label->getWindow(), nullptr);
  label->release();
}

TEST_F(Window, ScriptOperationsOnPlainAndNodelessWindows) {
  run(R"(
    local n = box(10, 20, 100, 40) n:setAnchorPoint(Point(0.5, 0.5))
    w = TLWindow:createWindow(n, TL_WINDOW_SCROLL)
    bare = TLWindow:createWindow(nil)
  )");
  EXPECT_EQ(str("w:GetIsScroll()"), "true");
  EXPECT_EQ(str("w:GetIsInput()"), "false");
  EXPECT_EQ(str("w:GetIsEnable()"), "true");
  // The rect is in the node's own space around its anchor, so the position (10, 20) plays no part:
  // -0.5 * 100 = -50 and -0.5 * 40 = -20.
  EXPECT_EQ(str("w:GetWindowRect().origin.x .. ',' .. w:GetWindowRect().origin.y .. ',' .. w:GetWindowRect().size.width"),
            "-50,-20,100");
  run("w:SetWindowPos(Point(5, 6))");
  EXPECT_EQ(str("w:GetWindowPos().x + w:GetWindowPos().y"), "11");
  EXPECT_EQ(str("w:GetNode() == w:GetAttachNode() and w:GetNode() == w:GetRootNode()"), "true");
  // A window without a node answers with defaults instead of failing: not visible, position 0, no
  // input text, keyboard closed.
  EXPECT_EQ(str("bare:GetIsVisible()"), "false");
  EXPECT_EQ(str("bare:GetWindowPos().x"), "0");
  EXPECT_EQ(str("bare:GetInputText()"), "nil");
  EXPECT_EQ(str("bare:IsInputOpenIME()"), "false");
  // A window cannot enter its own tree.
  run("c = TLWindow:createWindow(box(0, 0, 1, 1)) assert(w:AddChildWindow(c)) assert(not c:AddChildWindow(w)) assert(not w:AddChildWindow(w))");
}

}  // namespace

namespace {

// Needs neither the stage nor a script state: frames and windows are made directly, and the local
// pool holds what creation autoreleases until the test ends.
TEST(WindowFrame, AClipWindowOnAFrameClipsToTheFrameBoxAndHitTestsIt) {
  engine::AutoreleasePool pool;
  MCFrame* clipped = MCFrame::createWithBox(engine::Rect(-10, -20, 100, 50));
  MCFrame* plain = MCFrame::createWithBox(engine::Rect(-10, -20, 100, 50));
  TLWindow* a = TLWindow::createWindow(clipped, TL_WINDOW_UNIVARSAL | TL_WINDOW_FLAG_CLIP);
  TLWindow* b = TLWindow::createWindow(plain, TL_WINDOW_UNIVARSAL);
  EXPECT_TRUE(clipped->getClipRegion().equals(engine::Rect(-10, -20, 100, 50)));
  EXPECT_TRUE(plain->getClipRegion().equals(engine::Rect()));
  // The frame's box, not its content size, is what the window reports and hit-tests.
  EXPECT_TRUE(a->GetWindowRect().equals(engine::Rect(-10, -20, 100, 50)));
  // At (200, 200) the box covers x from 190 to 290 and y from 180 to 230, so (191, 181) is just
  // inside and (189, 181) just outside. The second frame has not moved, and its own corner (-10,
  // -20) counts as inside.
  clipped->setPosition(200, 200);
  EXPECT_TRUE(a->HitTest(engine::Point(191, 181)));
  EXPECT_FALSE(a->HitTest(engine::Point(189, 181)));
  EXPECT_TRUE(b->HitTest(engine::Point(-10, -20)));
}

}  // namespace
