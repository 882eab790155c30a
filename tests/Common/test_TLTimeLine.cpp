/*
 * Checks the time-line manager both directly from C++ and through its generated script binding.
 * Handlers are script functions that append a name to a global list, and a test advances the clock
 * by hand with update() and compares that list with the expected order. Direct tests use a manager
 * of their own, while script tests use the shared one, which outlives each test and therefore has
 * to be emptied afterwards. Every test is also a leak check, because the fixture compares the
 * engine's handler count and the script stack before and after it.
 */
#include <gtest/gtest.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Common/TLTimeLineManager.h"
#include "engine/Log.h"
#include "engine/script/LuaEngine.h"

// The time-line binding, generated from bindings/TLTimeLineManager.pkg for this test.
int tolua_timeline_test_open(lua_State* L);

namespace {

// Compared with whole log lines, so it must match the logged text to the letter, spelling
// included.
const char kWarning[] = "Warring execute run over max !!!!!!!!!!!!!!";

// A global because the log hook is a plain function with no context argument to carry a fixture
// pointer.
std::vector<std::string> g_vecLog;
void CaptureLog(const char* line) { g_vecLog.push_back(line); }
int WarningsLogged() {
  int n = 0;
  for (const auto& l : g_vecLog) n += l == kWarning;
  return n;
}

// Gives each test a fresh manager, an empty call list and a handler count to return to. The
// helpers finish with an empty script stack, so a test must not keep values there across a helper
// call; results travel through script globals instead.
class TimeLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = engine::LuaEngine::defaultEngine();
    engine::ScriptEngineManager::shared()->setScriptEngine(engine_);
    L = engine_->getLuaState();
    static bool s_bOpened = false;
    // The flag lasts for the whole process, so the binding is opened for the first test only and
    // later tests find it already there.
    if (!s_bOpened) {
      tolua_timeline_test_open(L);
      s_bOpened = true;
    }
    lua_settop(L, 0);
    run("calls = {} "
        "function rec(name) return function() calls[#calls + 1] = name end end "
        "mgr = TLTimeLineManager:SharedTLTimeLineManager()");
    g_vecLog.clear();
    engine::setLogHook(CaptureLog);
    // Taken after the set-up script and before the test registers anything, so a difference in
    // TearDown comes from the test itself.
    handlersBefore_ = engine_->getHandlerCount();
    mgr = new TLTimeLineManager();
  }
  void TearDown() override {
    // Has to come before the handler count is compared: handlers still pending in this manager are
    // given back when it is destroyed.
    mgr->release();
    // Time lines a test left in the shared manager must not hold handlers into the next test.
    TLTimeLineManager* shared = TLTimeLineManager::SharedTLTimeLineManager();
    const int last = shared->GetNextTimeLineID();  // ids are never reused: consuming one is harmless
    // Without a recorded first id the loop starts at 0. Closing an id that is already gone does
    // nothing, so gaps in the range do no harm.
    for (int id = firstSharedId_ < 0 ? 0 : firstSharedId_; id < last; ++id) shared->CloseTimeLine(id);
    engine::setLogHook(nullptr);
    EXPECT_EQ(engine_->getHandlerCount(), handlersBefore_) << "handler references leaked";
    EXPECT_EQ(lua_gettop(L), 0) << "script stack left unbalanced";
    // Comes after the check so that an unbalanced stack is reported once and not carried on.
    lua_settop(L, 0);
  }

  // A script error marks the test as failed but does not stop it, so later expectations may fail
  // as a consequence.
  void run(const char* code) {
    if (luaL_dostring(L, code) != 0) {
      ADD_FAILURE() << "script failed: " << lua_tostring(L, -1);
    }
    lua_settop(L, 0);
  }
  // Returns an empty string when the script succeeds. The message is copied before the stack is
  // cleared, since the interpreter may free its own text after that.
  std::string errorOf(const char* code) {
    std::string msg;
    if (luaL_dostring(L, code) != 0) msg = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    lua_settop(L, 0);
    return msg;
  }
  // A handler reference for a script function that appends name to the global calls.
  int rec(const char* name) {
    lua_getglobal(L, "rec");
    lua_pushstring(L, name);
    lua_call(L, 1, 1);
    // The reference keeps the function alive once the stack is cleared. It raises the handler
    // count by one until whoever receives it releases it.
    int ref = engine::LuaEngine::registerHandler(L, -1);
    lua_settop(L, 0);
    return ref;
  }
  // The calls recorded so far, comma separated.
  std::string calls() {
    run("result = table.concat(calls, ',')");
    lua_getglobal(L, "result");
    std::string s = lua_tostring(L, -1);
    lua_settop(L, 0);
    // Reading empties the list, so each expectation sees only the calls since the previous one.
    // Recorders look up the global calls when they run, which is why replacing the table works for
    // handlers registered earlier.
    run("calls = {}");
    return s;
  }
  double number(const char* expr) {
    std::string code = std::string("result = ") + expr;
    run(code.c_str());
    lua_getglobal(L, "result");
    // Anything that is not a number, nil and booleans included, reads as 0 here.
    double v = lua_tonumber(L, -1);
    lua_settop(L, 0);
    return v;
  }
  // Ids of the shared manager used by the script tests: created through the script.
  int sharedTimeLine(const char* var) {
    std::string code = std::string(var) + " = mgr:CreateTimeLine()";
    run(code.c_str());
    int id = static_cast<int>(number(var));
    // Ids only grow, so the first one is the lowest that TearDown has to close.
    if (firstSharedId_ < 0) firstSharedId_ = id;
    return id;
  }
  engine::LuaEngine* engine_ = nullptr;
  lua_State* L = nullptr;
  int handlersBefore_ = 0;
  // -1 until sharedTimeLine creates the test's first time line.
  int firstSharedId_ = -1;
  TLTimeLineManager* mgr = nullptr;
};

}  // namespace

