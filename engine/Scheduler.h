#pragma once
// Per-frame work of the director. Each frame runs, in this order: per-frame updates (lower
// priority value first, equal priorities in order of scheduling), keyed callbacks (in order of
// scheduling), then script entries. Anything may be scheduled or unscheduled from inside a
// callback: an unscheduled callback is not called again, a new one starts with the next frame.
#include <climits>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

class Object;

class Scheduler {
 public:
  static constexpr int kPrioritySystem = INT_MIN;  // the action manager
  static constexpr int kPriorityNonSystemMin = INT_MIN + 1;

  Scheduler();
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  void update(float dt);
  void setTimeScale(float scale) { m_fTimeScale = scale; }  // multiplies every dt
  float getTimeScale() const { return m_fTimeScale; }

  // One per-frame update per target; scheduling again replaces the callback and priority.
  void scheduleUpdate(void* target, int priority, std::function<void(float)> callback,
                      bool paused = false);
  // The same for an object whose update(dt) is the callback. The scheduler retains the object
  // while it is scheduled and releases it when unscheduled (by unscheduleUpdate,
  // unscheduleAllForTarget or unscheduleAll), so a caller may drop its own reference and let
  // the scheduler hold it. An object that unschedules itself inside its update lives until the
  // frame's updates are done.
  void scheduleUpdateForTarget(Object* target, int priority, bool paused = false);
  void unscheduleUpdate(void* target);
  bool isUpdateScheduled(void* target) const;

  // Keyed callbacks: interval 0 runs every frame; otherwise once the time since the last call
  // reaches the interval, with that time as its argument. Scheduling an existing key again
  // replaces its callback and interval. A once-callback is removed after its first call.
  void schedule(void* target, const std::string& key, std::function<void(float)> callback,
                float interval, bool paused = false);
  void scheduleOnce(void* target, const std::string& key, std::function<void(float)> callback,
                    float delay, bool paused = false);
  void unschedule(void* target, const std::string& key);
  bool isScheduled(void* target, const std::string& key) const;

  // Everything of a target: its update and its keyed callbacks.
  void unscheduleAllForTarget(void* target);
  void pauseTarget(void* target);
  void resumeTarget(void* target);
  bool isTargetPaused(void* target) const;

  // Script entries: the handler is called with the time since its last call (one number).
  // The entry owns the handler and releases it when unscheduled. Ids count up from 1.
  unsigned int scheduleScriptFunc(int handler, float interval, bool paused);
  void unscheduleScriptEntry(unsigned int id);
  bool hasScriptEntry(unsigned int id) const;

  // Everything except system-priority updates; everything at all with includingSystem.
  void unscheduleAll(bool includingSystem = false);

 private:
  struct UpdateEntry {
    void* target;
    Object* owner;  // retained, or null for plain call-back updates
    int priority;
    std::function<void(float)> callback;
    bool paused;
    bool dead;
    unsigned long seq;
  };
  struct Timer {
    void* target;
    std::string key;
    std::function<void(float)> callback;
    float interval;
    float elapsed;
    bool once;
    bool paused;
    bool dead;
  };
  struct ScriptEntry {
    unsigned int id;
    int handler;
    float interval;
    float elapsed;
    bool paused;
    bool dead;
  };
  void addUpdate(void* target, Object* owner, int priority, std::function<void(float)> callback, bool paused);
  void purge();
  void releaseHandler(int handler);
  UpdateEntry* findUpdate(void* target);
  const UpdateEntry* findUpdate(void* target) const;
  Timer* findTimer(void* target, const std::string& key);
  const Timer* findTimer(void* target, const std::string& key) const;

  std::vector<UpdateEntry*> m_vecUpdates;  // sorted by priority, then seq
  std::vector<Timer*> m_vecTimers;         // in order of scheduling
  std::vector<ScriptEntry*> m_vecScripts;
  unsigned long m_uSeq = 0;
  unsigned int m_uNextScriptId = 1;
  float m_fTimeScale = 1.0f;
  int m_nUpdating = 0;
  bool m_bNeedsPurge = false;
};

}  // namespace engine
