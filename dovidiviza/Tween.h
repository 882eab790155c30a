#pragma once
// Tweens of float properties of opaque targets: each tween waits a delay, runs for a duration,
// writes the eased value through the owner's setter on every update, optionally repeats, and
// reports the end of every pass. Records come from one process-wide pool. Main thread only.
#include <cstdint>

#include "dovidiviza/Easing.h"

namespace dovidiviza {

struct TweenData;

// A tween handle is the address of its record; 0 means no tween. It is pointer-sized so that
// it survives a round trip on 64-bit targets.
using TweenHandle = uintptr_t;

using TweenGetter = float (*)(void* target, int property);
using TweenSetter = void (*)(void* target, int property, float value);
using TweenCompletion = void (*)(TweenHandle handle, void* userData, void* target, int remaining);

enum TweenFlag : uint8_t {
  TWEEN_READ_START = 1 << 0,  // read the start value at the first update
  TWEEN_READ_END = 1 << 1,    // read the end value at the first update
  TWEEN_SEQUENTIAL = 1 << 2,  // starts only when every tween before it has gone
  TWEEN_VALUES_READ = 1 << 3,
  TWEEN_FINISHED = 1 << 4,    // unlinked and freed at the next update
};

// The easing and completion functions of a record, kept together as one 16-bit index into a
// process-wide table of the distinct pairs ever stored (a program's easing curves and
// completion functions are few), so that a record stays within a cache line. Index 0 is the
// pair (null, null).
class TweenFuncPairs {
 public:
  // The index of the pair, added when new; 0 when the table is full (65535 pairs) and the pair
  // is not (null, null).
  static uint16_t indexOf(EaseFunc ease, TweenCompletion completion);
  static EaseFunc ease(uint16_t index) { return easeTable()[index]; }
  static TweenCompletion completion(uint16_t index) { return completionTable()[index]; }

 private:
  static EaseFunc* easeTable() {
    static EaseFunc s_table[65536] = {nullptr};
    return s_table;
  }
  static TweenCompletion* completionTable() {
    static TweenCompletion s_table[65536] = {nullptr};
    return s_table;
  }
};

// The two halves of a record's function pair. Both views share the record's index: storing
// one keeps the other (a full table stores the pair (null, null)). Reads and calls look like
// the pointer itself.
struct TweenEaseSlot {
  uint16_t pair;
  operator EaseFunc() const { return TweenFuncPairs::ease(pair); }  // NOLINT: stands for the pointer
  EaseFunc get() const { return TweenFuncPairs::ease(pair); }
  TweenEaseSlot& operator=(EaseFunc f) {
    pair = TweenFuncPairs::indexOf(f, TweenFuncPairs::completion(pair));
    return *this;
  }
};
struct TweenCompletionSlot {
  uint16_t pair;
  operator TweenCompletion() const { return TweenFuncPairs::completion(pair); }  // NOLINT
  TweenCompletion get() const { return TweenFuncPairs::completion(pair); }
  TweenCompletionSlot& operator=(TweenCompletion f) {
    pair = TweenFuncPairs::indexOf(TweenFuncPairs::ease(pair), f);
    return *this;
  }
};

// One tween in 64 bytes on 64-bit targets: the fields the update's short path reads come
// first, within the first 44 bytes.
struct TweenData {
  TweenData* next = nullptr;
  uint32_t elapsed = 0;      // milliseconds since the pass began, delay included
  float delay = 0.0f;        // seconds
  // The duration while the update may take its short path for this tween, else +0 (no time
  // is below it): values read, not sequential, not finished, a duration from +0 to +inf.
  float window = 0.0f;
  float start = 0.0f;
  float end = 0.0f;
  int32_t property = 0;
  void* target = nullptr;
  uint8_t flags = 0;
  union {  // one index, two views (their common initial member)
    TweenEaseSlot ease = {0};
    TweenCompletionSlot completion;
  };
  float duration = 0.0f;     // seconds
  int32_t repeat = 0;        // passes left; 0 and 1 mean one pass, negative for ever
  float repeatDelay = 0.0f;  // delay of every pass after the first
  void* userData = nullptr;
};
static_assert(sizeof(void*) != 8 || sizeof(TweenData) <= 64, "a tween record fits one cache line");

// The process-wide record pool (500 records at first, at most 50000).
TweenData* allocTween();
void freeTween(TweenData* data);
// Records of the pool currently handed out (leak checks).
int tweenRecordsInUse();

// An engine must not be destroyed from inside its own callbacks.
class Tween {
 public:
  Tween() = default;
  virtual ~Tween();
  Tween(const Tween&) = delete;
  Tween& operator=(const Tween&) = delete;

