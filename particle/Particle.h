#pragma once
// One sprite of an effect. Particles live in the global pool (ParticleSpace) for the whole
// run and are reused; the fields are read directly by behaviours, modifiers and drawing.
// A particle starts on a cache line and fills three of them exactly: the step and the draw
// touch nearly every field, and the pool hands out slots in no particular memory order, so
// each particle costs three line fetches and no more.
#include <cstdint>

#include "particle/ParticleBehaviour.h"
#include "particle/ValueObject.h"

class alignas(64) Particle {
 public:
  static constexpr int kCacheLines = 3;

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
static_assert(sizeof(Particle) == Particle::kCacheLines * 64, "a particle fills whole cache lines");

// Inline: it runs for every live particle at every step.
inline void Particle::OnUpdate(const ParticleBehaviour& behaviour) {
  // One scratch value per kind: a list that yields nothing (its start time lies ahead)
  // leaves the previous list's value for its rule.
  float v = 0.0f;
  float c[3] = {0.0f, 0.0f, 0.0f};
  const ParticleBehaviour::Lookup* active = behaviour.ActiveLists();
  const int n = behaviour.ActiveCount();
  for (int k = 0; k < n; ++k) {
    const ParticleBehaviour::Lookup& l = active[k];
    const int i = l.index;
    if (i == ParticleBehaviour::kColorList) {
      ParticleBehaviour::Fetch<3>(l, m_fAge, c);
      m_kColor.m_fR = m_kBaseColor.m_fR * c[0];
      m_kColor.m_fG = m_kBaseColor.m_fG * c[1];
      m_kColor.m_fB = m_kBaseColor.m_fB * c[2];
      continue;
    }
    ParticleBehaviour::Fetch<1>(l, m_fAge, &v);
    switch (i) {
      case 0: m_fAlpha = m_fBaseAlpha * v; break;
      case 2: m_fWeight = v; break;
      case 3: m_fSpin = v; break;
      case 4: m_fRotation = m_fBaseRotation + v; break;
      case 5: m_fSize = m_fBaseSize * v; break;
      case 6: m_fUnused6 = v; break;
      case 11: m_fScaleX = m_fBaseScaleX * v; break;
      case 12: m_fScaleY = m_fBaseScaleY * v; break;
      case 13: m_fSpeed = m_fBaseSpeed + v; break;
      case 14: m_fTexScaleU = v; break;
      case 15: m_fTexScaleV = v; break;
      default: break;  // 7 to 10: read, no effect
    }
  }
}
