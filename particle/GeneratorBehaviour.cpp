/*
 * Turns a generator's 22 lists into its emission rate, its sweep angles and the starting values of
 * each newborn. Reads go through m_akRead, whose entries point at the lists' tables or at
 * m_afSingle in the same object, so the constructors, assignment, Load and SetResolution all
 * finish with BuildReads. OnUpdate stores the sweeps in the Generator, and InitParticle adds them
 * to the birth angles; running state therefore stays out of this object.
 */
#include "particle/GeneratorBehaviour.h"

#include <cmath>

#include "particle/Generator.h"
#include "particle/Particle.h"
#include "particle/ParticleUtil.h"

GeneratorBehaviour::GeneratorBehaviour()
    : m_nNumber(50), m_fDuration(2.0f), m_fDelay(0.0f), m_bLoop(true), m_bContinuous(true) {
  // Entry 1 lands in the float list that List() never returns; the colour's own default, white, is
  // set separately below.
  static const float kDefaults[kListCount] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0,
                                              1, 1, 0, 1, 1, 1, 5, 0, 0, 0, 0};
  for (int i = 0; i < kListCount; ++i) m_akFloat[i].SetFirstValue(kDefaults[i]);
  m_kColor.SetFirstValue(1, 1, 1);
  BuildReads();
}

GeneratorBehaviour::GeneratorBehaviour(const GeneratorBehaviour& o)
    : m_nNumber(o.m_nNumber),
      m_fDuration(o.m_fDuration),
      m_fDelay(o.m_fDelay),
      m_bLoop(o.m_bLoop),
      m_bContinuous(o.m_bContinuous),
      m_kColor(o.m_kColor) {
  for (int i = 0; i < kListCount; ++i) m_akFloat[i] = o.m_akFloat[i];
  BuildReads();
}

GeneratorBehaviour& GeneratorBehaviour::operator=(const GeneratorBehaviour& o) {
  if (this == &o) return *this;
  m_nNumber = o.m_nNumber;
  m_fDuration = o.m_fDuration;
  m_fDelay = o.m_fDelay;
  m_bLoop = o.m_bLoop;
  m_bContinuous = o.m_bContinuous;
  for (int i = 0; i < kListCount; ++i) m_akFloat[i] = o.m_akFloat[i];
  m_kColor = o.m_kColor;
  BuildReads();
  return *this;
}

void GeneratorBehaviour::BuildReads() {
  // Starts from zero because this runs again after every change to the lists. Until it has run,
  // m_akRead may still refer to tables the lists have since replaced.
  m_nDrawsPerBirth = 0;
  for (int i = 0; i < kListCount; ++i) {
    const ValueList& list = List(i);
    ParticleBehaviour::Lookup& l = m_akRead[i];
    l.Set(i, list);
    if (l.mixed) m_nDrawsPerBirth += i == kColorList ? 3 : 1;
    if (l.count == 1) {
      // The bound of 3 keeps the copy inside the m_afSingle row: one float for a float list, three
      // for the colour.
      for (int c = 0; c < list.Keys().Stride() && c < 3; ++c) m_afSingle[i][c] = l.samples[c];
      l.samples = m_afSingle[i];
    }
  }
}

bool GeneratorBehaviour::Load(particle::InputStream& stream) {
  m_nNumber = stream.ReadShort();
  m_fDuration = ParticleUtil::ReadFloat(stream);
  m_fDelay = ParticleUtil::ReadFloat(stream);
  m_bLoop = stream.ReadBoolean();
  m_bContinuous = stream.ReadBoolean();
  for (int i = 0; i < kListCount && !stream.Failed(); ++i) {
    // Index 1 goes to the colour, so the stream holds the lists in plain index order.
    ValueList& list = i == kColorList ? static_cast<ValueList&>(m_kColor) : m_akFloat[i];
    list.ReadList(stream);
  }
  BuildReads();
  return !stream.Failed();
}

void GeneratorBehaviour::SetResolution(int r) {
  for (FloatList& l : m_akFloat) l.SetResolution(r);
  m_kColor.SetResolution(r);
  BuildReads();
}

