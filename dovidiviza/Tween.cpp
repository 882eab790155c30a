#include "dovidiviza/Tween.h"

#include <cmath>
#include <cstring>

#include "dovidiviza/CPoolUnSafeObj.h"

namespace dovidiviza {

namespace {

sli::CPoolUnSafeObj<TweenData>* TweenPool() {
  // Created on first use and kept for the whole run: records may be live in any engine.
  static sli::CPoolUnSafeObj<TweenData>* s_pPool = [] {
    auto* pool = new sli::CPoolUnSafeObj<TweenData>(false, false);
    pool->Create(500, 50000, 500);
    return pool;
  }();
  return s_pPool;
}

// Milliseconds, truncated; kept inside the unsigned range so the conversion is defined.
uint32_t ToMilliseconds(float ms) {
  if (!(ms > 0.0f)) return 0;
  if (ms >= 4294967040.0f) return 4294967040u;  // largest float below 2^32
  return static_cast<uint32_t>(ms);
}

void SetNothing(void*, int, float) {}

struct EaseEntry {
  const char* name;
  EaseFunc func;
};

const EaseEntry kEaseTable[] = {
    {"LINEAR_IN", &Linear::easeIn},       {"LINEAR_OUT", &Linear::easeOut},
    {"LINEAR_INOUT", &Linear::easeInOut}, {"BOUNCE_IN", &Bounce::easeIn},
    {"BOUNCE_OUT", &Bounce::easeOut},     {"BOUNCE_INOUT", &Bounce::easeInOut},
    {"EXPO_IN", &Expo::easeIn},           {"EXPO_OUT", &Expo::easeOut},
    {"EXPO_INOUT", &Expo::easeInOut},     {"ELASTIC_IN", &Elastic::easeIn},
    {"ELASTIC_OUT", &Elastic::easeOut},   {"ELASTIC_INOUT", &Elastic::easeInOut},
    {"QUART_IN", &Quart::easeIn},         {"QUART_OUT", &Quart::easeOut},
    {"QUART_INOUT", &Quart::easeInOut},   {"QUINT_IN", &Quint::easeIn},
    {"QUINT_OUT", &Quint::easeOut},       {"QUINT_INOUT", &Quint::easeInOut},
    {"QUAD_IN", &Quad::easeIn},           {"QUAD_OUT", &Quad::easeOut},
    {"QUAD_INOUT", &Quad::easeInOut},     {"BACK_IN", &Back::easeIn},
    {"BACK_OUT", &Back::easeOut},         {"BACK_INOUT", &Back::easeInOut},
    {"CUBIC_IN", &Cubic::easeIn},         {"CUBIC_OUT", &Cubic::easeOut},
    {"CUBIC_INOUT", &Cubic::easeInOut},   {"STRONG_IN", &Strong::easeIn},
    {"STRONG_OUT", &Strong::easeOut},     {"STRONG_INOUT", &Strong::easeInOut},
    {"CIRC_IN", &Circ::easeIn},           {"CIRC_OUT", &Circ::easeOut},
    {"CIRC_INOUT", &Circ::easeInOut},     {"SINE_IN", &Sine::easeIn},
    {"SINE_OUT", &Sine::easeOut},         {"SINE_INOUT", &Sine::easeInOut},
};
constexpr int kEaseCount = static_cast<int>(sizeof(kEaseTable) / sizeof(kEaseTable[0]));

}  // namespace

uint16_t TweenFuncPairs::indexOf(EaseFunc ease, TweenCompletion completion) {
  if (!ease && !completion) return 0;
  static unsigned s_nUsed = 1;
  static uint16_t s_nLast = 0;  // most adds repeat the pair before
  EaseFunc* eases = easeTable();
  TweenCompletion* completions = completionTable();
  if (s_nLast && eases[s_nLast] == ease && completions[s_nLast] == completion) return s_nLast;
  for (unsigned i = 1; i < s_nUsed; ++i)
    if (eases[i] == ease && completions[i] == completion) {
      s_nLast = static_cast<uint16_t>(i);
      return s_nLast;
    }
  if (s_nUsed > 65535) return 0;
  eases[s_nUsed] = ease;
  completions[s_nUsed] = completion;
  s_nLast = static_cast<uint16_t>(s_nUsed);
  return static_cast<uint16_t>(s_nUsed++);
}

TweenData* allocTween() { return TweenPool()->NewBuf(nullptr); }

void freeTween(TweenData* data) {
  if (data) TweenPool()->FreeBuf(data);
}

int tweenRecordsInUse() { return TweenPool()->Pool().m_nItemUsed; }

Tween::~Tween() {
  m_bUpdating = false;
  clear();
}

TweenHandle Tween::add(EaseFunc ease, void* target, int property, float delay, float duration,
                       float repeatDelay, bool sequential, bool readStart, float start,
                       bool readEnd, float end, int repeat, TweenCompletion completion,
                       void* userData) {
  if (delay <= 0.0f && duration <= 0.0f && repeat == 0) {
    // Nothing to animate: land on the end value now. An end still to be read is the
    // property's current value.
    if (readEnd && m_pGetter) end = m_pGetter(target, property);
    if (m_pSetter) m_pSetter(target, property, end);
    return 0;
  }
  if (!ease) ease = &Linear::easeNone;
  const uint16_t funcs = TweenFuncPairs::indexOf(ease, completion);
  if (funcs == 0) return 0;  // the pair table is full
  TweenData* d = allocTween();
  if (!d) return 0;
  d->ease.pair = funcs;
  d->target = target;
  d->property = property;
  d->elapsed = 0;
  d->delay = delay;
  d->duration = duration;
  d->repeatDelay = repeatDelay;
  d->flags = static_cast<uint8_t>((readStart ? TWEEN_READ_START : 0) | (readEnd ? TWEEN_READ_END : 0) |
                                  (sequential ? TWEEN_SEQUENTIAL : 0));
  d->window = 0.0f;  // values still to be read
  d->repeat = repeat;
  d->start = start;
  d->end = end;
  d->next = nullptr;
  d->userData = userData;

  if (m_pTail) {
    m_pTail->next = d;
  } else {
    m_pHead = d;
  }
  m_pTail = d;
  if (!m_pNewTween) m_pNewTween = d;
  return reinterpret_cast<TweenHandle>(d);
}

TweenHandle Tween::to(EaseFunc ease, void* target, int property, float delay, float duration,
                      float repeatDelay, bool sequential, float end, int repeat,
                      TweenCompletion completion, void* userData) {
  return add(ease, target, property, delay, duration, repeatDelay, sequential, true, 0.0f, false,
             end, repeat, completion, userData);
}

TweenHandle Tween::from(EaseFunc ease, void* target, int property, float delay, float duration,
                        float repeatDelay, bool sequential, float start, int repeat,
                        TweenCompletion completion, void* userData) {
  return add(ease, target, property, delay, duration, repeatDelay, sequential, false, start, true,
             0.0f, repeat, completion, userData);
}

TweenHandle Tween::fromTo(EaseFunc ease, void* target, int property, float delay, float duration,
                          float repeatDelay, bool sequential, float start, float end, int repeat,
                          TweenCompletion completion, void* userData) {
  return add(ease, target, property, delay, duration, repeatDelay, sequential, false, start, false,
             end, repeat, completion, userData);
}

void Tween::remove(TweenHandle handle) {
  if (!handle || !m_pHead) return;
  markFinished(getTweenData(handle));
}

void Tween::markFinished(TweenData* d) {
  if (d->flags & TWEEN_FINISHED) return;
  d->flags |= TWEEN_FINISHED;
  d->window = 0.0f;
  ++m_nFinished;
}

void Tween::purgeFinished() {
  if (m_nFinished == 0) return;  // most frames finish nothing: skip the walk
  m_nFinished = 0;
  TweenData* prev = nullptr;
  TweenData* d = m_pHead;
  while (d) {
    TweenData* next = d->next;
    if (d->flags & TWEEN_FINISHED) {
      if (prev) {
        prev->next = next;
      } else {
        m_pHead = next;
      }
      if (m_pTail == d) m_pTail = prev;
      if (m_pNewTween == d) m_pNewTween = nullptr;
      freeTween(d);
    } else {
      prev = d;
    }
    d = next;
  }
}

// What one update hands every step of its walk.
struct Tween::Step {
  Tween* engine;
  float dtMs;
  uint32_t dtWhole;     // whole milliseconds of the frame
  uint32_t wholeBelow;  // clocks below this may add dtWhole (see update)
  TweenGetter getter;
  TweenSetter setter;
  TweenData* head;
  TweenData* last;      // the tail the walk began with
  uint32_t* fullMax;    // raised to every clock the full path sets
};

namespace {

uint32_t BitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof(u));
  return u;
}

