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

void Particle::Reset() {
  m_fAge = 0.0f;
  m_fLife = 1.0f;
  m_kDirection.Set(0, 0, 0);
  m_kPosition.Set(0, 0, 0);
  m_nFrameTick = 0;
}

void Particle::OnUpdate(const ParticleBehaviour& behaviour) {
  // One scratch value per kind: a list that yields nothing (its start time lies ahead)
  // leaves the previous list's value for its rule.
  float v = 0.0f;
  float c[3] = {0.0f, 0.0f, 0.0f};
  const int* active = behaviour.ActiveLists();
  const int n = behaviour.ActiveCount();
  for (int k = 0; k < n; ++k) {
    const int i = active[k];
    if (i == ParticleBehaviour::kColorList) {
      behaviour.Color().FetchN<3>(m_fAge, c);
      m_kColor.m_fR = m_kBaseColor.m_fR * c[0];
      m_kColor.m_fG = m_kBaseColor.m_fG * c[1];
      m_kColor.m_fB = m_kBaseColor.m_fB * c[2];
      continue;
    }
    behaviour.FloatAt(i).FetchN<1>(m_fAge, &v);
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
