/*
 * Loads the sixteen lists of a behaviour and flattens the active ones into the array that the
 * per-particle walk reads. Each lookup holds a raw pointer into its list's sample table. Anything
 * that rebuilds a table must therefore be followed by BuildLookups, as Load and SetResolution do.
 */
#include "particle/ParticleBehaviour.h"

#include "particle/Particle.h"
#include "particle/ParticleUtil.h"

ParticleBehaviour::ParticleBehaviour()
    : m_bAlignToDirection(false), m_bRemoveDead(true), m_fLifeSpan(1.0f), m_nActiveCount(0) {
  // By list number: 1 leaves a factor neutral (0, 5, 11, 12), 0 an offset, and list 13 adds 30 to
  // the base speed. Entry 1 goes to the unused float slot.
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
    list.ReadList(stream);
  }
  // Runs after a failed read too, so the lookups match whatever the lists now hold.
  BuildLookups();
  return !stream.Failed();
}

void ParticleBehaviour::BuildLookups() {
  m_nActiveCount = 0;
  for (int i = 0; i < kListCount; ++i) {
    const ValueList& list = List(i);
    if (!list.IsActive()) continue;
    m_akActive[m_nActiveCount++].Set(i, list);
  }
}

void ParticleBehaviour::Lookup::Set(int listIndex, const ValueList& valueList) {
  const ListObject& keys = valueList.Keys();
  index = listIndex;
  count = keys.SampleCount();
  // An empty table has no first sample to point at; Fetch checks count before it reads.
  samples = count ? keys.Sample(0) : nullptr;
  resolution = static_cast<float>(keys.GetResolution());
  first = keys.FirstTime();
  last = keys.LastTime();
  start = valueList.StartTime();
  loop = valueList.IsLoop();
  mixed = valueList.IsMixed();
  list = &valueList;
}

void ParticleBehaviour::SetResolution(int r) {
  for (FloatList& l : m_akFloat) l.SetResolution(r);
  m_kColor.SetResolution(r);
  BuildLookups();
}

void ParticleBehaviour::OnUpdate(std::vector<Particle*>& particles) const {
  for (Particle* p : particles)
    if (p) p->OnUpdate(*this);
}