// The duration test of the short path compares bit patterns, which order like the values for
// +0 to +inf; every other duration keeps its tween on the full path.
bool DurationAllowsShortPath(float duration) { return !std::signbit(duration) && !std::isnan(duration); }

}  // namespace

void Tween::update(float dt) {
  if (!m_pHead || m_bUpdating) return;
  if (!(dt > 0.0f)) dt = 0.0f;  // a negative or NaN frame time counts as zero
  m_bUpdating = true;
  m_pNewTween = nullptr;
  purgeFinished();

  // Whole milliseconds where that gives the float result exactly. With dt = I + f ms (I whole,
  // 0 <= f < 1), the float sum elapsed + dt, truncated, is elapsed + I as long as the sum is
  // below 2^24 and its rounding cannot reach the next integer, that is while half a float step
  // at the sum's magnitude stays below 1 - f. sumLimit is the bound below which that holds.
  const float dtMs = dt * 1000.0f;
  uint32_t dtWhole = 0;
  uint32_t sumLimit = 0;  // 0: always the float path
  if (dtMs < 8388608.0f) {
    dtWhole = static_cast<uint32_t>(dtMs);
    const float gap = 1.0f - (dtMs - static_cast<float>(dtWhole));  // 1 - f, exact
    for (int k = 0; k < 24; ++k)
      if (std::ldexp(1.0f, k - 24) < gap) sumLimit = 2u << k;  // below 2^(k+1): half step <= 2^(k-24)
  }
  // before + dt < before + dtWhole + 1 <= sumLimit
  const uint32_t wholeBelow = sumLimit > dtWhole ? sumLimit - dtWhole : 0;

  if (m_pHead) {
    // Every clock is at most the bound before the walk. The short path moves a clock by
    // dtWhole; the full path reports what it sets. A walk that tests every clock also learns
    // their largest value, which brings the bound back down once long passes have ended.
    const uint32_t boundBefore = m_nElapsedBound;
    const uint32_t moved = boundBefore <= UINT32_MAX - dtWhole ? boundBefore + dtWhole : UINT32_MAX;
    uint32_t fullMax = 0;
    const Step step{this, dtMs, dtWhole, wholeBelow, m_pGetter, m_pSetter ? m_pSetter : &SetNothing,
                    m_pHead, m_pTail, &fullMax};
    uint32_t shortMax = moved;
    if (boundBefore < wholeBelow) {
      walk<false>(step, shortMax);
    } else {
      walk<true>(step, shortMax);
    }
    m_nElapsedBound = shortMax > fullMax ? shortMax : fullMax;
  }

  m_bUpdating = false;
  if (m_bClearPending) {
    m_bClearPending = false;
    purgeFinished();
  }
  if (!m_pHead) m_nElapsedBound = 0;
}