TEST_F(TimeLineTest, IdsCountFromZeroAndAreNeverReused) {
  EXPECT_EQ(mgr->CreateTimeLine(), 0);
  EXPECT_EQ(mgr->CreateTimeLine(), 1);
  mgr->CloseTimeLine(1);
  EXPECT_EQ(mgr->CreateTimeLine(), 2);
  // Ids 0 and 2 remain: closing 1 lowered the count without freeing the number for reuse.
  EXPECT_EQ(mgr->GetTimeLineCount(), 2u);
  EXPECT_EQ(TLTimeLineManager::SharedTLTimeLineManager(), TLTimeLineManager::SharedTLTimeLineManager());
  EXPECT_EQ(g_pTLTimeLineManager, TLTimeLineManager::SharedTLTimeLineManager());
}

TEST_F(TimeLineTest, UnknownIdsAreRefusedAndTheirHandlersReleased) {
  const int known = mgr->CreateTimeLine();
  // One id just past the last, one negative and one far out of range.
  const int unknown[] = {known + 1, -1, 12345};
  for (int id : unknown) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(mgr->StartUpTimeLine(id));
    EXPECT_FALSE(mgr->PauseTimeLine(id));
    EXPECT_FALSE(mgr->ContinueTimeLine(id));
    EXPECT_FALSE(mgr->StopTimeLine(id));
    EXPECT_FALSE(mgr->AddTimeEvent(id, 1.0f, rec("a")));
    EXPECT_FALSE(mgr->AddNextTimeEvent(id, 1.0f, rec("b")));
    mgr->SetTimeLineEndFunc(id, rec("c"));
    EXPECT_EQ(mgr->GetCurTime(id), 0.0f);
    mgr->CloseTimeLine(id);
    // The manager owns a handler from the moment it is passed in, even when it refuses the id, so
    // all three must be gone already.
    EXPECT_EQ(engine_->getHandlerCount(), handlersBefore_);
  }
  EXPECT_EQ(mgr->GetTimeLineCount(), 1u);
}

TEST_F(TimeLineTest, StateTransitions) {
  // Used without a manager, so the test holds the only reference and releases it at the end.
  TLTimeLine* line = new TLTimeLine();
  struct Step {
    const char* op;
    bool result;
  } steps[] = {
      {"pause", false}, {"continue", false}, {"stop", false},  // not started
      {"start", true},  {"start", false},    {"pause", true},  {"pause", true},
      {"continue", true}, {"stop", true},    {"stop", true},   {"start", false},
      {"pause", true},  {"continue", true},
  };
  // The steps run on one time line, so their order matters: each result depends on the state left
  // by the steps before it. Pause and continue still return true after the stop, yet the checks
  // below show that they do not revive the line.
  for (const Step& s : steps) {
    const std::string op = s.op;
    bool r = op == "start" ? line->StartUp() : op == "pause" ? line->Pause()
           : op == "continue" ? line->Continue() : line->Stop();
    EXPECT_EQ(r, s.result) << op;
  }
  EXPECT_TRUE(line->IsStopped());
  EXPECT_TRUE(line->IsClosed());
  line->release();
}

