// One step of 2000 live particles of a typical effect (four active behaviour lists, a force
// and air friction) against a plain structure-of-arrays loop doing the same arithmetic on the
// same sample tables. The "ratio" counter is the engine's cost per particle step over the loop's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "particle/ParticleLog.h"
#include "particle/Generator.h"
#include "particle/GeneratorData.h"
#include "particle/Particle.h"
#include "particle/ParticleSpace.h"
#include "particle/ParticleSystemData.h"
#include "particle/ParticleUtil.h"

namespace {

constexpr float kDt = 1.0f / 30.0f;
constexpr int kParticles = ParticleSpace::kPoolSize;

struct Engine {
  std::vector<unsigned char> bytes;
  ParticleSystemData data;
  std::unique_ptr<Generator> generator;

  bool Load(const char* file = BENCH_EFFECT) {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    particle::InputStream s(bytes.data(), static_cast<int32_t>(bytes.size()), particle::ENDIAN_BIG);
    if (!data.LoadFromStream(s) || data.m_vecGenerators.size() != 1) return false;
    ParticleSpace::Init();
    srand48(1);
    ParticleUtil::InitUtil();
    generator.reset(new Generator(data.m_vecGenerators[0].get()));
    generator->CreateParticleSpaces();
    for (int i = 0; i < 200 && Live() < kParticles; ++i) generator->OnUpdate(kDt);
    return Live() == kParticles;
  }
  size_t Live() const { return generator->m_vecParticleSpaces[0]->m_vecParticles.size(); }
};

// The same particles as plain arrays, the same tables as plain float vectors.
struct Plain {
  struct Table {
    std::vector<float> v;
    int stride = 1;
    float last = 0;
    const float* At(float age) const {
      float x = age > last ? ParticleUtil::RemFloat(age, last) : age;
      float p = 30.0f * x;
      int n = static_cast<int>(v.size()) / stride;
      int i = (p > -1.0f && p < static_cast<float>(n)) ? static_cast<int>(p) : n - 1;
      return &v[static_cast<size_t>(i) * stride];
    }
  };
  Table alpha, color, size, scaleX;
  std::vector<float> age, life, alphaOut, baseAlpha, r, g, b, baseR, baseG, baseB, sz, baseSize,
      sx, baseSx, speed, weight, dx, dy, dz, px, py, pz, rot, spin;
  std::vector<int> tick;
  float fx = 0, fy = 0, fz = 0, strength = 0, weightFactor = 0, coefficient = 0, sizeFactor = 0;

  static Table From(const ValueList& l) {
    Table t;
    const ListObject& k = l.Keys();
    t.stride = k.Stride();
    t.last = k.LastTime();
    for (int i = 0; i < k.SampleCount(); ++i)
      for (int c = 0; c < t.stride; ++c) t.v.push_back(k.Sample(i)[c]);
    return t;
  }

  void Copy(const Engine& e) {
    const GeneratorData& d = *e.data.m_vecGenerators[0];
    const ParticleBehaviour& pb = *d.m_pParticleBehaviour;
    alpha = From(pb.List(0));
    color = From(pb.List(1));
    size = From(pb.List(5));
    scaleX = From(pb.List(11));
    const auto& f = static_cast<const GenericForce&>(*d.m_vecModifiers[0]);
    const auto& a = static_cast<const AirFriction&>(*d.m_vecModifiers[1]);
    fx = f.m_kForce.m_fX, fy = f.m_kForce.m_fY, fz = f.m_kForce.m_fZ;
    strength = f.m_fStrength, weightFactor = f.m_fWeightFactor;
    coefficient = a.m_fCoefficient, sizeFactor = a.m_fSizeFactor;
    for (Particle* p : e.generator->m_vecParticleSpaces[0]->m_vecParticles) {
      age.push_back(p->m_fAge), life.push_back(p->m_fLife), alphaOut.push_back(p->m_fAlpha);
      baseAlpha.push_back(p->m_fBaseAlpha), r.push_back(0), g.push_back(0), b.push_back(0);
      baseR.push_back(p->m_kBaseColor.m_fR), baseG.push_back(p->m_kBaseColor.m_fG);
      baseB.push_back(p->m_kBaseColor.m_fB), sz.push_back(p->m_fSize), baseSize.push_back(p->m_fBaseSize);
      sx.push_back(p->m_fScaleX), baseSx.push_back(p->m_fBaseScaleX), speed.push_back(p->m_fSpeed);
      weight.push_back(p->m_fWeight), dx.push_back(p->m_kDirection.m_fX), dy.push_back(p->m_kDirection.m_fY);
      dz.push_back(p->m_kDirection.m_fZ), px.push_back(p->m_kPosition.m_fX), py.push_back(p->m_kPosition.m_fY);
      pz.push_back(p->m_kPosition.m_fZ), rot.push_back(p->m_fRotation), spin.push_back(p->m_fSpin);
      tick.push_back(p->m_nFrameTick);
    }
  }

