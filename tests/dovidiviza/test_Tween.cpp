#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "dovidiviza/Tween.h"

using namespace dovidiviza;

namespace {

// A target with numbered float properties that records every write.
struct Props {
  std::map<int, float> values;
  std::vector<std::pair<int, float>> writes;
  int reads = 0;
  int writesOf(int property) const {
    int n = 0;
    for (const auto& w : writes) n += w.first == property;
    return n;
  }
};

float GetProp(void* target, int property) {
  auto* p = static_cast<Props*>(target);
  ++p->reads;
  return p->values[property];
}
void SetProp(void* target, int property, float value) {
  auto* p = static_cast<Props*>(target);
  p->values[property] = value;
  p->writes.emplace_back(property, value);
}

// Completion user data: records every call and runs an optional action.
struct Ends {
  std::vector<int> remaining;
  std::vector<TweenHandle> handles;
  std::function<void(TweenHandle, int)> action;
};
void OnEnd(TweenHandle handle, void* userData, void* target, int remaining) {
  auto* e = static_cast<Ends*>(userData);
  e->handles.push_back(handle);
  e->remaining.push_back(remaining);
  if (e->action) e->action(handle, remaining);
}

class TweenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recordsBefore = tweenRecordsInUse();
    tween.setGetter(GetProp);
    tween.setSetter(SetProp);
  }
  void TearDown() override {
    tween.clear();
    EXPECT_EQ(tweenRecordsInUse(), recordsBefore) << "tween records not given back";
  }
  // Advances until the tween engine is empty or limit updates ran; returns the count.
  int runUntilEmpty(float dt, int limit) {
    int n = 0;
    while (!tween.isEmpty() && n < limit) {
      tween.update(dt);
      ++n;
    }
    return n;
  }
  Tween tween;
  Props props;
  int recordsBefore = 0;
};

}  // namespace

TEST_F(TweenTest, NothingToAnimateSetsEndAtOnce) {
  props.values[1] = 3.0f;
  Ends ends;
  EXPECT_EQ(tween.to(&Linear::easeNone, &props, 1, 0, 0, 0, false, 5.0f, 0, OnEnd, &ends), 0u);
  EXPECT_EQ(props.writes, (std::vector<std::pair<int, float>>{{1, 5.0f}}));
  EXPECT_EQ(tween.fromTo(&Linear::easeNone, &props, 2, -1, 0, 0, false, 8.0f, 9.0f, 0, OnEnd, &ends), 0u);
  EXPECT_EQ(props.values[2], 9.0f);
  // A "from" tween ends on the current value, which it has not read yet.
  props.values[3] = 4.0f;
  EXPECT_EQ(tween.from(&Linear::easeNone, &props, 3, 0, 0, 0, false, 1.0f, 0, OnEnd, &ends), 0u);
  EXPECT_EQ(props.values[3], 4.0f);
  EXPECT_TRUE(tween.isEmpty());
  EXPECT_TRUE(ends.remaining.empty()) << "no completion without a tween";
  EXPECT_EQ(tweenRecordsInUse(), recordsBefore);

  // Any of delay, duration or repeat makes a real tween.
  EXPECT_NE(tween.to(&Linear::easeNone, &props, 4, 0.1f, 0, 0, false, 5.0f, 0, OnEnd, &ends), 0u);
  EXPECT_NE(tween.to(&Linear::easeNone, &props, 5, 0, 0, 0, false, 5.0f, 2, OnEnd, &ends), 0u);
  EXPECT_FALSE(tween.isEmpty());
}

TEST_F(TweenTest, MillisecondsAreTruncatedEveryUpdate) {
  // 1/60 s is 16.67 ms, counted as 16: one second takes 63 updates, not 60.
  props.values[0] = 0.0f;
  Ends ends;
  const TweenHandle h = tween.to(&Linear::easeNone, &props, 0, 0, 1.0f, 0, false, 100.0f, 0, OnEnd, &ends);
  ASSERT_NE(h, 0u);
  for (int i = 1; i <= 62; ++i) {
    tween.update(1.0f / 60.0f);
    EXPECT_EQ(tween.getTweenData(h)->elapsed, 16u * i);
  }
  EXPECT_TRUE(ends.remaining.empty());
  EXPECT_NEAR(props.values[0], 99.2f, 1e-4);
  tween.update(1.0f / 60.0f);
  EXPECT_EQ(ends.remaining, std::vector<int>{0});
  EXPECT_EQ(props.values[0], 100.0f) << "the last pass lands exactly on the end";
  EXPECT_EQ(runUntilEmpty(1.0f / 60.0f, 5), 1) << "unlinked at the next update";
  EXPECT_EQ(props.writes.size(), 63u);
}

