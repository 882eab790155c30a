#include "particle/ParticleStep.h"

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KIVO_STEP_AVX2 1
#endif

#include "particle/Modifier.h"
#include "particle/Particle.h"
#include "particle/ParticleBehaviour.h"
#include "particle/ParticleSpace.h"

namespace particle_step {

namespace {
bool g_allowEightLanes = true;
}

void AllowEightLanes(bool allow) { g_allowEightLanes = allow; }

#if defined(__SSE2__)

namespace {

// Particles a block: the arrays stay in the first-level cache and each loop below is long
// enough to run several particles' chains (division, square root) side by side.
constexpr size_t kBlock = 32;
// Particles come from anywhere in the pool and, right after a frame was drawn, from outside
// the cache: the gather fetches every line of the particle this far ahead.
constexpr size_t kPrefetchAhead = 48;

void prefetchParticle(const Particle* p) {
  const char* line = reinterpret_cast<const char*>(p);
  for (int k = 0; k < Particle::kCacheLines; ++k) __builtin_prefetch(line + 64 * k, 1);
}

// Four lanes at a time. select(m, a, b): a where the mask is set, else b.
inline __m128 select(__m128 m, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
inline __m128i select(__m128i m, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}

// std::trunc: a float of magnitude 2^23 or more is already whole, and NaN and the
// infinities stay as they are. A zero comes out +0 where trunc gives -0; the one use below,
// the remainder a - trunc(a / b) * b, gives the same result either way.
inline __m128 trunc4(__m128 q) {
  const __m128 magnitude = _mm_and_ps(q, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
  const __m128 small = _mm_cmplt_ps(magnitude, _mm_set1_ps(8388608.0f));
  return select(small, _mm_cvtepi32_ps(_mm_cvttps_epi32(q)), q);
}

#if KIVO_STEP_AVX2
// The same operations eight lanes at a time, for processors with AVX2 (chosen at run time).
// The target enables no fused multiply-add, so every product and sum is rounded as in the
// four-lane code and the results are the same bit for bit.
#define KIVO_AVX2 __attribute__((target("avx2")))
KIVO_AVX2 inline __m256 select8(__m256 m, __m256 a, __m256 b) { return _mm256_blendv_ps(b, a, m); }
KIVO_AVX2 inline __m256i select8(__m256i m, __m256i a, __m256i b) {
  return _mm256_blendv_epi8(b, a, m);
}
KIVO_AVX2 inline __m256 trunc8(__m256 q) {
  const __m256 magnitude = _mm256_and_ps(q, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)));
  const __m256 small = _mm256_cmp_ps(magnitude, _mm256_set1_ps(8388608.0f), _CMP_LT_OQ);
  return select8(small, _mm256_cvtepi32_ps(_mm256_cvttps_epi32(q)), q);
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

struct Block {
  float age[kBlock], life[kBlock];
  float dx[kBlock], dy[kBlock], dz[kBlock];
  float px[kBlock], py[kBlock], pz[kBlock];
  float speed[kBlock], weight[kBlock], size[kBlock], spin[kBlock], rotation[kBlock];
  int32_t tick[kBlock];
  // The behaviour's scratch values (one float, one colour), as the per-particle walk keeps them.
  float v[kBlock], c[3][kBlock];

  void Clear(size_t from) {
    for (size_t i = from; i < kBlock; ++i) {
      age[i] = life[i] = dx[i] = dy[i] = dz[i] = px[i] = py[i] = pz[i] = 0.0f;
      speed[i] = weight[i] = size[i] = spin[i] = rotation[i] = 0.0f;
      tick[i] = 0;
    }
  }
};

// Where each particle of the block reads one list: its sample index, whether the list yields
// a value there (its start time is not ahead of the age) and whether all of them do. Lists
// over the same span (the common case: every list over the particle's life) share one.
struct Positions {
  int32_t index[kBlock];
  int32_t yields[kBlock];
  bool all;

  // Whether l reads at the same samples as m.
  static bool Same(const ParticleBehaviour::Lookup& l, const ParticleBehaviour::Lookup& m) {
    return l.count == m.count && l.resolution == m.resolution && l.first == m.first && l.last == m.last &&
           l.start == m.start && l.loop == m.loop;
  }

  // The tests of ParticleBehaviour::Fetch, four lanes at a time. Past the last key a looping
  // list wraps (Wrap; a remainder by 0 leaves the age as it is, None) and the others stay at
  // the last key (Hold).
  enum Past { kWrap, kHold, kNone };
  template <Past past>
  void Find(const ParticleBehaviour::Lookup& l, const float* age) {
    const __m128 last = _mm_set1_ps(l.last), first = _mm_set1_ps(l.first), start = _mm_set1_ps(l.start);
    const __m128 res = _mm_set1_ps(l.resolution), count = _mm_set1_ps(static_cast<float>(l.count));
    const __m128 minusOne = _mm_set1_ps(-1.0f);
    const __m128i lastIndex = _mm_set1_epi32(l.count - 1);
    int yielding = 0xf;
    for (size_t i = 0; i < kBlock; i += 4) {
      const __m128 a = _mm_loadu_ps(age + i);
      __m128 x = a;
      if (past == kWrap)
        x = select(_mm_cmpgt_ps(a, last), _mm_sub_ps(a, _mm_mul_ps(trunc4(_mm_div_ps(a, last)), last)), a);
      else if (past == kHold)
        x = select(_mm_cmpgt_ps(a, last), last, a);
      const __m128 p = _mm_mul_ps(res, x);
      // Truncation toward zero; anything outside the table (negative, NaN) takes the last.
      const __m128i inside = _mm_castps_si128(_mm_and_ps(_mm_cmpgt_ps(p, minusOne), _mm_cmplt_ps(p, count)));
      __m128i k = select(inside, _mm_cvttps_epi32(p), lastIndex);
      k = _mm_andnot_si128(_mm_castps_si128(_mm_cmplt_ps(x, first)), k);  // before the first key: 0
      _mm_storeu_si128(reinterpret_cast<__m128i*>(index + i), k);
      const __m128 y = _mm_cmpngt_ps(start, a);
      yielding &= _mm_movemask_ps(y);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(yields + i), _mm_castps_si128(y));
    }
    all = yielding == 0xf;
  }

#if KIVO_STEP_AVX2
  // Find, eight lanes at a time. The compare predicates are those of the four-lane forms:
  // cmpgt and cmplt are ordered (false for NaN), cmpngt unordered (true for NaN).
  template <Past past>
  KIVO_AVX2 void Find8(const ParticleBehaviour::Lookup& l, const float* age) {
    const __m256 last = _mm256_set1_ps(l.last), first = _mm256_set1_ps(l.first), start = _mm256_set1_ps(l.start);
    const __m256 res = _mm256_set1_ps(l.resolution), count = _mm256_set1_ps(static_cast<float>(l.count));
    const __m256 minusOne = _mm256_set1_ps(-1.0f);
    const __m256i lastIndex = _mm256_set1_epi32(l.count - 1);
    int yielding = 0xff;
    for (size_t i = 0; i < kBlock; i += 8) {
      const __m256 a = _mm256_loadu_ps(age + i);
      __m256 x = a;
      if (past == kWrap)
        x = select8(_mm256_cmp_ps(a, last, _CMP_GT_OQ),
                    _mm256_sub_ps(a, _mm256_mul_ps(trunc8(_mm256_div_ps(a, last)), last)), a);
      else if (past == kHold)
        x = select8(_mm256_cmp_ps(a, last, _CMP_GT_OQ), last, a);
      const __m256 p = _mm256_mul_ps(res, x);
      const __m256i inside = _mm256_castps_si256(
          _mm256_and_ps(_mm256_cmp_ps(p, minusOne, _CMP_GT_OQ), _mm256_cmp_ps(p, count, _CMP_LT_OQ)));
      __m256i k = select8(inside, _mm256_cvttps_epi32(p), lastIndex);
      k = _mm256_andnot_si256(_mm256_castps_si256(_mm256_cmp_ps(x, first, _CMP_LT_OQ)), k);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(index + i), k);
      const __m256 y = _mm256_cmp_ps(start, a, _CMP_NGT_UQ);
      yielding &= _mm256_movemask_ps(y);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(yields + i), _mm256_castps_si256(y));
    }
    all = yielding == 0xff;
  }
#endif

