/*
 * Reads the parameters of the two forces field by field in stored order; success is judged once
 * after the last read, so a failed load has already overwritten the fields.
 */
#include "particle/Modifier.h"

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

bool AirFriction::Load(particle::InputStream& stream) {
  m_fCoefficient = ParticleUtil::ReadFloat(stream);
  m_fSizeFactor = ParticleUtil::ReadFloat(stream);
  return !stream.Failed();
}
