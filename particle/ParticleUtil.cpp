#include "particle/ParticleUtil.h"

#include <cmath>

float ParticleUtil::randPool[ParticleUtil::kRandPoolSize];

void ParticleUtil::InitUtil() {
  for (float& f : randPool) f = CreateRandFloat();
}

float ParticleUtil::CreateRandFloat() {
  float f = static_cast<float>(lrand48()) / 2147483648.0f;
  // The largest draws round up to 2^31 as floats; keep the result below 1.
  return f < 1.0f ? f : 0.99999994f;
}

float ParticleUtil::CreateRandFloat(float x) {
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
