/*
 * Runs timed work from three lists: sorted per-frame updates, keyed timers and script entries.
 * update() walks them in that order and raises m_nUpdating meanwhile. Removing something during
 * the walk only marks its entry dead, because the walk still holds pointers to it; purge() deletes
 * dead entries once the counter is back at zero, or straight away when no update is running.
 * Lookups skip dead entries, so a target or key can be scheduled again in the frame that removed
 * it.
 */
#include "engine/Scheduler.h"

#include <algorithm>

#include "engine/Object.h"
#include "engine/script/LuaEngine.h"

namespace engine {

Scheduler::Scheduler() = default;

Scheduler::~Scheduler() {
  // The list is emptied before any release, so an owner whose destructor unschedules itself finds
  // no entry here and cannot free one twice.
  std::vector<UpdateEntry*> updates;
  updates.swap(m_vecUpdates);
  for (UpdateEntry* e : updates) {
    if (e->owner) e->owner->release();
    delete e;
  }
  for (Timer* t : m_vecTimers) delete t;
  for (ScriptEntry* s : m_vecScripts) {
    if (!s->dead) releaseHandler(s->handler);
    delete s;
  }
}

void Scheduler::releaseHandler(int handler) {
  if (handler == 0) return;
  if (LuaEngine* engine = ScriptEngineManager::shared()->getScriptEngine()) engine->removeScriptHandler(handler);
}

Scheduler::UpdateEntry* Scheduler::findUpdate(void* target) {
  for (UpdateEntry* e : m_vecUpdates)
    if (e->target == target && !e->dead) return e;
  return nullptr;
}

const Scheduler::UpdateEntry* Scheduler::findUpdate(void* target) const {
  return const_cast<Scheduler*>(this)->findUpdate(target);
}

Scheduler::Timer* Scheduler::findTimer(void* target, const std::string& key) {
  for (Timer* t : m_vecTimers)
    if (t->target == target && !t->dead && t->key == key) return t;
  return nullptr;
}

const Scheduler::Timer* Scheduler::findTimer(void* target, const std::string& key) const {
  return const_cast<Scheduler*>(this)->findTimer(target, key);
}

void Scheduler::scheduleUpdate(void* target, int priority, std::function<void(float)> callback, bool paused) {
  if (!target || !callback) return;
  addUpdate(target, nullptr, priority, std::move(callback), paused);
}

// Keeps one live entry per target. With an equal priority the entry is changed in place and holds
// its position; with another priority it is marked dead and a new one is sorted in. A null owner
// means no reference is held.
void Scheduler::addUpdate(void* target, Object* owner, int priority, std::function<void(float)> callback,
                          bool paused) {
  // Retain first: the old entry's reference may be the last one.
  safeRetain(owner);
  if (UpdateEntry* old = findUpdate(target)) {
    if (old->priority == priority) {
      old->callback = std::move(callback);
      old->paused = paused;
      // After the swap, owner holds the old entry's object, whose reference is then dropped. For
      // the same object a count of 2 goes to 3 at the top and back to 2 here.
      std::swap(old->owner, owner);
      safeRelease(owner);
      return;
    }
    old->dead = true;
    m_bNeedsPurge = true;
    if (old->owner == owner && owner) {  // one reference per scheduled object
      // The new entry uses the reference taken at the top, so the old one is given back now;
      // clearing old->owner keeps purge() from releasing it a second time.
      old->owner = nullptr;
      owner->release();
    }
  }
  UpdateEntry* e = new UpdateEntry{target, owner, priority, std::move(callback), paused, false, m_uSeq++};
  // Entries added during a frame are new: they run from the next frame, wherever they sort.
  auto pos = std::upper_bound(m_vecUpdates.begin(), m_vecUpdates.end(), e, [](const UpdateEntry* a, const UpdateEntry* b) {
    return a->priority != b->priority ? a->priority < b->priority : a->seq < b->seq;
  });
  // Among priorities -1, 0, 0, 5 a new 0 lands at index 3: it has the highest seq so far, so it
  // follows its equals.
  m_vecUpdates.insert(pos, e);
}

void Scheduler::scheduleUpdateForTarget(Object* target, int priority, bool paused) {
  if (!target) return;
  // The lambda keeps a bare pointer; the owner reference is what keeps it valid while the entry is
  // scheduled.
  addUpdate(target, target, priority, [target](float dt) { target->update(dt); }, paused);
}

void Scheduler::unscheduleUpdate(void* target) {
  if (UpdateEntry* e = findUpdate(target)) {
    e->dead = true;
    m_bNeedsPurge = true;
    // Outside an update this releases the owner at once, which can destroy the target, so a caller
    // without a reference of its own must not touch it afterwards.
    if (m_nUpdating == 0) purge();
  }
}

bool Scheduler::isUpdateScheduled(void* target) const { return findUpdate(target) != nullptr; }

void Scheduler::schedule(void* target, const std::string& key, std::function<void(float)> callback,
                         float interval, bool paused) {
  if (!target || !callback) return;
  if (interval < 0) interval = 0;
  // An existing timer keeps its elapsed time and paused state; the paused argument counts for new
  // timers only. With 0.4 s elapsed, a new interval of 0.5 fires after 0.1 s more.
  if (Timer* t = findTimer(target, key)) {
    t->callback = std::move(callback);
    t->interval = interval;
    t->once = false;
    return;
  }
  m_vecTimers.push_back(new Timer{target, key, std::move(callback), interval, 0.0f, false, paused, false});
}

void Scheduler::scheduleOnce(void* target, const std::string& key, std::function<void(float)> callback,
                             float delay, bool paused) {
  schedule(target, key, std::move(callback), delay, paused);
  if (Timer* t = findTimer(target, key)) t->once = true;
}

void Scheduler::unschedule(void* target, const std::string& key) {
  if (Timer* t = findTimer(target, key)) {
    t->dead = true;
    m_bNeedsPurge = true;
    if (m_nUpdating == 0) purge();
  }
}

bool Scheduler::isScheduled(void* target, const std::string& key) const { return findTimer(target, key) != nullptr; }

void Scheduler::unscheduleAllForTarget(void* target) {
  if (!target) return;
  bool any = false;
  for (UpdateEntry* e : m_vecUpdates)
    if (e->target == target && !e->dead) e->dead = any = true;
  for (Timer* t : m_vecTimers)
    if (t->target == target && !t->dead) t->dead = any = true;
  if (!any) return;
  m_bNeedsPurge = true;
  if (m_nUpdating == 0) purge();
}

// Script entries have no target and are not affected. A paused timer gathers no elapsed time, so
// after resuming it waits only for the rest of its interval.
void Scheduler::pauseTarget(void* target) {
  for (UpdateEntry* e : m_vecUpdates)
    if (e->target == target) e->paused = true;
  for (Timer* t : m_vecTimers)
    if (t->target == target) t->paused = true;
}

void Scheduler::resumeTarget(void* target) {
  for (UpdateEntry* e : m_vecUpdates)
    if (e->target == target) e->paused = false;
  for (Timer* t : m_vecTimers)
    if (t->target == target) t->paused = false;
}

bool Scheduler::isTargetPaused(void* target) const {
  if (const UpdateEntry* e = findUpdate(target)) return e->paused;
  for (const Timer* t : m_vecTimers)
    if (t->target == target && !t->dead) return t->paused;
  return false;
}

unsigned int Scheduler::scheduleScriptFunc(int handler, float interval, bool paused) {
  unsigned int id = m_uNextScriptId++;
  m_vecScripts.push_back(new ScriptEntry{id, handler, interval < 0 ? 0 : interval, 0.0f, paused, false});
  return id;
}

void Scheduler::unscheduleScriptEntry(unsigned int id) {
  for (ScriptEntry* s : m_vecScripts) {
    if (s->id == id && !s->dead) {
      // Marked dead before the handler is released, so a second call with the same id finds
      // nothing and the handler is given back once.
      s->dead = true;
      releaseHandler(s->handler);
      s->handler = 0;
      m_bNeedsPurge = true;
      if (m_nUpdating == 0) purge();
      return;
    }
  }
}

bool Scheduler::hasScriptEntry(unsigned int id) const {
  for (const ScriptEntry* s : m_vecScripts)
    if (s->id == id && !s->dead) return true;
  return false;
}

// Without includingSystem only updates at kPrioritySystem survive; timers and script entries go in
// either case.
void Scheduler::unscheduleAll(bool includingSystem) {
  for (UpdateEntry* e : m_vecUpdates)
    if (includingSystem || e->priority != kPrioritySystem) e->dead = true;
  for (Timer* t : m_vecTimers) t->dead = true;
  for (ScriptEntry* s : m_vecScripts) {
    if (s->dead) continue;
    s->dead = true;
    releaseHandler(s->handler);
    s->handler = 0;
  }
  m_bNeedsPurge = true;
  if (m_nUpdating == 0) purge();
}

void Scheduler::purge() {
  if (!m_bNeedsPurge) return;
  // Cleared before any release, so a destructor that unschedules something can set it again and
  // run a nested purge().
  m_bNeedsPurge = false;
  // Objects are released only once the lists are consistent again: a release may destroy an
  // object whose destructor schedules or unschedules (a node unscheduling itself, say).
  std::vector<Object*> released;
  for (UpdateEntry* e : m_vecUpdates)
    if (e->dead && e->owner) released.push_back(e->owner);
  auto eraseDead = [](auto& vec) {
    vec.erase(std::remove_if(vec.begin(), vec.end(), [](auto* p) {
                if (!p->dead) return false;
                delete p;
                return true;
              }),
              vec.end());
  };
  eraseDead(m_vecUpdates);
  eraseDead(m_vecTimers);
  eraseDead(m_vecScripts);
  for (Object* obj : released) obj->release();
}

void Scheduler::update(float dt) {
  // Written this way round, the test also turns NaN into 0, which would otherwise stick in the
  // elapsed sums.
  if (!(dt > 0)) dt = 0;
  dt *= m_fTimeScale;
  ++m_nUpdating;
  // Only what was scheduled before this frame runs in it. Entries are looked up by a frozen
  // count or sequence so that callbacks may add or kill entries while we walk.
  unsigned long seqLimit = m_uSeq;
  size_t timerCount = m_vecTimers.size();
  size_t scriptCount = m_vecScripts.size();
  // Updates: the vector may gain entries anywhere (sorted insert), so walk a snapshot.
  std::vector<UpdateEntry*> updates = m_vecUpdates;
  for (UpdateEntry* e : updates) {
    if (e->dead || e->paused || e->seq >= seqLimit) continue;
    auto callback = e->callback;  // the entry may be rescheduled from inside
    Object* owner = e->owner;     // and unscheduled: keep its object through the call
    safeRetain(owner);
    callback(dt);
    if (owner) owner->release();
  }
  // New timers are appended and nothing is erased while m_nUpdating is above zero, so indices
  // below the frozen count stay valid even if the vector reallocates.
  for (size_t i = 0; i < timerCount; ++i) {
    Timer* t = m_vecTimers[i];
    if (t->dead || t->paused) continue;
    t->elapsed += dt;
    // With interval 0.5 and dt 0.2 the sum goes 0.2, 0.4, 0.6: the third frame calls back with 0.6
    // and starts again from 0, without carrying over the extra 0.1.
    if (t->interval > 0 && t->elapsed < t->interval) continue;
    float elapsed = t->elapsed;
    t->elapsed = 0;
    // Marked dead before the call, so the callback can schedule the same key again and get a new
    // timer.
    if (t->once) t->dead = m_bNeedsPurge = true;
    auto callback = t->callback;
    callback(elapsed);
  }
  for (size_t i = 0; i < scriptCount; ++i) {
    ScriptEntry* s = m_vecScripts[i];
    if (s->dead || s->paused) continue;
    s->elapsed += dt;
    if (s->interval > 0 && s->elapsed < s->interval) continue;
    float elapsed = s->elapsed;
    s->elapsed = 0;
    LuaEngine* engine = ScriptEngineManager::shared()->getScriptEngine();
    if (!engine) continue;
    LuaStack* stack = engine->getLuaStack();
    stack->pushFloat(elapsed);
    stack->executeFunctionByHandler(s->handler, 1);
  }
  --m_nUpdating;
  // A callback may call update() itself; the inner call then leaves the purge to the outermost
  // one, which is still walking its snapshot.
  if (m_nUpdating == 0) purge();
}

}  // namespace engine
