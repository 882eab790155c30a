#pragma once
// A script-controlled clock with a schedule of script handlers. It runs only while started,
// not paused and not stopped; every update fires the handlers whose time has come, at most
// MAX_EXECUTE_PER_UPDATE of them, and stops the clock once the schedule is empty.
// Main thread only.
#include <map>
#include <vector>

#include "engine/Object.h"

class TLTimeLine : public engine::Object {
 public:
  static constexpr int MAX_EXECUTE_PER_UPDATE = 200;

  TLTimeLine();
  ~TLTimeLine() override;

  bool StartUp();
  bool Pause();
  bool Continue();
  bool Stop();

  // The handler (owned from now on) fires at the first update at or after time. Refused
  // (false, the caller keeps the reference) when time is earlier than the current time or
  // is not a number.
  bool AddTimeEvent(float time, int handler);
  bool AddNextTimeEvent(float delta, int handler);

  float GetCurTime() const { return m_fCurTime; }
  // Replaces the end handler, releasing the previous one.
  void SetTimeLineEndFunc(int handler);

  void update(float dt) override;

  bool IsStarted() const { return m_bIsStart; }
  bool IsPaused() const { return m_bIsPause; }
  bool IsStopped() const { return m_bIsStop; }
  bool IsClosed() const { return m_bIsClose; }
  // Handlers still scheduled (tests and diagnostics).
  size_t GetEventCount() const;

  // Releases a handler reference through the script engine (it does not call it); 0 is none.
  static void CallScriptHandler(int handler);

 private:
  bool m_bIsStart = false;
  bool m_bIsPause = false;
  bool m_bIsStop = false;
  bool m_bIsClose = false;
  bool m_bInEndFunc = false;
  float m_fCurTime = 0.0f;
  std::map<float, std::vector<int>> m_mapEvents;
  int m_nEndFunc = 0;
};
