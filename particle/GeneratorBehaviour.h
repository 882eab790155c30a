#pragma once
// How many particles a generator emits, when, and what each newborn starts with:
// 22 animated lists read at the generator's emission time.
#include <cstdint>

#include "particle/ValueList.h"
#include "particle/util/InputStream.h"

class Generator;
class Particle;

class GeneratorBehaviour {
 public:
  static constexpr int kListCount = 22;
  static constexpr int kColorList = 1;

  GeneratorBehaviour();

  bool Load(particle::InputStream& stream);
  void SetResolution(int r);
  int getNumber() const { return m_nNumber; }

  // The step's emission rate and the sweep angles.
  void OnUpdate(Generator& generator, float t, float dt) const;
  // A newborn particle's initial state.
  void InitParticle(const Generator& generator, Particle& particle, float t) const;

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
};
