#pragma once
// How many particles a generator emits, when, and what each newborn starts with:
// 22 animated lists read at the generator's emission time.
#include <cstdint>

#include "particle/ParticleBehaviour.h"
#include "particle/ValueList.h"
#include "particle/util/InputStream.h"

class Generator;
class Particle;

class GeneratorBehaviour {
 public:
  static constexpr int kListCount = 22;
  static constexpr int kColorList = 1;

  GeneratorBehaviour();
  // The flattened lookups point into the object's own lists: a copy builds its own.
  GeneratorBehaviour(const GeneratorBehaviour& other);
  GeneratorBehaviour& operator=(const GeneratorBehaviour& other);

  bool Load(particle::InputStream& stream);
  void SetResolution(int r);
  int getNumber() const { return m_nNumber; }

  // The step's emission rate and the sweep angles.
  void OnUpdate(Generator& generator, float t, float dt) const;
  // A newborn particle's initial state.
  void InitParticle(const Generator& generator, Particle& particle, float t) const;
  // Starts fetching what InitParticle reads: the flattened lists and, for a list with a
  // random spread, the list and the start of its two tables.
  void PrefetchBirthData() const;
  // How many random draws InitParticle takes at most (one per payload float of a list with
  // a random spread).
  int DrawsPerBirth() const { return m_nDrawsPerBirth; }

  const ValueList& List(int i) const {
    return i == kColorList ? static_cast<const ValueList&>(m_kColor) : m_akFloat[i];
  }
  const FloatList& FloatAt(int i) const { return m_akFloat[i]; }
  const ColorList& Color() const { return m_kColor; }

  int32_t m_nNumber;
  float m_fDuration;
  float m_fDelay;
  bool m_bLoop;
  bool m_bContinuous;

 private:
  FloatList m_akFloat[kListCount];  // index 1 unused: that list is m_kColor
  ColorList m_kColor;

  // Every list flattened for the reads at each birth (ValueList::FetchN with the table's
  // fields side by side in this object instead of in 22 lists and their tables); a table of
  // one sample is copied in, so a constant costs no access to the list's own storage.
  void BuildReads();
  template <int N>
  __attribute__((always_inline)) bool Read(int i, float t, float* out) const {
    return ParticleBehaviour::Fetch<N>(m_akRead[i], t, out);
  }
  ParticleBehaviour::Lookup m_akRead[kListCount];
  float m_afSingle[kListCount][3];
  int m_nDrawsPerBirth = 0;
};
