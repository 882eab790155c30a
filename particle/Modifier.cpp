#include "particle/Modifier.h"

#include <cmath>

#include "particle/Particle.h"
#include "particle/ParticleUtil.h"

bool GenericForce::Load(particle::InputStream& stream) {
  float x = ParticleUtil::ReadFloat(stream);
  float y = ParticleUtil::ReadFloat(stream);
  float z = ParticleUtil::ReadFloat(stream);
  m_kForce.Set(x, y, z);
  m_fStrength = ParticleUtil::ReadFloat(stream);
  m_fWeightFactor = ParticleUtil::ReadFloat(stream);
  return !stream.Failed();
}

void GenericForce::Modify(Particle& p, float dt) const {
  const float k = (m_fStrength * dt) * (p.m_fWeight * m_fWeightFactor + 1.0f);
  float vx = p.m_kDirection.m_fX * p.m_fSpeed + m_kForce.m_fX * k;
  float vy = p.m_kDirection.m_fY * p.m_fSpeed + m_kForce.m_fY * k;
  float vz = p.m_kDirection.m_fZ * p.m_fSpeed + m_kForce.m_fZ * k;
  const float length = static_cast<float>(std::sqrt(static_cast<double>(vx * vx + vy * vy + vz * vz)));
  p.m_fSpeed = length;
  if (length != 0.0f) {  // a stopped particle keeps the zero direction
    const float inverse = 1.0f / length;
    vx *= inverse;
    vy *= inverse;
    vz *= inverse;
  }
  p.m_kDirection.Set(vx, vy, vz);
}

bool AirFriction::Load(particle::InputStream& stream) {
  m_fCoefficient = ParticleUtil::ReadFloat(stream);
  m_fSizeFactor = ParticleUtil::ReadFloat(stream);
  return !stream.Failed();
}

void AirFriction::Modify(Particle& p, float dt) const {
  p.m_fSpeed = p.m_fSpeed - p.m_fSpeed * (m_fCoefficient * dt * (p.m_fSize * m_fSizeFactor + 1.0f));
}