// Records are only unlinked outside the walk, so d stays valid whatever the callbacks do.
// Tweens the callbacks add are appended behind the tail the walk began with (they are the ones
// from the new-tween marker on) and wait for the next update: the walk ends at that tail, and
// every link before it stays as it is for the whole walk.
// Without kCheckElapsed every clock is known to be below wholeBelow. With it, a walk that
// reaches the tail sets shortMax to the largest clock of the short path (tweens it skipped are
// finished and go at the next update); one that stops early leaves shortMax as it was.
template <bool kCheckElapsed>
void Tween::walk(const Step& step, uint32_t& shortMax) {
  const uint32_t dtWhole = step.dtWhole;
  const uint32_t wholeBelow = step.wholeBelow;
  const TweenSetter setter = step.setter;
  TweenData* const last = step.last;
  TweenData* next = step.head;
  TweenData* d;
  uint32_t seen = 0;
  // Padding to a cache line here, where the compilers lay out the loop next: its hot part
  // (about 90 bytes) then spans two lines, not three, whatever the length of the prologue,
  // which weighs as much as a few instructions a tween. It runs once per walk.
#if defined(__GNUC__)
  asm volatile(".p2align 6");
#endif
  do {
    d = next;
    next = d->next;
    const uint32_t before = d->elapsed;
    // Most tweens, most frames: values read, not waiting on others, not finished, a whole
    // number of milliseconds on, past the delay and inside the pass.
    if (!kCheckElapsed || before < wholeBelow) {
      // Below 2^24, so the signed conversion is the same value.
      const uint32_t elapsed = before + dtWhole;
      const float tt = static_cast<float>(static_cast<int32_t>(elapsed)) * 0.001f - d->delay;
      // 0 <= tt < duration, by bit patterns: tt is never -0 (t is never negative), a negative
      // tt or a NaN has a pattern above every duration the short path allows.
      const float window = d->window;
      if (BitsOf(tt) < BitsOf(window)) {
        d->elapsed = elapsed;
        if (kCheckElapsed && elapsed > seen) seen = elapsed;
        const float start = d->start;
        setter(d->target, d->property, d->ease.get()(tt, start, d->end - start, window));
        continue;
      }
      // Anything else (waiting, a pass ending) takes the full path, which makes the same step.
    }
    if (!stepFull(d, step)) return;
  } while (d != last);
  if (kCheckElapsed) shortMax = seen;
}