  void Find(const ParticleBehaviour::Lookup& l, const float* age, bool wide) {
#if KIVO_STEP_AVX2
    if (wide) {
      if (!l.loop)
        Find8<kHold>(l, age);
      else if (l.last != 0.0f)
        Find8<kWrap>(l, age);
      else
        Find8<kNone>(l, age);
      return;
    }
#endif
    if (!l.loop)
      Find<kHold>(l, age);
    else if (l.last != 0.0f)
      Find<kWrap>(l, age);
    else
      Find<kNone>(l, age);
  }

  // The list's N payload floats at each particle's position into out; a particle for which
  // the list yields nothing keeps its scratch value.
  template <int N>
  void Fetch(const float* samples, float* const* out) const {
    for (int c = 0; c < N; ++c) {
      float* o = out[c];
      const float* s = samples + c;
      if (all) {
        for (size_t i = 0; i < kBlock; i += 4) {
          const int32_t* k = index + i;
          _mm_storeu_ps(o + i, _mm_set_ps(s[static_cast<size_t>(k[3]) * N], s[static_cast<size_t>(k[2]) * N],
                                          s[static_cast<size_t>(k[1]) * N], s[static_cast<size_t>(k[0]) * N]));
        }
      } else {
        for (size_t i = 0; i < kBlock; ++i) {
          const float value = s[static_cast<size_t>(index[i]) * N];
          o[i] = yields[i] ? value : o[i];
        }
      }
    }
  }
};

