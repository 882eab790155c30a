// The scheduler: order of work within a frame, intervals, changes made from callbacks and
// script entries.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/Object.h"
#include "engine/Scheduler.h"
#include "engine/script/LuaEngine.h"

using namespace engine;

namespace {
using Names = std::vector<std::string>;

struct Targets {
  int t[8];
  void* operator[](int i) { return &t[i]; }
};
}  // namespace

TEST(Scheduler, UpdatesRunByPriorityThenKeyedCallbacksInOrderOfScheduling) {
  Scheduler s;
  Targets t;
  Names log;
  auto rec = [&](std::string name) { return [&log, name](float) { log.push_back(name); }; };
  s.schedule(t[0], "k1", rec("keyed first"), 0);
  s.scheduleUpdate(t[1], 5, rec("p5"));
  s.scheduleUpdate(t[2], -3, rec("p-3"));
  s.scheduleUpdate(t[3], 0, rec("p0 first"));
  s.scheduleUpdate(t[4], 0, rec("p0 second"));
  s.schedule(t[5], "k2", rec("keyed second"), 0);
  struct Ticker : Object {
    Names* log;
    void update(float) override { log->push_back("object p1"); }
  } ticker;
  ticker.log = &log;
  s.scheduleUpdateForTarget(&ticker, 1, false);
  s.scheduleUpdate(t[6], Scheduler::kPrioritySystem, rec("system"));
  s.update(0.1f);
  EXPECT_EQ(log, (Names{"system", "p-3", "p0 first", "p0 second", "object p1", "p5", "keyed first", "keyed second"}));

  // Paused targets are skipped until resumed; scheduling again replaces the priority.
  log.clear();
  s.unscheduleUpdate(&ticker);
  s.pauseTarget(t[2]);
  s.scheduleUpdate(t[1], -10, rec("p-10"));
  s.update(0.1f);
  EXPECT_EQ(log, (Names{"system", "p-10", "p0 first", "p0 second", "keyed first", "keyed second"}));
  log.clear();
  s.resumeTarget(t[2]);
  s.unscheduleAllForTarget(t[0]);
  s.update(0.1f);
  EXPECT_EQ(log, (Names{"system", "p-10", "p-3", "p0 first", "p0 second", "keyed second"}));
}

TEST(Scheduler, IntervalCallbacksGetTheTimeSinceTheirLastCall) {
  Scheduler s;
  Targets t;
  std::vector<float> every, half, once;
  s.schedule(t[0], "every", [&](float dt) { every.push_back(dt); }, 0);
  s.schedule(t[0], "half", [&](float dt) { half.push_back(dt); }, 0.5f);
  s.scheduleOnce(t[0], "once", [&](float dt) { once.push_back(dt); }, 0.3f);
  for (float dt : {0.2f, 0.2f, 0.2f, 0.5f, 0.1f, 0.0f, 0.45f}) s.update(dt);
  ASSERT_EQ(every.size(), 7u);
  EXPECT_FLOAT_EQ(every[3], 0.5f);
  ASSERT_EQ(half.size(), 3u);
  EXPECT_NEAR(half[0], 0.6f, 1e-5f);
  EXPECT_NEAR(half[1], 0.5f, 1e-5f);
  EXPECT_NEAR(half[2], 0.55f, 1e-5f);
  ASSERT_EQ(once.size(), 1u);
  EXPECT_NEAR(once[0], 0.4f, 1e-5f);
  EXPECT_FALSE(s.isScheduled(t[0], "once"));
  EXPECT_TRUE(s.isScheduled(t[0], "half"));
  // Time scale stretches every frame.
  s.setTimeScale(2);
  every.clear();
  s.update(0.25f);
  EXPECT_FLOAT_EQ(every[0], 0.5f);
}

TEST(Scheduler, ChangesFromInsideCallbacksTakeEffectSafely) {
  Scheduler s;
  Targets t;
  Names log;
  // A unschedules B (later in the frame) and itself, and schedules C and a keyed callback.
  s.scheduleUpdate(t[0], 0, [&](float) {
    log.push_back("A");
    s.unscheduleUpdate(t[1]);
    s.unscheduleUpdate(t[0]);
    s.scheduleUpdate(t[2], -100, [&](float) { log.push_back("C"); });
    s.schedule(t[3], "late", [&](float) { log.push_back("late"); }, 0);
  });
  s.scheduleUpdate(t[1], 1, [&](float) { log.push_back("B"); });
  // A keyed callback that removes its own target's other keys and reschedules itself.
  s.schedule(t[4], "self", [&](float) {
    log.push_back("self");
    s.unschedule(t[4], "other");
    s.unschedule(t[4], "self");
    s.schedule(t[4], "self", [&](float) { log.push_back("self again"); }, 0);
  }, 0);
  s.schedule(t[4], "other", [&](float) { log.push_back("other"); }, 0);
  s.update(0.1f);
  EXPECT_EQ(log, (Names{"A", "self"}));
  log.clear();
  s.update(0.1f);
  EXPECT_EQ(log, (Names{"C", "late", "self again"}));
  // Clearing everything from a callback.
  s.scheduleUpdate(t[5], 0, [&](float) { s.unscheduleAll(true); log.push_back("clear"); });
  log.clear();
  s.update(0.1f);
  s.update(0.1f);
  EXPECT_EQ(log, (Names{"C", "clear"}));
}