TEST_F(TweenTest, RepeatCountsPasses) {
  struct Case {
    int repeat;
    int passesToRun;
    std::vector<int> remaining;
    bool endsByItself;
  } cases[] = {
      {0, 3, {0}, true},
      {1, 3, {0}, true},
      {3, 5, {2, 1, 0}, true},
      {-1, 4, {-1, -1, -1, -1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.repeat);
    Ends ends;
    tween.fromTo(&Quad::easeIn, &props, 0, 0, 0.1f, 0, false, 0.0f, 1.0f, c.repeat, OnEnd, &ends);
    for (int i = 0; i < c.passesToRun; ++i) tween.update(0.1f);
    EXPECT_EQ(ends.remaining, c.remaining);
    tween.update(0.1f);
    EXPECT_EQ(tween.isEmpty(), c.endsByItself);
    tween.clear();
  }
}

TEST_F(TweenTest, LaterPassesUseRepeatDelayAndTheValuesReadFirst) {
  props.values[0] = 10.0f;
  Ends ends;
  // First pass: 0.5 s delay, then 1 s from 10 to 20; second pass: 0.2 s delay.
  tween.to(&Linear::easeNone, &props, 0, 0.5f, 1.0f, 0.2f, false, 20.0f, 2, OnEnd, &ends);
  for (int i = 0; i < 4; ++i) tween.update(0.1f);
  EXPECT_TRUE(props.writes.empty()) << "nothing is written during the delay";
  EXPECT_EQ(props.reads, 0) << "values are read when the tween begins";
  tween.update(0.1f);
  EXPECT_EQ(props.reads, 1);
  EXPECT_EQ(props.values[0], 10.0f);
  tween.update(0.1f);
  EXPECT_NEAR(props.values[0], 11.0f, 1e-4);
  for (int i = 0; i < 9; ++i) tween.update(0.1f);
  EXPECT_EQ(ends.remaining, std::vector<int>{1});
  EXPECT_EQ(props.values[0], 20.0f);

  props.values[0] = 99.0f;  // changed between passes: the second pass does not read it again
  const size_t writes = props.writes.size();
  tween.update(0.1f);
  EXPECT_EQ(props.writes.size(), writes) << "0.2 s repeat delay";
  tween.update(0.1f);
  EXPECT_EQ(props.values[0], 10.0f) << "starts after the repeat delay, not the first delay";
  tween.update(0.1f);
  EXPECT_NEAR(props.values[0], 11.0f, 1e-4);
  EXPECT_EQ(props.reads, 1);
  EXPECT_EQ(runUntilEmpty(0.1f, 20), 10);
  EXPECT_EQ(ends.remaining, (std::vector<int>{1, 0}));
  EXPECT_EQ(props.values[0], 20.0f);
}

TEST_F(TweenTest, FromReadsTheEndWhenItBegins) {
  props.values[0] = 7.0f;
  tween.from(nullptr, &props, 0, 0.1f, 1.0f, 0, false, 2.0f, 0, nullptr, nullptr);
  props.values[0] = 12.0f;  // the value when the tween begins is the one that counts
  tween.update(0.1f);
  EXPECT_EQ(props.values[0], 2.0f) << "a null ease is linear";
  tween.update(0.5f);
  EXPECT_NEAR(props.values[0], 7.0f, 1e-4);
  runUntilEmpty(0.5f, 5);
  EXPECT_EQ(props.values[0], 12.0f);
}

TEST_F(TweenTest, SequentialTweenWaitsUntilEverythingBeforeItHasGone) {
  Ends endsA;
  tween.fromTo(&Linear::easeNone, &props, 0, 0, 0.2f, 0, false, 0, 1, 0, OnEnd, &endsA);
  tween.fromTo(&Linear::easeNone, &props, 1, 0, 0.2f, 0, true, 0, 1, 0, nullptr, nullptr);
  tween.fromTo(&Linear::easeNone, &props, 2, 0, 0.2f, 0, false, 0, 1, 0, nullptr, nullptr);
  tween.update(0.1f);
  tween.update(0.1f);
  EXPECT_EQ(endsA.remaining.size(), 1u);
  EXPECT_EQ(props.writesOf(1), 0);
  EXPECT_EQ(props.writesOf(2), 0) << "tweens behind a waiting sequential tween wait too";
  tween.update(0.1f);  // the first tween is unlinked: the sequential one is now the head
  EXPECT_EQ(props.writesOf(1), 1);
  EXPECT_EQ(props.writesOf(2), 1);
  EXPECT_NEAR(props.values[1], 0.5f, 1e-5);
}

TEST_F(TweenTest, TweensAddedByCallbacksStartAtTheNextUpdate) {
  Ends ends;
  TweenHandle added = 0;
  ends.action = [&](TweenHandle, int) {
    added = tween.fromTo(&Linear::easeNone, &props, 9, 0, 1.0f, 0, false, 0, 1, 0, nullptr, nullptr);
    tween.fromTo(&Linear::easeNone, &props, 8, 0, 1.0f, 0, false, 0, 1, 0, nullptr, nullptr);
  };
  tween.fromTo(&Linear::easeNone, &props, 0, 0, 0.1f, 0, false, 0, 1, 0, OnEnd, &ends);
  tween.fromTo(&Linear::easeNone, &props, 1, 0, 1.0f, 0, false, 0, 1, 0, nullptr, nullptr);
  tween.update(0.1f);
  ASSERT_NE(added, 0u);
  EXPECT_EQ(props.writesOf(1), 1) << "the rest of the list still runs";
  EXPECT_EQ(props.writesOf(9), 0);
  EXPECT_EQ(props.writesOf(8), 0);
  EXPECT_EQ(tween.getTweenData(added)->elapsed, 0u);
  tween.update(0.1f);
  EXPECT_EQ(props.writesOf(9), 1);
  EXPECT_EQ(props.writesOf(8), 1);
  EXPECT_EQ(tween.getTweenData(added)->elapsed, 100u) << "no time before it was added";
}

TEST_F(TweenTest, CallbacksRemovingTweens) {
  // A completion removes a tween later in the list (not updated any more), an earlier one
  // (already updated this time) and, on a repeating tween, itself (no further pass).
  Ends ends;
  TweenHandle early = tween.fromTo(&Linear::easeNone, &props, 0, 0, 1.0f, 0, false, 0, 1, 0, nullptr, nullptr);
  TweenHandle self = tween.fromTo(&Linear::easeNone, &props, 1, 0, 0.1f, 0, false, 0, 1, -1, OnEnd, &ends);
  TweenHandle late = tween.fromTo(&Linear::easeNone, &props, 2, 0, 1.0f, 0, false, 0, 1, 0, nullptr, nullptr);
  tween.fromTo(&Linear::easeNone, &props, 3, 0, 1.0f, 0, false, 0, 1, 0, nullptr, nullptr);
  ends.action = [&](TweenHandle h, int) {
    EXPECT_EQ(h, self);
    tween.remove(early);
    tween.remove(late);
    tween.remove(h);
    tween.remove(0);
  };
  tween.update(0.1f);
  EXPECT_EQ(props.writesOf(0), 1);
  EXPECT_EQ(props.writesOf(1), 1);
  EXPECT_EQ(props.writesOf(2), 0);
  EXPECT_EQ(props.writesOf(3), 1);
  tween.update(0.1f);
  tween.update(0.1f);
  EXPECT_EQ(ends.remaining, std::vector<int>{-1});
  EXPECT_EQ(props.writesOf(0), 1);
  EXPECT_EQ(props.writesOf(1), 1);
  EXPECT_EQ(props.writesOf(2), 0);
  EXPECT_EQ(props.writesOf(3), 3);
}

TEST_F(TweenTest, ClearFromACallback) {
  Ends ends;
  TweenHandle survivor = 0;
  ends.action = [&](TweenHandle, int) {
    tween.clear();
    survivor = tween.fromTo(&Linear::easeNone, &props, 9, 0, 1.0f, 0, false, 0, 1, 0, nullptr, nullptr);
  };
  tween.fromTo(&Linear::easeNone, &props, 0, 0, 1.0f, 0, false, 0, 1, 0, nullptr, nullptr);
  tween.fromTo(&Linear::easeNone, &props, 1, 0, 0.1f, 0, false, 0, 1, 3, OnEnd, &ends);
  tween.fromTo(&Linear::easeNone, &props, 2, 0, 1.0f, 0, false, 0, 1, 0, nullptr, nullptr);
  tween.update(0.1f);
  EXPECT_EQ(props.writesOf(2), 0) << "cleared tweens do not run";
  EXPECT_EQ(tweenRecordsInUse(), recordsBefore + 1) << "cleared records are back when the update returns";
  tween.update(0.1f);
  tween.update(0.1f);
  EXPECT_EQ(ends.remaining, std::vector<int>{2});
  EXPECT_EQ(props.writesOf(0), 1);
  EXPECT_EQ(props.writesOf(9), 2);
  EXPECT_EQ(tween.getTweenData(survivor)->elapsed, 200u);
}

TEST_F(TweenTest, ExhaustedPoolCreatesNothing) {
  std::vector<TweenHandle> handles;
  TweenHandle h;
  while ((h = tween.fromTo(&Linear::easeNone, &props, 0, 1.0f, 1.0f, 0, false, 0, 1, 0, nullptr, nullptr)) != 0)
    handles.push_back(h);
  EXPECT_EQ(static_cast<int>(handles.size()) + recordsBefore, 50000);
  EXPECT_TRUE(props.writes.empty()) << "a refused tween sets nothing";
  tween.remove(handles.front());
  tween.update(0.0f);
  EXPECT_NE(tween.fromTo(&Linear::easeNone, &props, 0, 1.0f, 1.0f, 0, false, 0, 1, 0, nullptr, nullptr), 0u)
      << "a record freed by an update is available again";
}

TEST_F(TweenTest, BadFrameTimesDoNotBreakTheClock) {
  TweenHandle h = tween.fromTo(&Linear::easeNone, &props, 0, 0, 1.0f, 0, false, 0, 1, 0, nullptr, nullptr);
  tween.update(0.25f);
  tween.update(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(tween.getTweenData(h)->elapsed, 250u);
  tween.update(-0.1f);  // counts as zero: a tween never runs backwards
  EXPECT_EQ(tween.getTweenData(h)->elapsed, 250u);
  EXPECT_EQ(props.values[0], 0.25f);
  tween.update(-std::numeric_limits<float>::infinity());
  EXPECT_EQ(tween.getTweenData(h)->elapsed, 250u);
  tween.update(1e30f);
  EXPECT_EQ(props.values[0], 1.0f);
  EXPECT_TRUE(tween.getTweenData(h)->flags & TWEEN_FINISHED);
}

// The update may add whole milliseconds where that is exact; every elapsed time must still be
// the float sum truncated, for frame times with and without fractions of a millisecond and
// for elapsed times up to where floats stop holding every integer.
TEST_F(TweenTest, ElapsedIsTheTruncatedFloatSumAtEveryMagnitude) {
  const float frames[] = {1.0f / 60, 1.0f / 30, 0.016f, 0.0166667f, 0.001f, 0.0005f, 1.0f / 3, 0.9999f,
                          0.25f, 2.0f, 0.0f, 1e-7f};
  const float starts[] = {0.0f, 1000.0f, 65536.5f, 1048575.9f, 4194303.0f, 16777000.0f, 16777215.0f, 40000000.0f};
  for (float start : starts) {
    for (float dt : frames) {
      TweenHandle h = tween.fromTo(&Linear::easeNone, &props, 0, 0, 1e9f, 0, false, 0, 1, 0, nullptr, nullptr);
      tween.update(start * 0.001f);  // start in milliseconds
      uint32_t expected = tween.getTweenData(h)->elapsed;
      for (int i = 0; i < 300; ++i) {
        tween.update(dt);
        const float sum = static_cast<float>(expected) + dt * 1000.0f;
        expected = sum > 0.0f ? static_cast<uint32_t>(sum) : 0u;
        ASSERT_EQ(tween.getTweenData(h)->elapsed, expected) << "start " << start << " dt " << dt << " step " << i;
      }
      tween.clear();
    }
  }
}

namespace {

// The update written out plainly, step by step, for comparison: one list, every tween
// visited in order with the float arithmetic as stated.
struct RefTween {
  EaseFunc ease;
  int property;
  uint32_t elapsed = 0;
  float delay, duration, repeatDelay, start, end;
  bool readStart, readEnd, sequential, read = false, finished = false;
  int repeat;
};
struct RefEngine {
  std::vector<RefTween> list;
  Props* props;
  std::vector<std::pair<int, int>>* completions;
  static uint32_t truncated(float ms) {
    if (!(ms > 0.0f)) return 0;
    if (ms >= 4294967040.0f) return 4294967040u;
    return static_cast<uint32_t>(ms);
  }
  // Drops the finished tweens and their handles (kept beside list, in list order), as the engine
  // unlinks them when its update begins.
  void dropFinished(std::vector<TweenHandle>& handles) {
    size_t kept = 0;
    for (size_t i = 0; i < handles.size(); ++i) {
      if (list[i].finished) continue;
      handles[kept] = handles[i];
      list[kept++] = list[i];
    }
    handles.resize(kept);
    list.resize(kept, RefTween{});
  }
  void update(float dt) {  // finished tweens are already gone (the test unlinks them)
    if (!(dt > 0.0f)) dt = 0.0f;
    for (size_t i = 0; i < list.size(); ++i) {
      RefTween& r = list[i];
      if (r.sequential && i != 0) break;
      if (r.finished) continue;
      r.elapsed = truncated(static_cast<float>(r.elapsed) + dt * 1000.0f);
      const float t = static_cast<float>(r.elapsed) * 0.001f;
      if (r.delay > t) continue;
      float tt = t - r.delay;
      if (tt > r.duration) tt = r.duration;
      if (!r.read) {
        if (r.readStart) r.start = GetProp(props, r.property);
        if (r.readEnd) r.end = GetProp(props, r.property);
        r.read = true;
      }
      SetProp(props, r.property, r.duration <= 0.0f ? r.end : r.ease(tt, r.start, r.end - r.start, r.duration));
      if (tt >= r.duration) {
        if (r.repeat > 0) --r.repeat;
        completions->emplace_back(r.property, r.repeat);
        if (r.repeat != 0) {
          r.elapsed = truncated(static_cast<float>(r.elapsed) - (r.delay + r.duration) * 1000.0f);
          r.delay = r.repeatDelay;
        } else {
          r.finished = true;
        }
      }
    }
  }
};

std::vector<std::pair<int, int>>* g_pCompletions = nullptr;
void RecordEndOf(TweenHandle handle, void*, void*, int remaining) {
  g_pCompletions->emplace_back(Tween::getTweenData(handle)->property, remaining);
}

}  // namespace

// Random mixes of every kind of tween (waiting, repeating for a while or for ever, zero
// durations, negative delays, sequential, reading their values late) under frame times with and
// without fractions of a millisecond, with tweens added and removed between frames: every
// getter read, setter write and completion matches the plain walk, value for value.
TEST_F(TweenTest, UpdateMatchesThePlainWalk) {
  Props refProps;
  std::vector<std::pair<int, int>> ours, theirs;
  RefEngine ref{{}, &refProps, &theirs};
  std::vector<TweenHandle> handles;  // in list order, beside ref.list
  unsigned seed = 12345;
  auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  const float delays[] = {0.0f, 0.0f, 0.05f, 0.3f, -0.2f, 1.25f};
  const float durations[] = {0.5f, 1.0f, 0.016f, 0.0f, 2.5f, 0.1f};
  const int repeats[] = {0, 1, 3, 2, 0, 1, 2, -1};  // for ever rarely, or the list fills up
  const float frames[] = {1.0f / 60, 1.0f / 30, 0.016f, 0.25f, 0.0f, 0.05f};
  int property = 0;
  for (int round = 0; round < 1500; ++round) {
    const int adds = static_cast<int>(next(3));
    for (int a = 0; a < adds; ++a) {
      RefTween r;
      r.ease = Tween::getEaseFunction(static_cast<int>(next(36)));
      r.property = property++;
      r.delay = delays[next(6)];
      r.duration = durations[next(6)];
      r.repeatDelay = delays[next(6)];
      r.repeat = repeats[next(8)];
      r.sequential = next(40) == 0;
      const unsigned kind = next(3);  // to, from, fromTo
      r.readStart = kind == 0;
      r.readEnd = kind == 1;
      r.start = kind == 0 ? 0.0f : static_cast<float>(next(100));
      r.end = kind == 1 ? 0.0f : static_cast<float>(next(100)) - 50.0f;
      props.values[r.property] = refProps.values[r.property] = static_cast<float>(next(20));
      g_pCompletions = &ours;
      TweenHandle h = tween.add(r.ease, &props, r.property, r.delay, r.duration, r.repeatDelay, r.sequential,
                                r.readStart, r.start, r.readEnd, r.end, r.repeat, RecordEndOf, nullptr);
      if (h == 0) {  // nothing to animate: the end value at once
        SetProp(&refProps, r.property, r.readEnd ? GetProp(&refProps, r.property) : r.end);
        continue;
      }
      handles.push_back(h);
      ref.list.push_back(r);
    }
    if (!handles.empty() && next(2) == 0) {  // one removed between frames
      const size_t victim = next(static_cast<unsigned>(handles.size()));
      if (!ref.list[victim].finished) {
        tween.remove(handles[victim]);
        ref.list[victim].finished = true;
      }
    }
    // What finished goes now: the engine unlinks it at the start of its update.
    ref.dropFinished(handles);
    const float dt = frames[next(6)];
    tween.update(dt);
    ref.update(dt);
    ASSERT_EQ(props.writes, refProps.writes) << "round " << round;
    ASSERT_EQ(props.reads, refProps.reads) << "round " << round;
    ASSERT_EQ(ours, theirs) << "round " << round;
  }
  g_pCompletions = nullptr;
}

namespace {

// Bit for bit: NaN values must match too.
bool SameWrites(const std::vector<std::pair<int, float>>& a, const std::vector<std::pair<int, float>>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].first != b[i].first || std::memcmp(&a[i].second, &b[i].second, sizeof(float)) != 0) return false;
  return true;
}

// The engine and the plain walk side by side over the same tweens and frames.
struct Twin {
  Twin(Tween& t, Props& p) : tween(t), props(p) {}
  Tween& tween;
  Props& props;
  Props refProps;
  std::vector<std::pair<int, int>> ours, theirs;
  RefEngine ref{{}, &refProps, &theirs};
  std::vector<TweenHandle> handles;

  void add(const RefTween& r) {
    props.values[r.property] = refProps.values[r.property] = 3.0f;
    g_pCompletions = &ours;
    const TweenHandle h = tween.add(r.ease, &props, r.property, r.delay, r.duration, r.repeatDelay, r.sequential,
                                    r.readStart, r.start, r.readEnd, r.end, r.repeat, RecordEndOf, nullptr);
    if (h == 0) {
      SetProp(&refProps, r.property, r.readEnd ? GetProp(&refProps, r.property) : r.end);
      return;
    }
    handles.push_back(h);
    ref.list.push_back(r);
  }
  void removeProperty(int property) {
    for (size_t i = 0; i < ref.list.size(); ++i)
      if (ref.list[i].property == property && !ref.list[i].finished) {
        tween.remove(handles[i]);
        ref.list[i].finished = true;
      }
  }
  ::testing::AssertionResult step(float dt) {
    ref.dropFinished(handles);
    g_pCompletions = &ours;
    tween.update(dt);
    ref.update(dt);
    g_pCompletions = nullptr;
    if (!SameWrites(props.writes, refProps.writes)) return ::testing::AssertionFailure() << "writes differ";
    if (props.reads != refProps.reads) return ::testing::AssertionFailure() << "reads differ";
    if (ours != theirs) return ::testing::AssertionFailure() << "completions differ";
    for (size_t i = 0; i < handles.size(); ++i)
      if (Tween::getTweenData(handles[i])->elapsed != ref.list[i].elapsed)
        return ::testing::AssertionFailure() << "clock of property " << ref.list[i].property << " differs";
    return ::testing::AssertionSuccess();
  }
};

RefTween TweenOf(int property, float delay, float duration, int repeat, float repeatDelay = 0.0f) {
  RefTween r;
  r.ease = &Quad::easeInOut;
  r.property = property;
  r.delay = delay;
  r.duration = duration;
  r.repeatDelay = repeatDelay;
  r.repeat = repeat;
  r.readStart = property % 2 == 0;  // every other one reads its start when it begins
  r.readEnd = r.sequential = false;
  r.start = 1.0f;
  r.end = 9.0f;
  return r;
}

}  // namespace

