#pragma once
// How particles evolve: 16 animated lists read at each particle's age every step.
#include <vector>

#include "particle/ValueList.h"
#include "particle/util/InputStream.h"

class Particle;

class ParticleBehaviour {
 public:
  static constexpr int kListCount = 16;
  static constexpr int kColorList = 1;

  ParticleBehaviour();

  bool Load(particle::InputStream& stream);
  void SetResolution(int r);
  void OnUpdate(std::vector<Particle*>& particles) const;

  const ValueList& List(int i) const {
    return i == kColorList ? static_cast<const ValueList&>(m_kColor) : m_akFloat[i];
  }
  const FloatList& FloatAt(int i) const { return m_akFloat[i]; }
  const ColorList& Color() const { return m_kColor; }

  // Indices of the active lists in index order: the per-step loop visits only these.
  const int* ActiveLists() const { return m_anActive; }
  int ActiveCount() const { return m_nActiveCount; }

  bool m_bAlignToDirection;
  bool m_bRemoveDead;
  float m_fLifeSpan;

 private:
  FloatList m_akFloat[kListCount];  // index 1 unused: that list is m_kColor
  ColorList m_kColor;
  int m_anActive[kListCount];
  int m_nActiveCount;
};
