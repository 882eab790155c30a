#include "particle/ParticleBehaviour.h"

#include "particle/Particle.h"
#include "particle/ParticleUtil.h"

ParticleBehaviour::ParticleBehaviour()
    : m_bAlignToDirection(false), m_bRemoveDead(true), m_fLifeSpan(1.0f), m_nActiveCount(0) {
  static const float kDefaults[kListCount] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 30, 1, 1};
  for (int i = 0; i < kListCount; ++i) m_akFloat[i].SetFirstValue(kDefaults[i]);
  m_kColor.SetFirstValue(1, 1, 1);
}

bool ParticleBehaviour::Load(particle::InputStream& stream) {
  m_bRemoveDead = stream.ReadBoolean();
  m_fLifeSpan = ParticleUtil::ReadFloat(stream);
  m_bAlignToDirection = stream.ReadBoolean();
  m_nActiveCount = 0;
  for (int i = 0; i < kListCount && !stream.Failed(); ++i) {
    ValueList& list = i == kColorList ? static_cast<ValueList&>(m_kColor) : m_akFloat[i];
    if (list.ReadList(stream) && list.IsActive()) m_anActive[m_nActiveCount++] = i;
  }
  return !stream.Failed();
}

void ParticleBehaviour::SetResolution(int r) {
  for (FloatList& l : m_akFloat) l.SetResolution(r);
  m_kColor.SetResolution(r);
}

void ParticleBehaviour::OnUpdate(std::vector<Particle*>& particles) const {
  for (Particle* p : particles)
    if (p) p->OnUpdate(*this);
}
