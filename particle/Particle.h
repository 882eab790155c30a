#pragma once
// One sprite of an effect. Particles live in the global pool (ParticleSpace) for the whole
// run and are reused; the fields are read directly by behaviours, modifiers and drawing.
#include <cstdint>

#include "particle/ValueObject.h"

class ParticleBehaviour;

class Particle {
 public:
  Particle();

  // Applies the behaviour's active lists at this particle's age.
  void OnUpdate(const ParticleBehaviour& behaviour);
  // Integrates one step of dt seconds.
  void OnUpdate(float dt) {
    m_kPosition.m_fX += m_kDirection.m_fX * m_fSpeed * dt;
    m_kPosition.m_fY += m_kDirection.m_fY * m_fSpeed * dt;
    m_kPosition.m_fZ += m_kDirection.m_fZ * m_fSpeed * dt;
    m_fRotation += m_fSpin * dt;
    m_fLife -= dt;
    m_fAge += dt;
    m_nFrameTick += 1;
  }
  // Back to the state of a fresh particle where the generator does not set it.
  void Reset();

  void setId(int16_t id) { m_nId = id; }
  int16_t getID() const { return m_nId; }

  int16_t m_nId;
  bool m_bInPool;  // on the recycle stack; guards against recycling twice
  float m_fAge;
  Vector3f m_kDirection;
  Vector3f m_kPosition;
  float m_fLife;
  float m_fAlpha, m_fBaseAlpha;
  ColorValue m_kColor, m_kBaseColor;
  float m_fWeight;
  float m_fSpin;
  float m_fRotation, m_fBaseRotation;
  float m_fSize, m_fBaseSize;
  float m_fScaleX, m_fBaseScaleX;
  float m_fScaleY, m_fBaseScaleY;
  float m_fSpeed, m_fBaseSpeed;
  float m_fTexScaleU, m_fTexScaleV;
  float m_fUnused6;  // list 6: kept, drives nothing
  int32_t m_nFrameTick;
};