void Behaviour(const ParticleBehaviour& pb, Particle* const* ps, Block& b, size_t m, bool wide) {
  // The scratch values start at 0 for every particle. A fetch that yields for the whole block
  // overwrites them anyway, so they are cleared only before a read that may keep them.
  bool vSet = false, cSet = false;
  auto clearV = [&] {
    if (!vSet)
      for (size_t i = 0; i < kBlock; ++i) b.v[i] = 0.0f;
    vSet = true;
  };
  auto clearC = [&] {
    if (!cSet)
      for (int c = 0; c < 3; ++c)
        for (size_t i = 0; i < kBlock; ++i) b.c[c][i] = 0.0f;
    cSet = true;
  };
  const ParticleBehaviour::Lookup* active = pb.ActiveLists();
  const int lists = pb.ActiveCount();
  const float* v = b.v;
  Positions at;
  const ParticleBehaviour::Lookup* found = nullptr;  // the list whose positions are in at
  for (int k = 0; k < lists; ++k) {
    const ParticleBehaviour::Lookup& l = active[k];
    if (l.count != 0) {  // an empty table yields nothing
      if (!found || !Positions::Same(l, *found)) {
        at.Find(l, b.age, wide);
        found = &l;
      }
    }
    if (l.index == ParticleBehaviour::kColorList) {
      if (l.count == 0 || !at.all) clearC();
      if (l.count != 0) {
        float* const out[3] = {b.c[0], b.c[1], b.c[2]};
        at.Fetch<3>(l.samples, out);
      }
      cSet = true;
      for (size_t i = 0; i < m; ++i) {
        Particle& p = *ps[i];
        p.m_kColor.m_fR = p.m_kBaseColor.m_fR * b.c[0][i];
        p.m_kColor.m_fG = p.m_kBaseColor.m_fG * b.c[1][i];
        p.m_kColor.m_fB = p.m_kBaseColor.m_fB * b.c[2][i];
      }
      continue;
    }
    if (l.count == 0 || !at.all) clearV();
    if (l.count != 0) {
      float* const out[1] = {b.v};
      at.Fetch<1>(l.samples, out);
    }
    vSet = true;
    switch (l.index) {
      case 0:
        for (size_t i = 0; i < m; ++i) ps[i]->m_fAlpha = ps[i]->m_fBaseAlpha * v[i];
        break;
      case 2:
        for (size_t i = 0; i < m; ++i) b.weight[i] = v[i];
        break;
      case 3:
        for (size_t i = 0; i < m; ++i) b.spin[i] = v[i];
        break;
      case 4:
        for (size_t i = 0; i < m; ++i) b.rotation[i] = ps[i]->m_fBaseRotation + v[i];
        break;
      case 5:
        for (size_t i = 0; i < m; ++i) b.size[i] = ps[i]->m_fBaseSize * v[i];
        break;
      case 6:
        for (size_t i = 0; i < m; ++i) ps[i]->m_fUnused6 = v[i];
        break;
      case 11:
        for (size_t i = 0; i < m; ++i) ps[i]->m_fScaleX = ps[i]->m_fBaseScaleX * v[i];
        break;
      case 12:
        for (size_t i = 0; i < m; ++i) ps[i]->m_fScaleY = ps[i]->m_fBaseScaleY * v[i];
        break;
      case 13:
        for (size_t i = 0; i < m; ++i) b.speed[i] = ps[i]->m_fBaseSpeed + v[i];
        break;
      case 14:
        for (size_t i = 0; i < m; ++i) ps[i]->m_fTexScaleU = v[i];
        break;
      case 15:
        for (size_t i = 0; i < m; ++i) ps[i]->m_fTexScaleV = v[i];
        break;
      default:
        break;  // 7 to 10: read, no effect
    }
  }
}