// Durations and delays at the edges of the float range (negative, signed zeros, NaN of either
// sign, infinities) take whichever path the update picks and still give the plain walk's
// writes, clocks and completions.
TEST_F(TweenTest, OddDurationsAndDelaysMatchThePlainWalk) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float durations[] = {-1.0f, -0.0f, 0.0f, nan, -nan, inf, 0.05f, 1e-7f};
  const float delays[] = {0.0f, -0.0f, -0.2f, 0.03f, nan, -inf, inf};
  Twin twin(tween, props);
  int property = 0;
  for (float duration : durations)
    for (float delay : delays) {
      twin.add(TweenOf(property++, delay, duration, 3, delay));
      twin.add(TweenOf(property++, delay, duration, -1, 0.01f));
    }
  const float frames[] = {1.0f / 60, 0.0f, 0.016f, 0.1f};
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(twin.step(frames[i % 4])) << "frame " << i;
}

// Clocks pushed past where whole milliseconds may be added (long tweens under huge frames),
// then those tweens removed while others run on: the update must still step every clock as
// the float sum truncated.
TEST_F(TweenTest, ClocksPastTheWholeMillisecondLimitMatchThePlainWalk) {
  Twin twin(tween, props);
  twin.add(TweenOf(0, 0, 1e5f, 0));            // lives long enough to pass 2^23 ms
  twin.add(TweenOf(1, 0, 0.5f, -1));           // short passes for ever
  twin.add(TweenOf(2, 0, 2.0f, -1, -10.0f));   // later passes start so late that every one ends at once
  twin.add(TweenOf(3, 1.0f, 3e4f, 2, -5.0f));  // long passes, the second one begun late
  const float frames[] = {1.0f / 60, 1.0f / 30, 0.016f, 0.0166667f};
  int frame = 0;
  for (int round = 0; round < 6; ++round) {
    ASSERT_TRUE(twin.step(3000.0f)) << "round " << round;
    for (int i = 0; i < 30; ++i, ++frame) ASSERT_TRUE(twin.step(frames[frame % 4])) << "frame " << frame;
  }
  twin.removeProperty(0);
  twin.removeProperty(3);
  twin.add(TweenOf(4, 0, 5.0f, -1));
  for (int i = 0; i < 200; ++i, ++frame) ASSERT_TRUE(twin.step(frames[frame % 4])) << "frame " << frame;
  twin.removeProperty(2);
  for (int i = 0; i < 100; ++i, ++frame) ASSERT_TRUE(twin.step(frames[frame % 4])) << "frame " << frame;
}

