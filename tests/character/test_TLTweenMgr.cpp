// Node tweens for scripts: targets over script getters and setters, ids shared by managers,
// end calls per pass, removal and clearing, and the node colour and opacity functions.
#include "UI/TLNodeColor.h"
#include "UI/TLTweenMgr.h"
#include "UI/TLTweenTarget.h"

#include "UI/text/TLLabelRichTex.h"
#include "character/TLModel.h"
#include "dovidiviza/SliAssert.h"
#include "engine/Log.h"
#include "engine/gl/Sprite.h"
#include "tests/character/CharacterFixture.h"

namespace chartest {
namespace {

// Runs tweens on the frame clock against targets whose getter and setter are Lua functions over
// one global, so results are read back from the script side: value, the list of writes, the count
// of destroyed targets and the traced end calls. The fixture resets those globals, captures log
// lines, and holds its managers until it has stopped them. The later tests call the node colour
// and opacity functions directly and repeat the main paths through the Lua bindings.
constexpr int kLinear = 99;  // outside the ease table: linear

// A function-level static, so the log hook can reach the list without capturing the fixture. It
// outlives a test, which is why SetUp empties it.
std::vector<std::string>& logLines() {
  static std::vector<std::string> lines;
  return lines;
}

class TLTweenMgrTest : public CharacterTest {
 protected:
  // The base fixture comes first because run needs its Lua state. The hook is set before the
  // globals are made, so errors from that script are captured too.
  void SetUp() override {
    CharacterTest::SetUp();
    logLines().clear();
    engine::setLogHook([](const char* line) { logLines().push_back(line); });
    run("value = 0 sets = {} destroyed = 0");
  }
  // Managers are stopped and released while the base fixture is still up. The hook is removed so
  // that later log lines do not land in this list.
  void TearDown() override {
    for (TLTweenMgr* m : managers_) {
      m->Stop();
      m->release();
    }
    managers_.clear();
    engine::setLogHook(nullptr);
    CharacterTest::TearDown();
  }
  // The fixture owns the reference taken here and gives it back in TearDown, so a test must not
  // release the manager itself.
  TLTweenMgr* manager(bool start = true) {
    TLTweenMgr* m = TLTweenMgr::create(start);
    m->retain();  // a stopped manager has no other holder past the frame
    managers_.push_back(m);
    return m;
  }
  // A target over the global "value"; every write is recorded in "sets".
  TLTweenTarget* target() {
    return TLTweenTarget::createEx(handler("function(p) return value end"),
                                   handler("function(p, v) value = v sets[#sets + 1] = p .. '=' .. v end"),
                                   handler("function() destroyed = destroyed + 1 end"));
  }
  // Traces id:left, where left is the number of passes still to come: the last pass gives 0.
  int endHandler() { return handler("function(id, left) trace(id .. ':' .. left) end"); }
  std::vector<TLTweenMgr*> managers_;
};

TEST_F(TLTweenMgrTest, IdsAreSharedByAllManagers) {
  TLTweenMgr* a = manager();
  TLTweenMgr* b = manager();
  const int first = a->tweenTo(kLinear, target(), 1, 0, 1, 0, 10, 0, endHandler());
  const int second = b->tweenTo(kLinear, target(), 1, 0, 1, 0, 10, 0, endHandler());
  EXPECT_GT(first, 0);
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(TLTweenMgr::GetNextTweenID(), second + 1);
  a->Clear(false);
  b->Clear(false);
}

TEST_F(TLTweenMgrTest, ATweenWithNothingToAnimateSetsAtOnceAndEndsWithZeros) {
  TLTweenMgr* m = manager();
  const int before = TLTweenMgr::m_sTweenHander;
  // A duration of 0 leaves no time to animate: the setter and the end handler both run inside this
  // call, before any frame, and 0 is returned instead of an id.
  EXPECT_EQ(m->tweenTo(kLinear, target(), 3, 0, 0, 0, 42, 0, endHandler()), 0);
  EXPECT_EQ(eval("return table.concat(sets, ' ')"), "3=42");
  EXPECT_EQ(traces(), "0:0");
  EXPECT_EQ(TLTweenMgr::m_sTweenHander, before + 1);  // the id was used up all the same
  EXPECT_EQ(m->GetTweenCount(), 0u);
  // No target: nothing, and the handler is released.
  EXPECT_EQ(m->tweenTo(kLinear, nullptr, 3, 0, 1, 0, 42, 0, endHandler()), 0);
}

TEST_F(TLTweenMgrTest, RepeatTwoEndsEachPassThenTheEntryGoes) {
  TLTweenMgr* m = manager();
  // Two passes from 0 to 100 of 0.5 s each. The first frame is half way through pass one (50); the
  // second and fourth frames end the passes, with 1 and then 0 left.
  const int id = m->fromTo(kLinear, target(), 1, 0, 0.5f, 0, 0, 100, 2, endHandler());
  ASSERT_GT(id, 0);
  frame(0.25f);
  EXPECT_EQ(eval("return value"), "50");
  frame(0.25f);
  frame(0.25f);
  frame(0.25f);
  const std::string ends = std::to_string(id) + ":1 " + std::to_string(id) + ":0";
  EXPECT_EQ(traces(), ends);
  m->RemoveTween(id);  // ended by itself: nothing more
  EXPECT_EQ(eval("return destroyed"), "0");
  frame(0.25f);
  EXPECT_FALSE(m->HasTween(id));
  frame(0.25f);  // the pool lets the target go
  EXPECT_EQ(eval("return destroyed"), "1");
  EXPECT_EQ(traces(), "");
}

TEST_F(TLTweenMgrTest, RemovingARunningTweenStopsItWithoutAnEndCall) {
  TLTweenMgr* m = manager();
  const int id = m->tweenTo(kLinear, target(), 1, 0, 1, 0, 100, 0, endHandler());
  frame(0.25f);
  EXPECT_EQ(eval("return value"), "25");
  // A quarter of the second has passed, so value must stay at 25 from here on. The id 0, which
  // tweenTo returns when nothing runs, and an unknown id are both accepted and ignored.
  m->RemoveTween(id);
  m->RemoveTween(0);
  m->RemoveTween(id + 1000);
  frame(0.25f);
  frame(0.25f);
  EXPECT_FALSE(m->HasTween(id));
  EXPECT_EQ(eval("return value"), "25");
  EXPECT_EQ(traces(), "");
  EXPECT_EQ(eval("return destroyed"), "1");
}

TEST_F(TLTweenMgrTest, AStoppedManagerFreezesItsTweens) {
  TLTweenMgr* m = manager(false);
  m->tweenTo(kLinear, target(), 1, 0, 1, 0, 100, 0, endHandler());
  frame(0.5f);
  EXPECT_EQ(eval("return value"), "0");
  m->Start();
  // A second Start must not make the manager update twice per frame: the next 0.5 s has to give
  // 50, not 100.
  m->Start();
  frame(0.5f);
  EXPECT_EQ(eval("return value"), "50");
  m->Stop();
  frame(0.5f);
  EXPECT_EQ(eval("return value"), "50");
  m->Clear(false);
  EXPECT_EQ(m->GetTweenCount(), 0u);
  EXPECT_EQ(traces(), "");
}

TEST_F(TLTweenMgrTest, AnEndHandlerMayClearItsManager) {
  TLTweenMgr* m = manager();
  lua_pushlightuserdata(L, m);
  lua_setglobal(L, "mgrptr");
  // The handler clears through the native side: the tween engine is inside its update then.
  static TLTweenMgr* s_mgr;
  s_mgr = m;
  m->tweenTo(kLinear, target(), 1, 0, 0.1f, 0, 1, 0, endHandler());
  m->tweenTo(kLinear, target(), 2, 0, 0.1f, 0, 1, 0, endHandler());
  lua_pushcfunction(L, [](lua_State*) -> int {
    s_mgr->Clear(false);
    return 0;
  });
  lua_setglobal(L, "clearMgr");
  m->tweenTo(kLinear, target(), 3, 0, 0.05f, 0, 1, 0, handler("function() clearMgr() end"));
  // At 0.2 s this frame is past the 0.05 s and both 0.1 s durations, so the clearing happens while
  // the other two tweens are due in the same update. A count of 3 after the next frame means no
  // target was leaked or destroyed twice.
  frame(0.2f);
  frame(0.2f);
  EXPECT_EQ(m->GetTweenCount(), 0u);
  EXPECT_EQ(eval("return destroyed"), "3");
  run("mgrptr = nil clearMgr = nil");
}

TEST_F(TLTweenMgrTest, AFailingGetterGivesZeroAndKeepsTheStack) {
  TLTweenTarget* t = TLTweenTarget::create(handler("function(p) error('boom ' .. p) end"), 0);
  // A marker below the call: a top of 1 afterwards shows that the failing getter left neither its
  // error message nor anything else on the stack.
  lua_pushinteger(L, 7);
  EXPECT_FLOAT_EQ(t->GetProperty(5), 0);
  EXPECT_EQ(lua_gettop(L), 1);
  lua_settop(L, 0);
  ASSERT_FALSE(logLines().empty());
  // rfind with position 0 can match only at the start, so this tests for the prefix.
  EXPECT_EQ(logLines().back().rfind("[LUA ERROR] ", 0), 0u) << logLines().back();
  EXPECT_NE(logLines().back().find("boom 5"), std::string::npos);
  TLTweenTarget* text = TLTweenTarget::create(handler("function() return 'x' end"), 0);
  EXPECT_FLOAT_EQ(text->GetProperty(1), 0);
  TLTweenTarget* none = TLTweenTarget::create(0, 0);
  EXPECT_FLOAT_EQ(none->GetProperty(1), 0);
  // There is no setter to call; the write must simply pass without an error.
  none->SetProperty(1, 2);
}

TEST_F(TLTweenMgrTest, NodeOpacityAndColourByKind) {
  engine::Sprite* s = engine::Sprite::create();
  const struct {
    float alpha;
    int expected;
  } alphas[] = {{300, 44}, {-1, 0}, {255.9f, 255}, {256, 0}, {128, 128}};
  // Negative values are held at 0, fractions are cut off, and values above 255 keep their low 8
  // bits: 300 - 256 = 44, and 256 gives 0.
  for (const auto& a : alphas) {
    setNodeAlpha(s, a.alpha);
    EXPECT_EQ(s->getOpacity(), a.expected) << a.alpha;
    EXPECT_FLOAT_EQ(getNodeAlpha(s), float(a.expected));
  }

  // A plain node hands values down to its children; without children it reads 0 and black.
  engine::Node* plain = engine::Node::create();
  EXPECT_FLOAT_EQ(getNodeAlpha(plain), 0);
  EXPECT_EQ(getNodeColor(plain), engine::Color3B(0, 0, 0));
  engine::Node* inner = engine::Node::create();
  engine::Sprite* leaf = engine::Sprite::create();
  plain->addChild(inner);
  inner->addChild(leaf);
  // The leaf sits two levels down, so the values must pass through the inner plain node, and
  // reading them back must go down the same way.
  setNodeAlpha(plain, 90);
  setNodeColor(plain, engine::Color3B(1, 2, 3));
  EXPECT_EQ(leaf->getOpacity(), 90);
  EXPECT_EQ(leaf->getColor(), engine::Color3B(1, 2, 3));
  EXPECT_FLOAT_EQ(getNodeAlpha(plain), 90);
  EXPECT_EQ(getNodeColor(plain), engine::Color3B(1, 2, 3));

  // A rich-text label takes the opacity itself but passes the colour to its children.
  TLLabelRichTex* label = TLLabelRichTex::create("", 16);
  ASSERT_NE(label, nullptr);
  engine::Sprite* glyph = engine::Sprite::create();
  label->addChild(glyph);
  setNodeColor(label, engine::Color3B(9, 8, 7));
  EXPECT_EQ(glyph->getColor(), engine::Color3B(9, 8, 7));
  // The label's own colour stays white, which shows that only the child was changed.
  EXPECT_EQ(label->getColor(), engine::Color3B(255, 255, 255));
  setNodeAlpha(label, 30);
  EXPECT_EQ(label->getOpacity(), 30);

  // A model forwards both to its sprites.
  TLModel* model = TLModel::createWithName("walker", false, 1.0f);
  ASSERT_NE(model, nullptr);
  setNodeAlpha(model, 60);
  setNodeColor(model, engine::Color3B(4, 5, 6));
  EXPECT_FLOAT_EQ(getNodeAlpha(model), 60);
  EXPECT_EQ(getNodeColor(model), engine::Color3B(4, 5, 6));
  EXPECT_EQ(static_cast<engine::Sprite*>(model->getChildren().back())->getOpacity(), 60);
}

TEST_F(TLTweenMgrTest, ScriptsTweenTheirOwnValues) {
  // Both tweens share one target. The second has duration 0, so it writes 5 and traces "now 00" at
  // once, without stopping the first.
  run("mgr = TLTweenMgr:create(true)"
      " t = TLTweenTarget:create(function(p) return value end, function(p, v) value = v end)"
      " id = mgr:tweenTo(0, t, 1, 0, 1, 0, 10, 0, function(id, left) trace(id .. ':' .. left) end)"
      " now = mgr:tweenTo(0, t, 1, 0, 0, 0, 5, 0, function(a, b) trace('now ' .. a .. b) end)");
  EXPECT_EQ(eval("return now .. ' ' .. value"), "0 5");
  EXPECT_EQ(traces(), "now 00");
  // 5 x 0.25 = 1.25 s takes the first tween past its 1 s, so value ends at 10 in spite of the 5
  // written meanwhile.
  for (int i = 0; i < 5; ++i) frame(0.25f);
  EXPECT_EQ(eval("return value"), "10");
  EXPECT_EQ(traces(), eval("return id") + ":0");
  // The binding rejects nil as an end handler with a script error.
  EXPECT_NE(errorOf("mgr:tweenTo(0, t, 1, 0, 1, 0, 10, 0, nil)").find("error in function"), std::string::npos);
  run("local s = Sprite:create() setNodeAlpha(s, 300) a = getNodeAlpha(s)"
      " setNodeColor(s, Color3B:new(1, 2, 3)) local c = getNodeColor(s) col = c.r .. c.g .. c.b");
  EXPECT_EQ(eval("return a .. ' ' .. col"), "44 123");
  // Dropping the globals leaves the script holding neither the manager nor the target.
  run("mgr:Clear(true) mgr = nil t = nil");
}

}  // namespace
}  // namespace chartest
