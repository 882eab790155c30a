/*
 * Keeps the table that ties script tween ids to tweens of the native engine, and steps that engine
 * from the scheduler. Adding a tween makes an entry that owns the target reference and the end
 * handler, and whose address travels through the engine as user data. Script code can run inside
 * most of these steps and call back into the manager, so entries leave the table before they are
 * freed, and freeing waits while the engine is stepping.
 */
#include "UI/TLTweenMgr.h"

#include "UI/TLTweenTarget.h"
#include "dovidiviza/SliAssert.h"
#include "engine/Director.h"
#include "engine/Scheduler.h"
#include "engine/script/LuaEngine.h"

int32_t TLTweenMgr::m_sTweenHander = 0;

namespace {
engine::LuaEngine* Engine() { return engine::ScriptEngineManager::shared()->getScriptEngine(); }
// Takes the handler by reference and zeroes it, so a second call does nothing.
void ReleaseHandler(int& handler) {
  if (handler == 0) return;
  if (engine::LuaEngine* e = Engine()) e->removeScriptHandler(handler);
  handler = 0;
}
void CallEnd(int handler, int id, int remaining) {
  if (handler == 0) return;
  engine::LuaEngine* e = Engine();
  if (!e) return;
  engine::LuaStack* stack = e->getLuaStack();
  stack->pushInt(id);
  stack->pushInt(remaining);
  stack->executeFunctionByHandler(handler, 2);
}
}  // namespace

TWEEN_DATA::~TWEEN_DATA() {
  // May drop the last reference to the target, whose destructor runs a script handler. Deleting an
  // entry can therefore re-enter the manager.
  engine::safeRelease(target);
  ReleaseHandler(endHandler);
}

TLTweenMgr* TLTweenMgr::create(bool start) {
  TLTweenMgr* m = new TLTweenMgr();
  m->autorelease();
  if (start) m->Start();
  return m;
}

TLTweenMgr::TLTweenMgr() : m_pScheduler(engine::Director::getInstance()->getScheduler()) {
  m_tween.setGetter(&TLTweenMgr::TLGetTweenTargetProperty);
  m_tween.setSetter(&TLTweenMgr::TLSetTweenTargetProperty);
}

TLTweenMgr::~TLTweenMgr() {
  SLI_CHECK(m_bIsStart == false);
  if (m_bIsStart && m_pScheduler) m_pScheduler->unscheduleUpdate(this);
  // The engine holds entry addresses as user data, so it is emptied before the entries are freed.
  // No step can be in progress here, because update holds a reference to the manager.
  m_tween.clear();
  dropEntries(m_mapTween);
  for (TWEEN_DATA* d : m_vecCleared) delete d;
}

void TLTweenMgr::Start() {
  if (m_bIsStart || !m_pScheduler) return;
  m_pScheduler->scheduleUpdateForTarget(this, 0, false);
  m_bIsStart = true;
}

void TLTweenMgr::Stop() {
  if (!m_bIsStart) return;
  // The flag falls before the scheduler lets go: that may be the last reference, and the
  // destructor checks that the manager is stopped.
  m_bIsStart = false;
  m_pScheduler->unscheduleUpdate(this);
}

// The first id is 1, and 2147483647 is followed by -2147483648. Negative ids are therefore valid,
// and success is tested against 0, not by sign.
int TLTweenMgr::GetNextTweenID() {
  // Wraps past the largest id without the overflow of a signed increment.
  m_sTweenHander = static_cast<int32_t>(static_cast<uint32_t>(m_sTweenHander) + 1u);
  return m_sTweenHander;
}

float TLTweenMgr::TLGetTweenTargetProperty(void* target, int property) {
  // The engine hands back the pointer given to it in addTween, which was a TLTweenTarget pointer,
  // so the cast from void returns to the same type.
  return target ? static_cast<TLTweenTarget*>(target)->GetProperty(property) : 0.0f;
}

void TLTweenMgr::TLSetTweenTargetProperty(void* target, int property, float value) {
  if (target) static_cast<TLTweenTarget*>(target)->SetProperty(property, value);
}

int TLTweenMgr::tweenTo(int ease, TLTweenTarget* target, int property, float delay, float duration,
                        float repeatDelay, float end, int repeat, int endHandler) {
  return addTween(Kind::To, ease, target, property, delay, duration, repeatDelay, 0, end, repeat, endHandler);
}

int TLTweenMgr::tweenFrom(int ease, TLTweenTarget* target, int property, float delay, float duration,
                          float repeatDelay, float start, int repeat, int endHandler) {
  return addTween(Kind::From, ease, target, property, delay, duration, repeatDelay, start, 0, repeat, endHandler);
}

int TLTweenMgr::fromTo(int ease, TLTweenTarget* target, int property, float delay, float duration,
                       float repeatDelay, float start, float end, int repeat, int endHandler) {
  return addTween(Kind::FromTo, ease, target, property, delay, duration, repeatDelay, start, end, repeat,
                  endHandler);
}