TEST_F(TimeLineTest, EventsFireInTimeThenInsertionOrder) {
  const int id = mgr->CreateTimeLine();
  ASSERT_TRUE(mgr->AddTimeEvent(id, 1.0f, rec("late")));
  ASSERT_TRUE(mgr->AddTimeEvent(id, 0.5f, rec("early")));
  ASSERT_TRUE(mgr->AddTimeEvent(id, 0.5f, rec("early2")));
  ASSERT_TRUE(mgr->AddTimeEvent(id, 1.0f, rec("late2")));
  mgr->update(1.0f);
  EXPECT_EQ(calls(), "") << "a time line not started does not run";
  ASSERT_TRUE(mgr->StartUpTimeLine(id));
  // The whole second that passed before the start did not count. The clock now goes 0.25, 0.5,
  // then 2.5, all exact in binary, so the events at 0.5 are met without rounding.
  mgr->update(0.25f);
  EXPECT_EQ(calls(), "");
  mgr->update(0.25f);
  EXPECT_EQ(calls(), "early,early2") << "an event fires at the update that reaches its time";
  // Four handlers were registered and two have fired, which leaves the two for 1.0.
  EXPECT_EQ(engine_->getHandlerCount(), handlersBefore_ + 2) << "handlers are released after their call";
  mgr->update(2.0f);
  EXPECT_EQ(calls(), "late,late2");
  EXPECT_FLOAT_EQ(mgr->GetCurTime(id), 2.5f);
}

TEST_F(TimeLineTest, EmptyScheduleStopsAndTheManagerDropsTheTimeLine) {
  const int id = mgr->CreateTimeLine();
  mgr->SetTimeLineEndFunc(id, rec("end"));
  mgr->StartUpTimeLine(id);
  // Closing takes two updates: this one finds no events, stops the line and calls the end handler,
  // and the next one removes it from the manager.
  mgr->update(0.1f);
  EXPECT_EQ(calls(), "end");
  ASSERT_NE(mgr->GetTimeLine(id), nullptr);
  EXPECT_TRUE(mgr->GetTimeLine(id)->IsClosed());
  EXPECT_FALSE(mgr->StartUpTimeLine(id)) << "a stopped time line cannot start again";
  mgr->update(0.1f);
  EXPECT_EQ(mgr->GetTimeLine(id), nullptr);
  EXPECT_EQ(calls(), "") << "the end handler fired once";
  EXPECT_EQ(engine_->getHandlerCount(), handlersBefore_) << "destroying released the end handler";
}

TEST_F(TimeLineTest, EventTimesRelativeToTheClock) {
  const int id = mgr->CreateTimeLine();
  // Without a pending event the line would stop at its first update and the cases below would meet
  // a closed line.
  mgr->AddTimeEvent(id, 10.0f, rec("keep-alive"));
  mgr->StartUpTimeLine(id);
  mgr->update(0.5f);
  // The clock stands at 0.5. AddTimeEvent takes an absolute time, so 0.4 is past and 0.5 is just
  // accepted; AddNextTimeEvent takes a delay, so 0 means 0.5 and -0.1 would lie in the past.
  struct Case {
    bool next;
    float time;
    bool accepted;
  } cases[] = {
      {false, 0.4f, false},
      {false, std::numeric_limits<float>::quiet_NaN(), false},
      {true, -0.1f, false},
      {true, std::numeric_limits<float>::quiet_NaN(), false},
      {false, 0.5f, true},  // the current time: fires at the next update
      {true, 0.0f, true},
  };
  for (const Case& c : cases) {
    const int h = rec(c.accepted ? "now" : "refused");
    EXPECT_EQ(c.next ? mgr->AddNextTimeEvent(id, c.time, h) : mgr->AddTimeEvent(id, c.time, h), c.accepted)
        << c.next << " " << c.time;
  }
  // The three are the keep-alive event and the two accepted cases.
  EXPECT_EQ(engine_->getHandlerCount(), handlersBefore_ + 3) << "refused handlers are released";
  EXPECT_EQ(calls(), "");
  // A zero step is enough, since both events are due at the time the clock already shows.
  mgr->update(0.0f);
  EXPECT_EQ(calls(), "now,now");
}