// A record keeps its easing and completion functions as one shared index: each must read back
// as stored, for every mix, and storing one must leave the other as it was.
TEST_F(TweenTest, EaseAndCompletionReadBackAndChangeApart) {
  const EaseFunc eases[] = {nullptr, &Quad::easeIn, &Bounce::easeOut, &Sine::easeInOut};
  const TweenCompletion completions[] = {nullptr, OnEnd, [](TweenHandle, void*, void*, int) {}};
  std::vector<std::pair<TweenHandle, std::pair<EaseFunc, TweenCompletion>>> made;
  for (EaseFunc e : eases)
    for (TweenCompletion c : completions) {
      const TweenHandle h = tween.fromTo(e, &props, 0, 0, 1.0f, 0, false, 0, 1, 0, c, nullptr);
      ASSERT_NE(h, 0u);
      made.push_back({h, {e ? e : &Linear::easeNone, c}});
    }
  for (const auto& m : made) {
    TweenData* d = Tween::getTweenData(m.first);
    EXPECT_EQ(static_cast<EaseFunc>(d->ease), m.second.first);
    EXPECT_EQ(static_cast<TweenCompletion>(d->completion), m.second.second);
  }
  TweenData* d = Tween::getTweenData(made[4].first);  // Quad::easeIn with OnEnd
  d->completion = nullptr;
  EXPECT_EQ(static_cast<EaseFunc>(d->ease), &Quad::easeIn);
  EXPECT_EQ(static_cast<TweenCompletion>(d->completion), nullptr);
  d->ease = &Expo::easeOut;
  EXPECT_EQ(static_cast<EaseFunc>(d->ease), &Expo::easeOut);
  EXPECT_EQ(static_cast<TweenCompletion>(d->completion), nullptr);
  d->completion = OnEnd;
  EXPECT_EQ(static_cast<EaseFunc>(d->ease), &Expo::easeOut);
  EXPECT_EQ(static_cast<TweenCompletion>(d->completion), &OnEnd);
  // The neighbours keep theirs.
  EXPECT_EQ(static_cast<EaseFunc>(Tween::getTweenData(made[5].first)->ease), &Quad::easeIn);
  EXPECT_EQ(static_cast<TweenCompletion>(Tween::getTweenData(made[3].first)->completion), nullptr);
}