void GeneratorBehaviour::PrefetchBirthData() const {
  const char* reads = reinterpret_cast<const char*>(m_akRead);
  const char* end = reinterpret_cast<const char*>(m_afSingle + kListCount);
  for (const char* line = reads; line < end; line += 64) __builtin_prefetch(line);
  // The array need not start on a 64-byte boundary. Starting 32 bytes into a line with 100 bytes
  // to cover, the loop touches two lines and the last byte lies in a third. The range also relies
  // on m_afSingle being declared right after m_akRead.
  __builtin_prefetch(end - 1);
  for (const ParticleBehaviour::Lookup& l : m_akRead) {
    if (!l.mixed) continue;
    const char* list = reinterpret_cast<const char*>(l.list);
    for (size_t offset = 0; offset < sizeof(ValueList); offset += 64) __builtin_prefetch(list + offset);
    __builtin_prefetch(list + sizeof(ValueList) - 1);
    if (l.samples) __builtin_prefetch(l.samples);
    const ListObject& ranges = l.list->Ranges();
    if (ranges.SampleCount() > 0) __builtin_prefetch(ranges.Sample(0));
  }
}

namespace {

float WrapSweep(float v) {
  if (v >= 360.0f) return ParticleUtil::RemFloat(v, 360.0f);
  if (v < -360.0f) return -ParticleUtil::RemFloat(v, 360.0f);
  return v;
}

}  // namespace

void GeneratorBehaviour::OnUpdate(Generator& g, float t, float dt) const {
  float v = 0.0f;  // one scratch value read through in turn
  Read<1>(17, t, &v);
  g.m_fRate = v;
  // v is not reset between reads: a list that leaves it unwritten takes the value of the one
  // before, so the order 17, 21, 20 matters.
  Read<1>(21, t, &v);
  const float heading = v;
  Read<1>(20, t, &v);
  const float elevation = v;
  g.m_fElevationSweep = WrapSweep(g.m_fElevationSweep + elevation * dt);
  g.m_fHeadingSweep = WrapSweep(g.m_fHeadingSweep + heading * dt);
}

void GeneratorBehaviour::InitParticle(const Generator& g, Particle& p, float t) const {
  float v = 0.0f;
  float c[3] = {0.0f, 0.0f, 0.0f};
  auto read = [&](int i) {
    Read<1>(i, t, &v);
    return v;
  };
  p.m_fAge = 0.0f;
  const float A = read(19) + g.m_fHeadingSweep;
  const float B = read(18) + g.m_fElevationSweep;
  p.m_fSpeed = p.m_fBaseSpeed = read(13);
  p.m_fLife = read(16);
  p.m_fAlpha = p.m_fBaseAlpha = read(0);
  Read<3>(kColorList, t, c);
  p.m_kColor.Set(c[0], c[1], c[2]);
  p.m_kBaseColor.Set(c[0], c[1], c[2]);
  p.m_fWeight = read(2);
  p.m_fSpin = read(3);
  p.m_fRotation = p.m_fBaseRotation = read(4);
  p.m_fSize = p.m_fBaseSize = read(5);
  p.m_fUnused6 = read(6);
  Vector3f& d = p.m_kDirection;
  // Zero means that GeneratorSpace::InitParticle did not aim the particle, so that call has to
  // come first; run afterwards, it would clear this direction. With A and B both 0 the result is
  // (1, 0, 0).
  if (d.m_fX == 0.0f && d.m_fY == 0.0f && d.m_fZ == 0.0f) {
    d.Set(cosf(A) * cosf(B), sinf(A) * cosf(B), sinf(B));
    d.NormalizeLocal();
  }
  // Read again for the scratch they leave to the lists after them.
  read(19);
  read(18);
  read(21);
  read(20);
  // If list 12 leaves the scratch unwritten, it takes list 20's value here rather than list 6's.
  p.m_fScaleY = p.m_fBaseScaleY = read(12);
  p.m_fScaleX = p.m_fBaseScaleX = read(11);
  p.m_fTexScaleV = read(15);
  p.m_fTexScaleU = read(14);
}
