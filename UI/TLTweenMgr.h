#pragma once
// Script tweens: one tween engine run from the scheduler every frame while started, integer
// tween ids shared by every manager, and the end of every pass of a tween reported to a script
// handler as (id, passes left). Main thread only.
#include <cstdint>
#include <map>
#include <vector>

#include "dovidiviza/Tween.h"
#include "engine/Object.h"

namespace engine {
class Scheduler;
}
class TLTweenMgr;
class TLTweenTarget;

// One running tween of a manager.
struct TWEEN_DATA {
  TWEEN_DATA() = default;
  ~TWEEN_DATA();  // releases the target and the end handler
  TWEEN_DATA(const TWEEN_DATA&) = delete;
  TWEEN_DATA& operator=(const TWEEN_DATA&) = delete;

  TLTweenMgr* manager = nullptr;   // not owned
  TLTweenTarget* target = nullptr;  // retained
  dovidiviza::TweenHandle tween = 0;  // 0 once the tween ended by itself
  int32_t id = 0;
  int endHandler = 0;  // owned
  bool remove = false;
};

class TLTweenMgr : public engine::Object {
 public:
  static TLTweenMgr* create(bool start);
  // A manager is stopped before it goes (the scheduler holds a started one).
  ~TLTweenMgr() override;

  void Start();
  void Stop();
  bool IsStarted() const { return m_bIsStart; }
  void update(float dt) override;

  // Each returns the tween id, or 0 when no tween was made. The end handler (a reference,
  // owned from here on) is called with (id, passes left) at the end of every pass; a tween
  // that completes at once calls it with (0, 0).
  int tweenTo(int ease, TLTweenTarget* target, int property, float delay, float duration, float repeatDelay,
              float end, int repeat, int endHandler);
  int tweenFrom(int ease, TLTweenTarget* target, int property, float delay, float duration, float repeatDelay,
                float start, int repeat, int endHandler);
  int fromTo(int ease, TLTweenTarget* target, int property, float delay, float duration, float repeatDelay,
             float start, float end, int repeat, int endHandler);
  // Removal happens at the next update; 0 or an unknown id does nothing. No end handler call.
  void RemoveTween(int id);
  // Frees every tween and entry at once, without end handler calls; stops first when asked.
  void Clear(bool stop);

  static int GetNextTweenID();
  static float TLGetTweenTargetProperty(void* target, int property);
  static void TLSetTweenTargetProperty(void* target, int property, float value);
  static void TLTween_onStop(dovidiviza::TweenHandle handle, void* userData, void* target, int remaining);

  // For tests.
  size_t GetTweenCount() const { return m_mapTween.size(); }
  bool HasTween(int id) const { return m_mapTween.count(id) != 0; }

  static int32_t m_sTweenHander;

 private:
  TLTweenMgr();
  enum class Kind { To, From, FromTo };
  int addTween(Kind kind, int ease, TLTweenTarget* target, int property, float delay, float duration,
               float repeatDelay, float start, float end, int repeat, int endHandler);
  void dropEntries(std::map<int32_t, TWEEN_DATA*>& entries);

  bool m_bIsStart = false;
  dovidiviza::Tween m_tween;
  engine::Scheduler* m_pScheduler = nullptr;
  std::map<int32_t, TWEEN_DATA*> m_mapTween;
  bool m_bInTweenUpdate = false;
  // Entries cleared from inside the tween engine's update: freed once it returns, since the
  // engine may still hand their targets to the getter or setter until then.
  std::vector<TWEEN_DATA*> m_vecCleared;
};
