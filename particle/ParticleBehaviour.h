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
  // The flattened lookups point into this object's own lists.
  ParticleBehaviour(const ParticleBehaviour&) = delete;
  ParticleBehaviour& operator=(const ParticleBehaviour&) = delete;

  bool Load(particle::InputStream& stream);
  void SetResolution(int r);
  void OnUpdate(std::vector<Particle*>& particles) const;

  const ValueList& List(int i) const {
    return i == kColorList ? static_cast<const ValueList&>(m_kColor) : m_akFloat[i];
  }
  const FloatList& FloatAt(int i) const { return m_akFloat[i]; }
  const ColorList& Color() const { return m_kColor; }

  // The active lists in index order, flattened for the per-step loop: the same lookup as
  // ValueList::FetchN with the table's fields at hand instead of two objects away.
  struct Lookup {
    int index;  // list number
    int count;  // samples
    const float* samples;
    float resolution, first, last, start;
    bool loop, mixed;
    const ValueList* list;
    // Takes list number index and its table's fields.
    void Set(int listIndex, const ValueList& valueList);
  };
  const Lookup* ActiveLists() const { return m_akActive; }
  int ActiveCount() const { return m_nActiveCount; }

  template <int N>
  __attribute__((always_inline)) static bool Fetch(const Lookup& l, float x, float* out) {
    if (l.mixed) return l.list->FetchN<N>(x, out);  // random spread: the general path
    if (l.start > x) return false;
    if (l.count == 1) {  // a constant: every time reads the one sample
      for (int c = 0; c < N; ++c) out[c] = l.samples[c];
      return true;
    }
    if (x > l.last) x = l.loop ? ParticleUtil::RemFloat(x, l.last) : l.last;
    if (l.count == 0) return false;
    const float* s = l.samples;
    if (!(x < l.first)) {
      const float p = l.resolution * x;
      const int i = (p > -1.0f && p < static_cast<float>(l.count)) ? static_cast<int>(p) : l.count - 1;
      s += static_cast<size_t>(i) * N;
    }
    for (int c = 0; c < N; ++c) out[c] = s[c];
    return true;
  }

  bool m_bAlignToDirection;
  bool m_bRemoveDead;
  float m_fLifeSpan;

 private:
  FloatList m_akFloat[kListCount];  // index 1 unused: that list is m_kColor
  ColorList m_kColor;
  void BuildLookups();

  Lookup m_akActive[kListCount];
  int m_nActiveCount;
};