// One tween as the update describes it, step by step. False: the walk stops here (a
// sequential tween that is not the head).
bool Tween::stepFull(TweenData* d, const Step& step) {
  const uint8_t flags = d->flags;
  if ((flags & TWEEN_SEQUENTIAL) && d != step.head) return false;
  if (flags & TWEEN_FINISHED) return true;

  const uint32_t before = d->elapsed;
  const uint32_t elapsed =
      before < step.wholeBelow ? before + step.dtWhole : ToMilliseconds(static_cast<float>(before) + step.dtMs);
  d->elapsed = elapsed;
  const float t = static_cast<float>(elapsed) * 0.001f;
  const float delay = d->delay;
  if (delay > t) {
    if (elapsed > *step.fullMax) *step.fullMax = elapsed;
    return true;
  }
  const float duration = d->duration;
  float tt = t - delay;
  if (tt > duration) tt = duration;

  if (!(flags & TWEEN_VALUES_READ)) {
    if (TweenGetter getter = step.getter) {
      if (flags & TWEEN_READ_START) d->start = getter(d->target, d->property);
      if (flags & TWEEN_READ_END) d->end = getter(d->target, d->property);
    }
    d->flags = static_cast<uint8_t>(d->flags | TWEEN_VALUES_READ);
    if (!(d->flags & (TWEEN_SEQUENTIAL | TWEEN_FINISHED)) && DurationAllowsShortPath(duration)) d->window = duration;
  }

  const float value = duration <= 0.0f ? d->end : d->ease(tt, d->start, d->end - d->start, duration);
  step.setter(d->target, d->property, value);

  if (tt >= duration) {
    if (d->repeat > 0) --d->repeat;
    if (TweenCompletion completion = d->completion)
      completion(reinterpret_cast<TweenHandle>(d), d->userData, d->target, d->repeat);
    if (d->repeat != 0) {
      d->elapsed = ToMilliseconds(static_cast<float>(d->elapsed) - (d->delay + d->duration) * 1000.0f);
      d->delay = d->repeatDelay;
    } else {
      step.engine->markFinished(d);
    }
  }
  if (d->elapsed > *step.fullMax) *step.fullMax = d->elapsed;
  return true;
}

void Tween::clear() {
  if (m_bUpdating) {
    for (TweenData* d = m_pHead; d; d = d->next) markFinished(d);
    m_bClearPending = true;
    return;
  }
  TweenData* d = m_pHead;
  while (d) {
    TweenData* next = d->next;
    freeTween(d);
    d = next;
  }
  m_pHead = m_pTail = m_pNewTween = nullptr;
  m_nFinished = 0;
  m_nElapsedBound = 0;
}

EaseFunc Tween::getEaseFunction(int code) {
  if (code < 0 || code >= kEaseCount) return &Linear::easeNone;
  return kEaseTable[code].func;
}

EaseFunc Tween::getEaseFunction(const char* name) {
  if (!name) return &Linear::easeNone;
  for (const EaseEntry& e : kEaseTable)
    if (std::strcmp(e.name, name) == 0) return e.func;
  return &Linear::easeNone;
}

const char* Tween::getEaseName(int code) {
  return (code >= 0 && code < kEaseCount) ? kEaseTable[code].name : nullptr;
}

int Tween::getEaseCount() { return kEaseCount; }

}  // namespace dovidiviza
