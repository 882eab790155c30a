// Tween engine and record pool against their plain baselines, measured in the same run.
//   BM_TweenUpdate: one frame of 50,000 live tweens, against a plain loop evaluating the same
//   easing functions into an array. Counter "ratio" = tween frame / plain loop (>= 1; the
//   plain loop is the limit).
//   BM_PoolNewFree: NewBuf/FreeBuf of tween records, against new/delete of the same record.
//   Counter "ratio" = pool time / heap time (below 1 means the pool is faster).
#include <benchmark/benchmark.h>

#include <time.h>

#include <vector>

#include "dovidiviza/CPoolUnSafeObj.h"
#include "dovidiviza/Tween.h"

using namespace dovidiviza;

namespace {

constexpr int kTweens = 50000;
constexpr float kFrame = 1.0f / 60.0f;

float g_afValues[kTweens];

float GetValue(void* target, int property) { return static_cast<float*>(target)[property]; }
void SetValue(void* target, int property, float value) { static_cast<float*>(target)[property] = value; }

// Thread CPU time: the machine may be shared, and both sides of a ratio must see the same
// conditions.
struct Clock {
  using time_point = double;
  static double now() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
  }
};
double Seconds(double a, double b) { return b - a; }

void BM_TweenUpdate(benchmark::State& state) {
  Tween tween;
  tween.setGetter(GetValue);
  tween.setSetter(SetValue);
  const int easeCount = Tween::getEaseCount();
  // Endless tweens of 1 to 3 s over every curve, so every frame updates all of them.
  std::vector<EaseFunc> ease(kTweens);
  std::vector<float> start(kTweens), change(kTweens), duration(kTweens), t(kTweens, 0.0f);
  std::vector<float> plain(kTweens);
  for (int i = 0; i < kTweens; ++i) {
    ease[i] = Tween::getEaseFunction(i % easeCount);
    start[i] = static_cast<float>(i % 100);
    change[i] = 50.0f;
    duration[i] = 1.0f + static_cast<float>(i % 3);
    if (!tween.fromTo(ease[i], g_afValues, i, 0, duration[i], 0, false, start[i], start[i] + change[i], -1,
                      nullptr, nullptr)) {
      state.SkipWithError("tween pool exhausted");
      return;
    }
  }

  double tweenSeconds = 0, plainSeconds = 0;
  for (auto _ : state) {
    auto a = Clock::now();
    tween.update(kFrame);
    auto b = Clock::now();
    for (int i = 0; i < kTweens; ++i) {
      float& ti = t[i];
      ti += kFrame;
      if (ti > duration[i]) ti -= duration[i];
      plain[i] = ease[i](ti, start[i], change[i], duration[i]);
    }
    benchmark::DoNotOptimize(plain.data());
    benchmark::ClobberMemory();
    auto c = Clock::now();
    tweenSeconds += Seconds(a, b);
    plainSeconds += Seconds(b, c);
    state.SetIterationTime(Seconds(a, b));
  }
  benchmark::DoNotOptimize(g_afValues);
  state.counters["tweens"] = kTweens;
  state.counters["tween_ms"] = 1e3 * tweenSeconds / static_cast<double>(state.iterations());
  state.counters["plain_ms"] = 1e3 * plainSeconds / static_cast<double>(state.iterations());
  state.counters["ratio"] = plainSeconds > 0 ? tweenSeconds / plainSeconds : 0;
}
BENCHMARK(BM_TweenUpdate)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PoolNewFree(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  sli::CPoolUnSafeObj<TweenData> pool(false, true);
  pool.Create(500, 50000, 500);
  std::vector<TweenData*> items(batch);
  // Grow the pool once so that the loop measures reuse, as the tween engine sees it.
  for (int i = 0; i < batch; ++i) items[i] = pool.NewBuf(nullptr);
  for (int i = 0; i < batch; ++i) pool.FreeBuf(items[i]);

  double poolSeconds = 0, heapSeconds = 0;
  for (auto _ : state) {
    auto a = Clock::now();
    for (int i = 0; i < batch; ++i) items[i] = pool.NewBuf(nullptr);
    benchmark::DoNotOptimize(items.data());
    for (int i = batch - 1; i >= 0; --i) pool.FreeBuf(items[i]);
    benchmark::ClobberMemory();
    auto b = Clock::now();
    for (int i = 0; i < batch; ++i) items[i] = new TweenData();
    benchmark::DoNotOptimize(items.data());
    for (int i = batch - 1; i >= 0; --i) delete items[i];
    benchmark::ClobberMemory();
    auto c = Clock::now();
    poolSeconds += Seconds(a, b);
    heapSeconds += Seconds(b, c);
    state.SetIterationTime(Seconds(a, b));
  }
  state.SetItemsProcessed(state.iterations() * batch);
  state.counters["heap_ns_per_item"] = 1e9 * heapSeconds / static_cast<double>(state.iterations() * batch);
  state.counters["ratio"] = heapSeconds > 0 ? poolSeconds / heapSeconds : 0;
}
BENCHMARK(BM_PoolNewFree)->Arg(1000)->Arg(50000)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
