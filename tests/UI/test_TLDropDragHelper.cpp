// Drags: a start asked every frame until a script allows it, drops taken, refused and cancelled.
#include "WindowTestSupport.h"

#include "UI/TLDropDragHelper.h"

using namespace wintest;

namespace {

class Drag : public Stage {
 protected:
  // src (0..100, draggable), dst (300..500, receiving, with a receiving child at 300..350).
  void board() {
    run(R"(
      src = TLWindow:createWindow(box(0, 0, 100, 100), TL_WINDOW_DRAG_DROP) src:SetWindowName('src')
      dst = TLWindow:createWindow(box(300, 300, 200, 200), TL_WINDOW_UNIVARSAL) dst:SetWindowName('dst')
      inner = TLWindow:createWindow(box(0, 0, 50, 50), TL_WINDOW_DRAG_DROP) inner:SetWindowName('inner')
      dst:AddChildWindow(inner)
      mgr:AddModuleWindow(src) mgr:AddModuleWindow(dst)
      asks = 0
      allow = 4
      src:RegisterEvent(TL_EVENT_DROP_DRAG_START, function(h)
        asks = asks + 1
        if asks < allow then return TL_EVENT_RESULT_DROP_DRAG_START_FAILED end
        h:AppendShow(box(0, 0, 10, 10))
        return TL_EVENT_RESULT_DROP_DRAG_START_SUCCEED
      end)
      for _, p in ipairs({{src, 'src'}, {dst, 'dst'}, {inner, 'inner'}}) do
        rec(p[1], TL_EVENT_DROP_DRAG_CANCEL, p[2])
        p[1]:RegisterEvent(TL_EVENT_DROP_DRAG_RECEIVE, function(h)
          log = log .. p[2] .. ':RECEIVE,'
          return receive
        end)
      end
      receive = TL_EVENT_RESULT_DROP_DRAG_RECEIVE_SUCCEED
    )");
  }
  // Holds src until the start is allowed, then drops at (x, y).
  void dragTo(float x, float y) {
    touch("begin", 50, 50);
    frame(0.25f);  // under the hold time: not asked yet
    EXPECT_EQ(str("asks"), "0");
    for (int i = 0; i < 6; ++i) frame(0.0625f);
    touch("move", x, y);
    touch("end", x, y);
  }
};

TEST_F(Drag, TheStartIsAskedEveryFrameUntilAllowedAndTheVisualFollows) {
  board();
  touch("begin", 50, 50);
  for (int i = 0; i < 4; ++i) frame(0.125f);  // 0.5 s: asked at 0.375 and 0.5
  EXPECT_EQ(str("asks"), "2");
  frame(0.125f);
  frame(0.125f);
  EXPECT_EQ(str("asks"), "4");  // allowed at the fourth; never asked again while it lasts
  frame(0.125f);
  EXPECT_EQ(str("asks"), "4");
  TLDropDragHelper* h = manager->GetDropDragHelper();
  EXPECT_TRUE(h->IsDropDraging());
  EXPECT_EQ(h->GetShowNode()->getParent(), manager);
  EXPECT_EQ(h->GetShowNode()->getChildrenCount(), 1u);
  EXPECT_TRUE(h->GetSourceWindow()->GetIsDragDroping());
  touch("move", 200, 250);
  EXPECT_FLOAT_EQ(h->GetShowNode()->getPositionX(), 200);
  EXPECT_FLOAT_EQ(h->GetShowNode()->getPositionY(), 250);
  touch("end", 400, 450);  // on dst, which does not receive, and off inner
  EXPECT_EQ(take(), "src:DROP_DRAG_CANCEL,");
  EXPECT_FALSE(h->IsDropDraging());
  EXPECT_EQ(h->GetSourceWindow(), nullptr);
  EXPECT_EQ(h->GetShowNode()->getParent(), nullptr);
  EXPECT_EQ(h->GetShowNode()->getChildrenCount(), 0u);
  // The finger is up: however long the source stays the down window, nothing is asked.
  frame(1);
  EXPECT_EQ(str("asks"), "4");
}

TEST_F(Drag, DropsGoToTheReceiverUnderTheFingerAndOnlyAFourTakesThem) {
  board();
  struct Case {
    const char* setup;
    float x, y;
    const char* expect;
  };
  const Case cases[] = {
      {"", 320, 320, "inner:RECEIVE,"},  // nested receiver inside a non-receiving window
      {"receive = nil", 320, 320, "inner:RECEIVE,src:DROP_DRAG_CANCEL,"},
      {"receive = 1", 320, 320, "inner:RECEIVE,src:DROP_DRAG_CANCEL,"},
      {"receive = 4", 50, 50, "src:DROP_DRAG_CANCEL,"},  // on the source: refused unasked
      {"receive = 4", 600, 900, "src:DROP_DRAG_CANCEL,"},  // on nothing
      // A receiving module window takes the drop before its receiving child.
      {"addReceiveFlagToDst()", 320, 320, "dst:RECEIVE,"},
  };
  lua_pushcfunction(L, [](lua_State* s) -> int {
    TLWindowManager::current()->FindModuleWindow("dst")->AddWindowFlag(TL_WINDOW_FLAG_RECEIVE_DROP_DRAG);
    return 0;
  });
  lua_setglobal(L, "addReceiveFlagToDst");
  for (const Case& c : cases) {
    run(std::string(c.setup) + " asks = 0");
    frame(1);
    dragTo(c.x, c.y);
    EXPECT_EQ(take(), c.expect) << c.setup << " at " << c.x << "," << c.y;
    EXPECT_FALSE(manager->GetDropDragHelper()->IsDropDraging());
    EXPECT_FALSE(manager->FindModuleWindow("src")->GetIsDragDroping());
  }
}

TEST_F(Drag, AModalWindowHoldsTheDropAndASourceThatGoesEndsNothingLater) {
  board();
  run("m = TLWindow:createWindow(box(600, 0, 10, 10)) mgr:AddModuleWindow(m)");
  dragTo(250, 250);  // the up went to the modal-free module windows: cancelled
  EXPECT_EQ(take(), "src:DROP_DRAG_CANCEL,");
  frame(1);
  run("asks = 0");
  touch("begin", 50, 50);
  for (int i = 0; i < 8; ++i) frame(0.0625f);
  ASSERT_TRUE(manager->GetDropDragHelper()->IsDropDraging());
  run("mgr:SetModalWindow(m, true)");
  touch("end", 320, 320);
  EXPECT_EQ(take(), "");  // the modal window had the up; the drag goes on
  EXPECT_TRUE(manager->GetDropDragHelper()->IsDropDraging());
  // The source closes mid-drag: the helper forgets it and the next drop cancels quietly.
  run("mgr:SetModalWindow(m, false) mgr:RemoveModuleWindow(src) src = nil");
  frame(0);
  EXPECT_EQ(manager->GetDropDragHelper()->GetSourceWindow(), nullptr);
  frame(1);
  tap(320, 320);
  EXPECT_FALSE(manager->GetDropDragHelper()->IsDropDraging());
  EXPECT_EQ(manager->GetDropDragHelper()->GetShowNode()->getParent(), nullptr);
}

}  // namespace
