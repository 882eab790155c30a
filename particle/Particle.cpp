/*
 * Sets a particle's fields, all the plain numbers on construction and only a few on reuse from the
 * pool.
 */
#include "particle/Particle.h"

#include "particle/ParticleBehaviour.h"

Particle::Particle()
    : m_nId(0),
      m_bInPool(false),
      m_fAge(0.0f),
      m_fLife(1.0f),
      m_fAlpha(0.0f),
      m_fBaseAlpha(0.0f),
      m_fWeight(0.0f),
      m_fSpin(0.0f),
      m_fRotation(0.0f),
      m_fBaseRotation(0.0f),
      m_fSize(0.0f),
      m_fBaseSize(0.0f),
      m_fScaleX(1.0f),
      m_fBaseScaleX(0.0f),
      m_fScaleY(1.0f),
      m_fBaseScaleY(0.0f),
      m_fSpeed(1.0f),
      m_fBaseSpeed(0.0f),
      m_fTexScaleU(1.0f),
      m_fTexScaleV(1.0f),
      m_fUnused6(0.0f),
      m_nFrameTick(0) {}

// Speed, size, colour, spin and the base values keep what the previous life left.
void Particle::Reset() {
  m_fAge = 0.0f;
  m_fLife = 1.0f;
  m_kDirection.Set(0, 0, 0);
  m_kPosition.Set(0, 0, 0);
  m_nFrameTick = 0;
}
