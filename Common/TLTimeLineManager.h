#pragma once
// Owns every time line, addresses them by id (0, 1, 2, ... never reused) and advances them
// once per frame. Operations on an id that is not in the table do nothing; a handler passed
// with such an id, or refused by the time line, is released. Main thread only.
#include <map>

#include "Common/TLTimeLine.h"
#include "engine/Object.h"

class TLTimeLineManager : public engine::Object {
 public:
  // The process-wide manager, created on the first call and never destroyed.
  static TLTimeLineManager* SharedTLTimeLineManager();

  TLTimeLineManager();
  ~TLTimeLineManager() override;

  int CreateTimeLine();
  // Destroys the time line at once, without calling its end handler.
  void CloseTimeLine(int id);
  bool StartUpTimeLine(int id);
  bool PauseTimeLine(int id);
  bool ContinueTimeLine(int id);
  bool StopTimeLine(int id);
  bool AddTimeEvent(int id, float time, int handler);
  bool AddNextTimeEvent(int id, float delta, int handler);
  void SetTimeLineEndFunc(int id, int handler);
  float GetCurTime(int id);

  // Per frame: destroys the time lines closed so far and advances the others, in id order.
  void update(float dt) override;

  int GetNextTimeLineID() { return ++m_nTimeLineID; }
  TLTimeLine* GetTimeLine(int id) const;
  size_t GetTimeLineCount() const { return m_mapTimeLines.size(); }

 private:
  std::map<int, TLTimeLine*> m_mapTimeLines;
  int m_nTimeLineID = -1;
};

extern TLTimeLineManager* g_pTLTimeLineManager;