  void setGetter(TweenGetter getter) { m_pGetter = getter; }
  void setSetter(TweenSetter setter) { m_pSetter = setter; }
  TweenGetter getGetter() const { return m_pGetter; }
  TweenSetter getSetter() const { return m_pSetter; }

  // Returns the handle, or 0 when no tween was made: either nothing was left to animate
  // (delay and duration not positive, repeat 0: the end value is set at once) or the pool
  // is exhausted.
  TweenHandle add(EaseFunc ease, void* target, int property, float delay, float duration,
                  float repeatDelay, bool sequential, bool readStart, float start, bool readEnd,
                  float end, int repeat, TweenCompletion completion, void* userData);
  // From the current value to end.
  TweenHandle to(EaseFunc ease, void* target, int property, float delay, float duration,
                 float repeatDelay, bool sequential, float end, int repeat,
                 TweenCompletion completion, void* userData);
  // From start to the value the property has when the tween begins.
  TweenHandle from(EaseFunc ease, void* target, int property, float delay, float duration,
                   float repeatDelay, bool sequential, float start, int repeat,
                   TweenCompletion completion, void* userData);
  TweenHandle fromTo(EaseFunc ease, void* target, int property, float delay, float duration,
                     float repeatDelay, bool sequential, float start, float end, int repeat,
                     TweenCompletion completion, void* userData);

  // Marks the tween finished; it is unlinked at the next update. The handle must be live
  // (still in this engine's list). Finish tweens only through here: the engine counts them.
  void remove(TweenHandle handle);
  static TweenData* getTweenData(TweenHandle handle) { return reinterpret_cast<TweenData*>(handle); }

  void update(float dt);
  // Frees every tween without callbacks. From inside a callback of this engine's update the
  // tweens are marked finished and freed when the update returns.
  void clear();
  bool isEmpty() const { return m_pHead == nullptr; }

  // The ease table: codes 0..35 and their names; anything else gives Linear::easeNone.
  static EaseFunc getEaseFunction(int code);
  static EaseFunc getEaseFunction(const char* name);
  static const char* getEaseName(int code);  // null outside the table
  static int getEaseCount();

 private:
  struct Step;
  void purgeFinished();
  void markFinished(TweenData* d);
  // Its own function, starting a cache line, so that the short path's loop lies the same way
  // in every program that links it: how that loop lies across cache lines weighs as much as a
  // few instructions, since both calls of every tween return into it.
  template <bool kCheckElapsed>
  __attribute__((noinline, aligned(64))) static void walk(const Step& step, uint32_t& shortMax);
  static bool stepFull(TweenData* d, const Step& step);

  TweenGetter m_pGetter = nullptr;
  TweenSetter m_pSetter = nullptr;
  TweenData* m_pHead = nullptr;
  TweenData* m_pTail = nullptr;
  TweenData* m_pNewTween = nullptr;  // first tween added since the current update began
  int m_nFinished = 0;  // finished tweens still linked
  // At least the elapsed time of every linked tween (UINT32_MAX: unknown), so that most
  // updates need not test each tween's clock against the whole-millisecond limit.
  uint32_t m_nElapsedBound = 0;
  bool m_bUpdating = false;
  bool m_bClearPending = false;
};

}  // namespace dovidiviza