// GenericForce::Apply over the block. The square root in float is the double one rounded: a
// double holds more than twice a float's digits, so the two never differ.
void Force(const GenericForce& f, Block& b, float dt) {
  const __m128 strength = _mm_set1_ps(f.m_fStrength * dt), factor = _mm_set1_ps(f.m_fWeightFactor);
  const __m128 fx = _mm_set1_ps(f.m_kForce.m_fX), fy = _mm_set1_ps(f.m_kForce.m_fY), fz = _mm_set1_ps(f.m_kForce.m_fZ);
  const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
  for (size_t i = 0; i < kBlock; i += 4) {
    const __m128 k = _mm_mul_ps(strength, _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(b.weight + i), factor), one));
    const __m128 speed = _mm_loadu_ps(b.speed + i);
    const __m128 vx = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(b.dx + i), speed), _mm_mul_ps(fx, k));
    const __m128 vy = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(b.dy + i), speed), _mm_mul_ps(fy, k));
    const __m128 vz = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(b.dz + i), speed), _mm_mul_ps(fz, k));
    const __m128 length =
        _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, vx), _mm_mul_ps(vy, vy)), _mm_mul_ps(vz, vz)));
    _mm_storeu_ps(b.speed + i, length);
    const __m128 inverse = _mm_div_ps(one, length);
    const __m128 moving = _mm_cmpneq_ps(length, zero);  // a stopped particle keeps the zero direction
    _mm_storeu_ps(b.dx + i, select(moving, _mm_mul_ps(vx, inverse), vx));
    _mm_storeu_ps(b.dy + i, select(moving, _mm_mul_ps(vy, inverse), vy));
    _mm_storeu_ps(b.dz + i, select(moving, _mm_mul_ps(vz, inverse), vz));
  }
}

void Friction(const AirFriction& a, Block& b, float dt) {
  const __m128 coefficient = _mm_set1_ps(a.m_fCoefficient * dt), factor = _mm_set1_ps(a.m_fSizeFactor);
  const __m128 one = _mm_set1_ps(1.0f);
  for (size_t i = 0; i < kBlock; i += 4) {
    const __m128 speed = _mm_loadu_ps(b.speed + i);
    const __m128 drag = _mm_mul_ps(coefficient, _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(b.size + i), factor), one));
    _mm_storeu_ps(b.speed + i, _mm_sub_ps(speed, _mm_mul_ps(speed, drag)));
  }
}

void Integrate(Block& b, float dt) {
  const __m128 step = _mm_set1_ps(dt);
  for (size_t i = 0; i < kBlock; i += 4) {
    const __m128 speed = _mm_loadu_ps(b.speed + i);
    _mm_storeu_ps(b.px + i, _mm_add_ps(_mm_loadu_ps(b.px + i), _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(b.dx + i), speed), step)));
    _mm_storeu_ps(b.py + i, _mm_add_ps(_mm_loadu_ps(b.py + i), _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(b.dy + i), speed), step)));
    _mm_storeu_ps(b.pz + i, _mm_add_ps(_mm_loadu_ps(b.pz + i), _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(b.dz + i), speed), step)));
    _mm_storeu_ps(b.rotation + i,
                  _mm_add_ps(_mm_loadu_ps(b.rotation + i), _mm_mul_ps(_mm_loadu_ps(b.spin + i), step)));
    _mm_storeu_ps(b.life + i, _mm_sub_ps(_mm_loadu_ps(b.life + i), step));
    _mm_storeu_ps(b.age + i, _mm_add_ps(_mm_loadu_ps(b.age + i), step));
    __m128i* tick = reinterpret_cast<__m128i*>(b.tick + i);
    _mm_storeu_si128(tick, _mm_add_epi32(_mm_loadu_si128(tick), _mm_set1_epi32(1)));
  }
}