  size_t Step(float dt) {
    size_t alive = 0;
    const size_t n = age.size();
    for (size_t i = 0; i < n; ++i) {
      const float a = age[i];
      alphaOut[i] = baseAlpha[i] * alpha.At(a)[0];
      const float* c = color.At(a);
      r[i] = baseR[i] * c[0];
      g[i] = baseG[i] * c[1];
      b[i] = baseB[i] * c[2];
      sz[i] = baseSize[i] * size.At(a)[0];
      sx[i] = baseSx[i] * scaleX.At(a)[0];

      const float k = (strength * dt) * (weight[i] * weightFactor + 1.0f);
      float vx = dx[i] * speed[i] + fx * k, vy = dy[i] * speed[i] + fy * k, vz = dz[i] * speed[i] + fz * k;
      float len = static_cast<float>(std::sqrt(static_cast<double>(vx * vx + vy * vy + vz * vz)));
      speed[i] = len;
      if (len != 0.0f) {
        float inv = 1.0f / len;
        vx *= inv, vy *= inv, vz *= inv;
      }
      dx[i] = vx, dy[i] = vy, dz[i] = vz;
      speed[i] = speed[i] - speed[i] * (coefficient * dt * (sz[i] * sizeFactor + 1.0f));

      px[i] += dx[i] * speed[i] * dt;
      py[i] += dy[i] * speed[i] * dt;
      pz[i] += dz[i] * speed[i] * dt;
      rot[i] += spin[i] * dt;
      life[i] -= dt;
      age[i] += dt;
      tick[i] += 1;
      alive += life[i] >= 0.0f;
    }
    return alive;
  }
};

void Setup(Engine& e, Plain& p, benchmark::State& state) {
  particle::setLogSink([](const char*) {});
  if (!e.Load()) {
    state.SkipWithError("benchmark effect did not load or fill the pool");
    return;
  }
  p.Copy(e);
}

void BM_EngineStep(benchmark::State& state) {
  Engine e;
  Plain p;
  Setup(e, p, state);
  for (auto _ : state) {
    e.generator->OnUpdate(kDt);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kParticles);
}

void BM_PlainStep(benchmark::State& state) {
  Engine e;
  Plain p;
  Setup(e, p, state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(p.Step(kDt));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kParticles);
}

// Both in alternation, so the ratio comes from one stretch of the same machine state.
void BM_EngineOverPlain(benchmark::State& state) {
  Engine e;
  Plain p;
  Setup(e, p, state);
  using Clock = std::chrono::steady_clock;
  double engineNs = 0, plainNs = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    e.generator->OnUpdate(kDt);
    benchmark::ClobberMemory();
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(p.Step(kDt));
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    engineNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    plainNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  double steps = static_cast<double>(state.iterations()) * kParticles;
  state.counters["engine_ns_per_particle"] = engineNs / steps;
  state.counters["plain_ns_per_particle"] = plainNs / steps;
  state.counters["ratio"] = plainNs > 0 ? engineNs / plainNs : 0;
  state.counters["live"] = static_cast<double>(e.Live());
}

// Throughput as the LOVE peer harness reports it: the LOVE-equivalent effect warmed up to
// 2000 live particles (counted), then 600 fixed steps of 1/30 s; live particles summed over
// the steps / wall milliseconds of the steps. Counter "particles_per_ms".
void BM_LoveEquivalentThroughput(benchmark::State& state) {
  particle::setLogSink([](const char*) {});
  Engine e;
  if (!e.Load(LOVE_EFFECT)) {
    state.SkipWithError("the LOVE-equivalent effect did not load or reach 2000 live particles");
    return;
  }
  for (int i = 0; i < 60; ++i) e.generator->OnUpdate(kDt);  // into the steady state
  using Clock = std::chrono::steady_clock;
  double ms = 0, live = 0, steps = 0;
  for (auto _ : state) {
    for (int i = 0; i < 600; ++i) {
      auto t0 = Clock::now();
      e.generator->OnUpdate(kDt);
      benchmark::ClobberMemory();
      ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      live += static_cast<double>(e.Live());
    }
    steps += 600;
  }
  state.counters["particles_per_ms"] = live / ms;
  state.counters["live_avg"] = live / steps;
}
BENCHMARK(BM_LoveEquivalentThroughput)->Iterations(3)->Unit(benchmark::kMillisecond);

// Steps taken alternately cold (after 16 MB of plain stores through the cache, as a drawn frame
// makes with its frame buffer, vertices and bins between two updates: the step then finds its
// particles outside the core's caches) and warm (straight after), 300 pairs a benchmark
// iteration. Counters "particles_per_ms" (cold), "warm_particles_per_ms", "warm_ratio" and
// "live_avg"; live() counts the particles after each step.
template <typename Step, typename Live>
void StepColdAndWarm(benchmark::State& state, Step step, Live live) {
  std::vector<unsigned char> frame(16 << 20);
  using Clock = std::chrono::steady_clock;
  double coldMs = 0, warmMs = 0, count = 0;
  unsigned char fill = 0;
  for (auto _ : state) {
    for (int i = 0; i < 300; ++i) {
      // Plain stores through the cache, as a renderer's (a large memset may bypass it).
      ++fill;
      for (size_t k = 0; k < frame.size(); k += 64) frame[k] = static_cast<unsigned char>(frame[k] + fill);
      benchmark::ClobberMemory();
      auto t0 = Clock::now();
      step();
      benchmark::ClobberMemory();
      auto t1 = Clock::now();
      count += static_cast<double>(live());
      step();
      benchmark::ClobberMemory();
      auto t2 = Clock::now();
      count += static_cast<double>(live());
      coldMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
      warmMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
  }
  state.counters["particles_per_ms"] = count / 2 / coldMs;
  state.counters["warm_particles_per_ms"] = count / 2 / warmMs;
  state.counters["warm_ratio"] = warmMs / coldMs;
  state.counters["live_avg"] = count / 2 / (300.0 * static_cast<double>(state.iterations()));
}

// The LOVE-equivalent effect's steps, cold and warm.
void BM_LoveEquivalentAfterEviction(benchmark::State& state) {
  particle::setLogSink([](const char*) {});
  Engine e;
  if (!e.Load(LOVE_EFFECT)) {
    state.SkipWithError("the LOVE-equivalent effect did not load or reach 2000 live particles");
    return;
  }
  for (int i = 0; i < 60; ++i) e.generator->OnUpdate(kDt);
  StepColdAndWarm(state, [&] { e.generator->OnUpdate(kDt); }, [&] { return e.Live(); });
}
BENCHMARK(BM_LoveEquivalentAfterEviction)->Iterations(3)->Unit(benchmark::kMillisecond);

// The drawn system's effect (two generators of 1000 with births and deaths every step, as
// bench_particle_system runs it) stepped without drawing, cold and warm.
void BM_DrawnEffectSteps(benchmark::State& state) {
  particle::setLogSink([](const char*) {});
  std::ifstream in(DRAWN_EFFECT, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
  particle::InputStream s(bytes.data(), static_cast<int32_t>(bytes.size()), particle::ENDIAN_BIG);
  ParticleSystemData data;
  if (!data.LoadFromStream(s) || data.m_vecGenerators.size() != 2) {
    state.SkipWithError("the drawn effect did not load");
    return;
  }
  ParticleSpace::Init();
  srand48(1);
  ParticleUtil::InitUtil();
  std::vector<std::unique_ptr<Generator>> gens;
  for (auto& d : data.m_vecGenerators) {
    gens.emplace_back(new Generator(d.get()));
    gens.back()->CreateParticleSpaces();
  }
  auto step = [&] {
    for (auto& g : gens) g->OnUpdate(kDt);
  };
  for (int i = 0; i < 200; ++i) step();
  StepColdAndWarm(state, step, [&] {
    size_t n = 0;
    for (auto& g : gens) n += g->m_vecParticleSpaces[0]->m_vecParticles.size();
    return n;
  });
}
BENCHMARK(BM_DrawnEffectSteps)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK(BM_EngineStep);
BENCHMARK(BM_PlainStep);
BENCHMARK(BM_EngineOverPlain);
BENCHMARK_MAIN();