int TLTweenMgr::addTween(Kind kind, int ease, TLTweenTarget* target, int property, float delay, float duration,
                         float repeatDelay, float start, float end, int repeat, int endHandler) {
  if (!target) {
    // The end handler is owned from the moment of the call, so it has to be given back on this
    // path too.
    ReleaseHandler(endHandler);
    return 0;
  }
  const int32_t id = GetNextTweenID();
  // Made before the tween because the engine needs its address as user data; filled in only once
  // there is a handle.
  TWEEN_DATA* entry = new TWEEN_DATA();
  // The setter may run at once (a tween with nothing to animate): keep the target alive.
  target->retain();
  const dovidiviza::EaseFunc fn = dovidiviza::Tween::getEaseFunction(ease);
  dovidiviza::TweenHandle handle = 0;
  switch (kind) {
    case Kind::To:
      handle = m_tween.to(fn, target, property, delay, duration, repeatDelay, false, end, repeat, &TLTween_onStop, entry);
      break;
    case Kind::From:
      handle = m_tween.from(fn, target, property, delay, duration, repeatDelay, false, start, repeat, &TLTween_onStop,
                            entry);
      break;
    case Kind::FromTo:
      handle = m_tween.fromTo(fn, target, property, delay, duration, repeatDelay, false, start, end, repeat,
                              &TLTween_onStop, entry);
      break;
  }
  if (handle == 0) {
    // The entry is still blank, so deleting it releases neither target nor handler. Both are
    // released by hand below, the handler only after its call with (0, 0).
    delete entry;
    CallEnd(endHandler, 0, 0);
    ReleaseHandler(endHandler);
    target->release();
    return 0;
  }
  entry->manager = this;
  entry->target = target;  // the reference taken above
  entry->tween = handle;
  entry->id = id;
  entry->endHandler = endHandler;
  entry->remove = false;
  m_mapTween[id] = entry;
  return id;
}

void TLTweenMgr::TLTween_onStop(dovidiviza::TweenHandle handle, void* userData, void* target, int remaining) {
  TWEEN_DATA* entry = static_cast<TWEEN_DATA*>(userData);
  if (!sli::Check(entry && entry->tween == handle && static_cast<void*>(entry->target) == target, "0")) return;
  TLTweenMgr* mgr = entry->manager;
  // Copied out before the script call, since the entry may no longer belong to the manager
  // afterwards.
  const int32_t id = entry->id;
  CallEnd(entry->endHandler, id, remaining);
  // The handler may have cleared the manager or removed this tween: look the entry up again.
  auto it = mgr->m_mapTween.find(id);
  // Compares the address only and does not read through entry, which the handler may have had
  // removed.
  if (it == mgr->m_mapTween.end() || it->second != entry) return;
  if (remaining == 0) {
    // The last pass is over, for example the call with 0 after those with 2 and 1. A zero handle
    // tells update that the engine has nothing left to remove; the entry itself stays in the table
    // until the next update.
    entry->tween = 0;
    entry->remove = true;
  }
}

void TLTweenMgr::RemoveTween(int id) {
  if (id == 0) return;
  auto it = m_mapTween.find(id);
  // Only marks the entry, so a handler may call this while the table or the engine is being
  // walked. Until the next update HasTween still answers true for the id.
  if (it != m_mapTween.end()) it->second->remove = true;
}

void TLTweenMgr::dropEntries(std::map<int32_t, TWEEN_DATA*>& entries) {
  std::map<int32_t, TWEEN_DATA*> gone;
  gone.swap(entries);
  // Releasing a target may run its destroy handler, which may tween again: the table is
  // already empty by then.
  for (auto& [id, entry] : gone) {
    if (m_bInTweenUpdate) m_vecCleared.push_back(entry);
    else delete entry;
  }
}

void TLTweenMgr::Clear(bool stop) {
  // Stopping drops the scheduler's reference, maybe the last: the manager stays until the
  // frame ends (and for good if a script starts it again meanwhile).
  retain();
  if (stop) Stop();
  // The engine goes first, so that it holds no user data pointing at the entries freed next.
  m_tween.clear();
  dropEntries(m_mapTween);
  autorelease();
}

void TLTweenMgr::update(float dt) {
  retain();  // a handler may stop and release this manager
  // Ids are collected first and looked up again one by one, because deleting an entry can run a
  // destroy handler that adds tweens or clears the table.
  std::vector<int32_t> removed;
  for (const auto& [id, entry] : m_mapTween)
    if (entry->remove) removed.push_back(id);
  for (int32_t id : removed) {
    auto it = m_mapTween.find(id);
    if (it == m_mapTween.end()) continue;
    TWEEN_DATA* entry = it->second;
    // Out of the table before the delete, so script code run by the delete cannot find a
    // half-destroyed entry.
    m_mapTween.erase(it);
    if (entry->tween) m_tween.remove(entry->tween);
    delete entry;
  }
  m_bInTweenUpdate = true;
  m_tween.update(dt);
  m_bInTweenUpdate = false;
  std::vector<TWEEN_DATA*> cleared;
  // Moved to a local list, so the loop does not depend on the member while destroy handlers run.
  // The flag is already down, so a Clear from one of them frees its entries directly.
  cleared.swap(m_vecCleared);
  for (TWEEN_DATA* d : cleared) delete d;
  // May destroy the manager, so no member may be touched after it.
  release();
}
