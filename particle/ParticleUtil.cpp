/*
 * Fills the random pool and rotates vectors in place. InitUtil must run before the pool is used,
 * since until then its entries are zero and RandFloat returns 0. Pool filling, pool reads and
 * PrefetchNextDraws all work on lrand48's one shared state.
 */
#include "particle/ParticleUtil.h"

#include <cmath>

float ParticleUtil::randPool[ParticleUtil::kRandPoolSize];

void ParticleUtil::InitUtil() {
  for (float& f : randPool) f = CreateRandFloat();
}

void ParticleUtil::PrefetchNextDraws(int n) {
  unsigned short probe[3] = {0, 0, 0};
  const unsigned short* state = seed48(probe);
  // seed48 returns a pointer to its own static buffer, which the next call overwrites, so the
  // state is copied out before it is put back.
  unsigned short saved[3] = {state[0], state[1], state[2]};
  seed48(saved);
  // lrand48's step: x = (0x5DEECE66D x + 11) mod 2^48, the draw its top 31 bits.
  uint64_t x = saved[0] | (uint64_t{saved[1]} << 16) | (uint64_t{saved[2]} << 32);
  for (int i = 0; i < n; ++i) {
    x = (x * 0x5DEECE66DULL + 0xBULL) & 0xFFFFFFFFFFFFULL;
    __builtin_prefetch(&randPool[static_cast<uint32_t>(x >> 17) % kRandPoolSize]);
  }
}

float ParticleUtil::CreateRandFloat() {
  float f = static_cast<float>(lrand48()) / 2147483648.0f;
  // The largest draws round up to 2^31 as floats; keep the result below 1.
  return f < 1.0f ? f : 0.99999994f;
}

float ParticleUtil::CreateRandFloat(float x) {
  // Unlike the overload above, this can return x itself: the top draw becomes 2^31 as a float, and
  // the tiny excess over 2147483647 rounds away.
  return static_cast<float>(static_cast<float>(lrand48()) * x / 2147483647.0);
}

void ParticleUtil::rotate2f(Vector3f& v, float angle) {
  float c = cosf(angle), s = sinf(angle);
  float x = v.m_fX, y = v.m_fY;
  v.m_fX = x * c - y * s;
  v.m_fY = x * s + y * c;
}

void ParticleUtil::rotate2f(Vector2f& v, float angle) {
  float c = cosf(angle), s = sinf(angle);
  float x = v.x, y = v.y;
  v.x = x * c - y * s;
  v.y = x * s + y * c;
}

void ParticleUtil::rotateOnAngleVector(Vector3f& v, float ax, float ay, float az) {
  // Order matters: with ax = ay = pi/2, (0,1,0) goes to about (0,0,1) and then (1,0,0); Y before X
  // would end at (0,0,1).
  rotateOnX(v, ax);
  rotateOnY(v, ay);
  rotateOnZ(v, az);
}

void rotateOnX(Vector3f& v, float a) {
  float c = cosf(a), s = sinf(a);
  float y = v.m_fY, z = v.m_fZ;
  v.m_fY = y * c - z * s;
  v.m_fZ = y * s + z * c;
}

void rotateOnY(Vector3f& v, float a) {
  float c = cosf(a), s = sinf(a);
  float x = v.m_fX, z = v.m_fZ;
  v.m_fX = x * c + z * s;
  v.m_fZ = -x * s + z * c;
}

void rotateOnZ(Vector3f& v, float a) {
  float c = cosf(a), s = sinf(a);
  float x = v.m_fX, y = v.m_fY;
  v.m_fX = x * c - y * s;
  v.m_fY = x * s + y * c;
}