#if KIVO_STEP_AVX2
KIVO_AVX2 void Force8(const GenericForce& f, Block& b, float dt) {
  const __m256 strength = _mm256_set1_ps(f.m_fStrength * dt), factor = _mm256_set1_ps(f.m_fWeightFactor);
  const __m256 fx = _mm256_set1_ps(f.m_kForce.m_fX), fy = _mm256_set1_ps(f.m_kForce.m_fY),
               fz = _mm256_set1_ps(f.m_kForce.m_fZ);
  const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
  for (size_t i = 0; i < kBlock; i += 8) {
    const __m256 k = _mm256_mul_ps(strength, _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(b.weight + i), factor), one));
    const __m256 speed = _mm256_loadu_ps(b.speed + i);
    const __m256 vx = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(b.dx + i), speed), _mm256_mul_ps(fx, k));
    const __m256 vy = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(b.dy + i), speed), _mm256_mul_ps(fy, k));
    const __m256 vz = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(b.dz + i), speed), _mm256_mul_ps(fz, k));
    const __m256 length = _mm256_sqrt_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(vx, vx), _mm256_mul_ps(vy, vy)), _mm256_mul_ps(vz, vz)));
    _mm256_storeu_ps(b.speed + i, length);
    const __m256 inverse = _mm256_div_ps(one, length);
    const __m256 moving = _mm256_cmp_ps(length, zero, _CMP_NEQ_UQ);  // as cmpneq: true for NaN
    _mm256_storeu_ps(b.dx + i, select8(moving, _mm256_mul_ps(vx, inverse), vx));
    _mm256_storeu_ps(b.dy + i, select8(moving, _mm256_mul_ps(vy, inverse), vy));
    _mm256_storeu_ps(b.dz + i, select8(moving, _mm256_mul_ps(vz, inverse), vz));
  }
}

KIVO_AVX2 void Friction8(const AirFriction& a, Block& b, float dt) {
  const __m256 coefficient = _mm256_set1_ps(a.m_fCoefficient * dt), factor = _mm256_set1_ps(a.m_fSizeFactor);
  const __m256 one = _mm256_set1_ps(1.0f);
  for (size_t i = 0; i < kBlock; i += 8) {
    const __m256 speed = _mm256_loadu_ps(b.speed + i);
    const __m256 drag =
        _mm256_mul_ps(coefficient, _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(b.size + i), factor), one));
    _mm256_storeu_ps(b.speed + i, _mm256_sub_ps(speed, _mm256_mul_ps(speed, drag)));
  }
}

KIVO_AVX2 void Integrate8(Block& b, float dt) {
  const __m256 step = _mm256_set1_ps(dt);
  for (size_t i = 0; i < kBlock; i += 8) {
    const __m256 speed = _mm256_loadu_ps(b.speed + i);
    _mm256_storeu_ps(b.px + i, _mm256_add_ps(_mm256_loadu_ps(b.px + i),
                                             _mm256_mul_ps(_mm256_mul_ps(_mm256_loadu_ps(b.dx + i), speed), step)));
    _mm256_storeu_ps(b.py + i, _mm256_add_ps(_mm256_loadu_ps(b.py + i),
                                             _mm256_mul_ps(_mm256_mul_ps(_mm256_loadu_ps(b.dy + i), speed), step)));
    _mm256_storeu_ps(b.pz + i, _mm256_add_ps(_mm256_loadu_ps(b.pz + i),
                                             _mm256_mul_ps(_mm256_mul_ps(_mm256_loadu_ps(b.dz + i), speed), step)));
    _mm256_storeu_ps(b.rotation + i,
                     _mm256_add_ps(_mm256_loadu_ps(b.rotation + i), _mm256_mul_ps(_mm256_loadu_ps(b.spin + i), step)));
    _mm256_storeu_ps(b.life + i, _mm256_sub_ps(_mm256_loadu_ps(b.life + i), step));
    _mm256_storeu_ps(b.age + i, _mm256_add_ps(_mm256_loadu_ps(b.age + i), step));
    __m256i* tick = reinterpret_cast<__m256i*>(b.tick + i);
    _mm256_storeu_si256(tick, _mm256_add_epi32(_mm256_loadu_si256(tick), _mm256_set1_epi32(1)));
  }
}
#endif

}  // namespace

bool EightLanes() {
#if KIVO_STEP_AVX2
  return g_allowEightLanes && HasAvx2();
#else
  return false;
#endif
}