TEST(Scheduler, ScriptEntriesCallTheirHandlerAndReleaseIt) {
  LuaEngine* engine = LuaEngine::defaultEngine();
  ScriptEngineManager::shared()->setScriptEngine(engine);
  lua_State* L = engine->getLuaState();
  ASSERT_EQ(engine->executeString("ticks = {} function tick(dt) ticks[#ticks + 1] = dt end"), 0);
  int before = engine->getHandlerCount();
  lua_getglobal(L, "tick");
  int handler = LuaEngine::registerHandler(L, -1);
  lua_pop(L, 1);
  lua_getglobal(L, "tick");
  int stopped = LuaEngine::registerHandler(L, -1);
  lua_pop(L, 1);
  ASSERT_GT(handler, 0);
  Scheduler s;
  unsigned int id = s.scheduleScriptFunc(handler, 0.5f, false);
  unsigned int paused = s.scheduleScriptFunc(stopped, 0, true);
  EXPECT_NE(id, paused);
  for (float dt : {0.3f, 0.3f, 0.1f, 0.4f}) s.update(dt);
  EXPECT_EQ(lua_gettop(L), 0);
  ASSERT_EQ(engine->executeString("assert(#ticks == 2, #ticks)"
                                  "assert(math.abs(ticks[1] - 0.6) < 1e-5 and math.abs(ticks[2] - 0.5) < 1e-5)"),
            0);
  EXPECT_EQ(engine->getHandlerCount(), before + 2);
  s.unscheduleScriptEntry(id);
  EXPECT_FALSE(s.hasScriptEntry(id));
  EXPECT_EQ(engine->getHandlerCount(), before + 1);
  s.unscheduleScriptEntry(id);  // twice is harmless
  EXPECT_EQ(engine->getHandlerCount(), before + 1);
  s.update(1.0f);
  ASSERT_EQ(engine->executeString("assert(#ticks == 2)"), 0);

  // An entry that unschedules itself from its own call, and entries left at destruction.
  {
    Scheduler inner;
    ASSERT_EQ(engine->executeString("calls = 0 function selfStop(dt) calls = calls + 1 unscheduleMe() end"), 0);
    static Scheduler* current;
    static unsigned int selfId;
    current = &inner;
    lua_pushcfunction(L, [](lua_State*) -> int {
      current->unscheduleScriptEntry(selfId);
      return 0;
    });
    lua_setglobal(L, "unscheduleMe");
    lua_getglobal(L, "selfStop");
    int h = LuaEngine::registerHandler(L, -1);
    lua_pop(L, 1);
    selfId = inner.scheduleScriptFunc(h, 0, false);
    inner.update(0.1f);
    inner.update(0.1f);
    ASSERT_EQ(engine->executeString("assert(calls == 1, calls)"), 0);
  }
  s.unscheduleAll();
  EXPECT_EQ(engine->getHandlerCount(), before);
}

namespace {
// An object whose destruction and updates are visible to the test.
struct Counted : Object {
  bool* deleted;
  int updates = 0;
  std::function<void(Counted*)> onUpdate;
  explicit Counted(bool* d) : deleted(d) { *deleted = false; }
  ~Counted() override { *deleted = true; }
  void update(float) override {
    ++updates;
    if (onUpdate) onUpdate(this);
  }
};
}  // namespace

TEST(Scheduler, AScheduledObjectIsHeldUntilUnscheduled) {
  Scheduler s;
  bool deleted = false;
  Counted* obj = new Counted(&deleted);
  s.scheduleUpdateForTarget(obj, 0);
  s.scheduleUpdateForTarget(obj, 3);  // a new priority replaces the entry, not the reference
  s.scheduleUpdateForTarget(obj, 3);
  EXPECT_EQ(obj->retainCount(), 2u);
  obj->release();  // the creator lets go: the scheduler now holds it
  ASSERT_FALSE(deleted);
  s.update(0.1f);
  s.update(0.1f);
  EXPECT_EQ(obj->updates, 2);
  s.unscheduleUpdate(obj);
  EXPECT_TRUE(deleted);

  // Every way of unscheduling gives the reference back.
  for (int how = 0; how < 2; ++how) {
    obj = new Counted(&deleted);
    s.scheduleUpdateForTarget(obj, 0);
    obj->release();
    if (how == 0) s.unscheduleAllForTarget(obj);
    else s.unscheduleAll();
    EXPECT_TRUE(deleted) << how;
  }

  // The scheduler's own end releases what it still holds.
  {
    Scheduler local;
    obj = new Counted(&deleted);
    local.scheduleUpdateForTarget(obj, 0);
    obj->release();
  }
  EXPECT_TRUE(deleted);
}

TEST(Scheduler, AnObjectUnschedulingItselfLivesThroughItsUpdate) {
  Scheduler s;
  bool selfDeleted = false, otherDeleted = false;
  Counted* self = new Counted(&selfDeleted);
  Counted* other = new Counted(&otherDeleted);
  int seenAfter = -1;
  // Self drops itself and the later object; both must stay valid for the rest of the frame.
  self->onUpdate = [&](Counted* me) {
    s.unscheduleUpdate(me);
    s.unscheduleUpdate(other);
    seenAfter = me->updates;  // reads a member after its last reference went
  };
  s.scheduleUpdateForTarget(self, 0);
  s.scheduleUpdateForTarget(other, 1);
  self->release();
  other->release();
  s.update(0.1f);
  EXPECT_EQ(seenAfter, 1);
  EXPECT_TRUE(selfDeleted);
  EXPECT_TRUE(otherDeleted);
}