// With 250 events due at once, the first update calls 200 and warns, the second calls the
// remaining 50, and the third finds nothing left and stops the line. With 199 the limit is not
// reached, so nothing is logged.
TEST_F(TimeLineTest, AtMost200HandlersPerUpdate) {
  struct Case {
    int events;
    std::vector<int> firedPerUpdate;
    int warnings;
  } cases[] = {
      {250, {200, 50, 0}, 1},
      {200, {200, 0}, 1},  // taking the 200th warns even when nothing more was due
      {199, {199, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.events);
    g_vecLog.clear();
    run("count = 0");
    const int id = mgr->CreateTimeLine();
    mgr->SetTimeLineEndFunc(id, rec("end"));
    run("counter = function() count = count + 1 end");
    for (int i = 0; i < c.events; ++i) {
      lua_getglobal(L, "counter");
      // Each event needs a reference of its own to the same function, because a handler is
      // released after its call.
      mgr->AddTimeEvent(id, 0.1f, engine::LuaEngine::registerHandler(L, -1));
      lua_settop(L, 0);
    }
    mgr->StartUpTimeLine(id);
    // Stops short of the events at 0.1; the next step brings the clock to 0.15 and makes all of
    // them due together.
    mgr->update(0.05f);
    EXPECT_EQ(number("count"), 0);
    for (size_t u = 0; u < c.firedPerUpdate.size(); ++u) {
      run("count = 0");
      mgr->update(0.1f);
      EXPECT_EQ(number("count"), c.firedPerUpdate[u]) << "update " << u;
    }
    EXPECT_EQ(calls(), "end") << "the update after the last handler stops the time line";
    EXPECT_EQ(WarningsLogged(), c.warnings);
    mgr->CloseTimeLine(id);
  }
}

TEST_F(TimeLineTest, PausedTimeLineKeepsItsTime) {
  const int id = mgr->CreateTimeLine();
  mgr->AddTimeEvent(id, 0.3f, rec("a"));
  mgr->StartUpTimeLine(id);
  mgr->update(0.2f);
  EXPECT_TRUE(mgr->PauseTimeLine(id));
  // Five seconds of updates leave the clock at 0.2, so after continuing another 0.1 is enough to
  // reach the event at 0.3.
  for (int i = 0; i < 5; ++i) mgr->update(1.0f);
  EXPECT_FLOAT_EQ(mgr->GetCurTime(id), 0.2f);
  EXPECT_EQ(calls(), "");
  EXPECT_TRUE(mgr->ContinueTimeLine(id));
  mgr->update(0.1f);
  EXPECT_EQ(calls(), "a");
}

TEST_F(TimeLineTest, StopCallsTheEndHandlerEveryTimeCloseNever) {
  const int a = mgr->CreateTimeLine();
  const int b = mgr->CreateTimeLine();
  mgr->SetTimeLineEndFunc(a, rec("old"));
  mgr->SetTimeLineEndFunc(a, rec("endA"));  // replaces and releases the first
  EXPECT_EQ(engine_->getHandlerCount(), handlersBefore_ + 1);
  mgr->SetTimeLineEndFunc(b, rec("endB"));
  mgr->AddTimeEvent(b, 5.0f, rec("pending"));
  mgr->StartUpTimeLine(a);
  mgr->StartUpTimeLine(b);
  // Each explicit stop calls the end handler, even on a line that is already stopped.
  EXPECT_TRUE(mgr->StopTimeLine(a));
  EXPECT_TRUE(mgr->StopTimeLine(a));
  EXPECT_EQ(calls(), "endA,endA");
  mgr->CloseTimeLine(b);
  EXPECT_EQ(calls(), "");
  EXPECT_EQ(mgr->GetTimeLine(b), nullptr);
  // The one left is a's end handler: a is stopped but stays in the manager until the next update
  // removes it.
  EXPECT_EQ(engine_->getHandlerCount(), handlersBefore_ + 1) << "closing released the end and pending handlers";
  mgr->update(0.0f);
  EXPECT_EQ(mgr->GetTimeLineCount(), 0u);
}

// The script-visible manager, driven through the generated binding: handlers that reshape
// the schedule while an update runs.

TEST_F(TimeLineTest, ScriptHandlersAddEventsDuringAnUpdate) {
  const int id = sharedTimeLine("tl");
  run("mgr:AddTimeEvent(tl, 0.5, function() "
      "  calls[#calls + 1] = 'first' "
      "  calls[#calls + 1] = tostring(mgr:AddTimeEvent(tl, 0.2, rec('past'))) "
      "  calls[#calls + 1] = tostring(mgr:AddNextTimeEvent(tl, 0, rec('now'))) "
      "  calls[#calls + 1] = tostring(mgr:AddNextTimeEvent(tl, 1, rec('later'))) "
      "end) "
      "mgr:AddTimeEvent(tl, 0.5, rec('second')) "
      "mgr:StartUpTimeLine(tl)");
  TLTimeLineManager* shared = TLTimeLineManager::SharedTLTimeLineManager();
  // The clock is already at 0.6 when the handlers run. An absolute 0.2 is therefore refused, a
  // delay of 0 lands on 0.6 and a delay of 1 on 1.6, which the next two updates reach in turn.
  shared->update(0.6f);
  EXPECT_EQ(calls(), "first,false,true,true,second") << "added events wait for the next update";
  shared->update(0.0f);
  EXPECT_EQ(calls(), "now");
  shared->update(1.0f);
  EXPECT_EQ(calls(), "later");
  EXPECT_NEAR(number("mgr:GetCurTime(tl)"), 1.6, 1e-6);
  EXPECT_FLOAT_EQ(TLTimeLineManager::SharedTLTimeLineManager()->GetCurTime(id), 1.6f);
}

TEST_F(TimeLineTest, ScriptHandlersStopPauseAndCloseTimeLines) {
  // The creation order matters: the manager walks its lines by id, so a runs before b, c and d.
  sharedTimeLine("a");
  sharedTimeLine("b");
  sharedTimeLine("c");
  sharedTimeLine("d");
  // a's first handler stops a (its second handler, already due, still runs), pauses b and
  // closes c, which comes later in the walk: c fires nothing more.
  run("mgr:SetTimeLineEndFunc(a, rec('endA')) "
      "mgr:AddTimeEvent(a, 0.1, function() "
      "  calls[#calls + 1] = 'a1' "
      "  mgr:StopTimeLine(a) mgr:PauseTimeLine(b) mgr:CloseTimeLine(c) "
      "end) "
      "mgr:AddTimeEvent(a, 0.1, rec('a2')) "
      "mgr:AddTimeEvent(a, 0.3, rec('a3')) "
      "mgr:AddTimeEvent(b, 0.1, rec('b1')) "
      "mgr:AddTimeEvent(b, 0.2, rec('b2')) "
      "mgr:AddTimeEvent(c, 0.1, rec('c1')) "
      "mgr:SetTimeLineEndFunc(c, rec('endC')) "
      // d closes itself from its own handler; its other due handler still runs.
      "mgr:AddTimeEvent(d, 0.1, function() calls[#calls + 1] = 'd1' mgr:CloseTimeLine(d) end) "
      "mgr:AddTimeEvent(d, 0.1, rec('d2')) "
      "mgr:AddTimeEvent(d, 0.5, rec('d3')) "
      "for _, t in ipairs({a, b, c, d}) do mgr:StartUpTimeLine(t) end");
  TLTimeLineManager* shared = TLTimeLineManager::SharedTLTimeLineManager();
  // Passes a's events at 0.1 but not a3 at 0.3, which is lost when a is stopped. b is paused
  // before the walk reaches it and misses even this step.
  shared->update(0.2f);
  EXPECT_EQ(calls(), "a1,endA,a2,d1,d2") << "b was paused and c closed before their turn";
  EXPECT_EQ(shared->GetTimeLine(static_cast<int>(number("c"))), nullptr);
  EXPECT_EQ(shared->GetTimeLine(static_cast<int>(number("d"))), nullptr) << "closed from its own handler";
  shared->update(0.2f);
  EXPECT_EQ(calls(), "") << "a is stopped, b paused";
  EXPECT_EQ(shared->GetTimeLine(static_cast<int>(number("a"))), nullptr) << "a is destroyed";
  EXPECT_EQ(number("mgr:GetCurTime(b)"), 0) << "paused before its turn: not advanced";
  // b continues from 0, not from the time the others reached, so two steps of 0.1 bring b1 and
  // then b2.
  run("mgr:ContinueTimeLine(b)");
  shared->update(0.1f);
  EXPECT_EQ(calls(), "b1");
  shared->update(0.1f);
  EXPECT_EQ(calls(), "b2");
  shared->update(0.1f);  // empty schedule: stops
  shared->update(0.1f);
  EXPECT_EQ(shared->GetTimeLine(static_cast<int>(number("b"))), nullptr);
}

TEST_F(TimeLineTest, TimeLinesCreatedByHandlersAdvanceInTheSamePass) {
  sharedTimeLine("a");
  // The new line gets the full step of 0.5 in the update that created it, while the event at 1
  // keeps a alive for the second update.
  run("mgr:AddTimeEvent(a, 0, function() "
      "  n = mgr:CreateTimeLine() "
      "  mgr:AddTimeEvent(n, 0, rec('new')) mgr:StartUpTimeLine(n) "
      "end) "
      "mgr:AddTimeEvent(a, 1, rec('keep')) "
      "mgr:StartUpTimeLine(a)");
  TLTimeLineManager* shared = TLTimeLineManager::SharedTLTimeLineManager();
  shared->update(0.5f);
  EXPECT_EQ(calls(), "new") << "the walk in id order reaches the new, higher id";
  EXPECT_FLOAT_EQ(static_cast<float>(number("mgr:GetCurTime(n)")), 0.5f);
  shared->update(0.5f);
  EXPECT_EQ(calls(), "keep");
}

TEST_F(TimeLineTest, NegativeOrNaNFrameTimesCountAsZero) {
  // The pointer is borrowed from the manager, so the test does not release it.
  TLTimeLine* line = mgr->GetTimeLine(mgr->CreateTimeLine());
  line->AddTimeEvent(0.5f, rec("due"));
  line->StartUp();
  const float bad[] = {-1.0f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()};
  for (float dt : bad) {
    mgr->update(dt);
    EXPECT_EQ(line->GetCurTime(), 0.0f) << "dt " << dt;
  }
  mgr->update(0.25f);
  // Calling the line directly shows that it ignores negative steps by itself as well. The clock
  // stays at 0.25, and one more 0.25 reaches the event at 0.5.
  line->update(-0.25f);
  EXPECT_EQ(line->GetCurTime(), 0.25f);
  mgr->update(0.25f);
  EXPECT_EQ(calls(), "due");
}

TEST_F(TimeLineTest, EndHandlersStoppingOrClosingTheirOwnTimeLine) {
  sharedTimeLine("a");
  sharedTimeLine("b");
  run("mgr:SetTimeLineEndFunc(a, function() calls[#calls + 1] = 'endA' mgr:StopTimeLine(a) end) "
      "mgr:SetTimeLineEndFunc(b, function() calls[#calls + 1] = 'endB' mgr:CloseTimeLine(b) end) "
      "mgr:StartUpTimeLine(a) mgr:StartUpTimeLine(b)");
  // The stop runs the end handler, whose own stop is nested inside it. A single endA shows that
  // the nested one did not call the handler again.
  run("local r = mgr:StopTimeLine(a) calls[#calls + 1] = tostring(r)");
  EXPECT_EQ(calls(), "endA,true") << "a stop from the end handler does not call it again";
  // Once the handler has returned, a further stop calls it again, so the guard covers only the
  // nested case.
  run("mgr:StopTimeLine(a)");
  EXPECT_EQ(calls(), "endA");
  TLTimeLineManager* shared = TLTimeLineManager::SharedTLTimeLineManager();
  shared->update(0.1f);  // b's schedule is empty: it stops, and its end handler closes it
  EXPECT_EQ(calls(), "endB");
  EXPECT_EQ(shared->GetTimeLine(static_cast<int>(number("b"))), nullptr);
}

TEST_F(TimeLineTest, ScriptArgumentsAreChecked) {
  sharedTimeLine("a");
  struct Case {
    const char* code;
    const char* function;
  } cases[] = {
      {"mgr:AddTimeEvent(a, 1, nil)", "AddTimeEvent"},
      {"mgr:AddTimeEvent(a, 1, 5)", "AddTimeEvent"},
      {"mgr:AddNextTimeEvent(a, 1)", "AddNextTimeEvent"},
      {"mgr:SetTimeLineEndFunc(a, 'x')", "SetTimeLineEndFunc"},
      {"mgr:StartUpTimeLine(a, 1)", "StartUpTimeLine"},
      {"TLTimeLineManager:SharedTLTimeLineManager(1)", "SharedTLTimeLineManager"},
  };
  for (const Case& c : cases) {
    const std::string err = errorOf(c.code);
    EXPECT_NE(err.find(c.function), std::string::npos) << c.code << ": " << err;
  }
  EXPECT_EQ(number("mgr:GetCurTime(a)"), 0);
  // The start with a surplus argument failed before it reached the time line, so the first proper
  // start succeeds and only the second is refused.
  run("ok = mgr:StartUpTimeLine(a) and not mgr:StartUpTimeLine(a)");
  // A boolean would read as 0, so the expression turns it into 1 or 0 first.
  EXPECT_EQ(number("ok and 1 or 0"), 1);
}