bool Handles(const ParticleBehaviour* behaviour) {
  if (!behaviour) return true;
  const ParticleBehaviour::Lookup* active = behaviour->ActiveLists();
  for (int k = 0; k < behaviour->ActiveCount(); ++k)
    if (active[k].mixed) return false;
  return true;
}

size_t Step(Particle** ps, size_t n, const ParticleBehaviour* behaviour, const GenericForce* force,
            const AirFriction* friction, bool forceFirst, bool removeDead, float dt) {
  Block b;
  const bool wide = EightLanes();
  size_t kept = 0;
  for (size_t base = 0; base < n; base += kBlock) {
    const size_t m = n - base < kBlock ? n - base : kBlock;
    Particle* const* block = ps + base;
    for (size_t i = 0; i < m; ++i) {
      if (base + i + kPrefetchAhead < n) prefetchParticle(ps[base + i + kPrefetchAhead]);
      const Particle& p = *block[i];
      b.age[i] = p.m_fAge;
      b.life[i] = p.m_fLife;
      b.dx[i] = p.m_kDirection.m_fX;
      b.dy[i] = p.m_kDirection.m_fY;
      b.dz[i] = p.m_kDirection.m_fZ;
      b.px[i] = p.m_kPosition.m_fX;
      b.py[i] = p.m_kPosition.m_fY;
      b.pz[i] = p.m_kPosition.m_fZ;
      b.speed[i] = p.m_fSpeed;
      b.weight[i] = p.m_fWeight;
      b.size[i] = p.m_fSize;
      b.spin[i] = p.m_fSpin;
      b.rotation[i] = p.m_fRotation;
      b.tick[i] = p.m_nFrameTick;
    }
    // The arithmetic runs over whole blocks; the rest of the last one holds still particles.
    if (m < kBlock) b.Clear(m);
    if (behaviour) Behaviour(*behaviour, block, b, m, wide);
#if KIVO_STEP_AVX2
    if (wide) {
      if (forceFirst) {
        if (force) Force8(*force, b, dt);
        if (friction) Friction8(*friction, b, dt);
      } else {
        if (friction) Friction8(*friction, b, dt);
        if (force) Force8(*force, b, dt);
      }
      Integrate8(b, dt);
    } else
#endif
    {
      if (forceFirst) {
        if (force) Force(*force, b, dt);
        if (friction) Friction(*friction, b, dt);
      } else {
        if (friction) Friction(*friction, b, dt);
        if (force) Force(*force, b, dt);
      }
      Integrate(b, dt);
    }
    for (size_t i = 0; i < m; ++i) {
      Particle* p = block[i];
      p->m_fAge = b.age[i];
      p->m_fLife = b.life[i];
      p->m_kDirection.m_fX = b.dx[i];
      p->m_kDirection.m_fY = b.dy[i];
      p->m_kDirection.m_fZ = b.dz[i];
      p->m_kPosition.m_fX = b.px[i];
      p->m_kPosition.m_fY = b.py[i];
      p->m_kPosition.m_fZ = b.pz[i];
      p->m_fSpeed = b.speed[i];
      p->m_fWeight = b.weight[i];
      p->m_fSize = b.size[i];
      p->m_fSpin = b.spin[i];
      p->m_fRotation = b.rotation[i];
      p->m_nFrameTick = b.tick[i];
      // Deaths: the survivors close up in order (kept never passes the block being read).
      if (removeDead && b.life[i] < 0.0f)
        ParticleSpace::RecycleParticle(p);
      else
        ps[kept++] = p;
    }
  }
  return kept;
}

#else  // no four-lane floats: the walk of one particle at a time

bool Handles(const ParticleBehaviour* behaviour) { return false; }
bool EightLanes() { return false; }

size_t Step(Particle** ps, size_t n, const ParticleBehaviour* behaviour, const GenericForce* force,
            const AirFriction* friction, bool forceFirst, bool removeDead, float dt) {
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    Particle* p = ps[i];
    if (behaviour) p->OnUpdate(*behaviour);
    if (forceFirst) {
      if (force) force->Apply(*p, dt);
      if (friction) friction->Apply(*p, dt);
    } else {
      if (friction) friction->Apply(*p, dt);
      if (force) force->Apply(*p, dt);
    }
    p->OnUpdate(dt);
    if (removeDead && p->m_fLife < 0.0f)
      ParticleSpace::RecycleParticle(p);
    else
      ps[kept++] = p;
  }
  return kept;
}

#endif

}  // namespace particle_step
