#pragma once
// An animated parameter: a value track, an optional spread track and the rules that turn a
// time into a value. Lookups write into a caller's scratch value and leave it unchanged when
// the list yields nothing, so a caller reading several lists in turn passes values on.
#include "particle/ListObject.h"
#include "particle/ParticleUtil.h"
#include "particle/ValueObject.h"
#include "particle/util/InputStream.h"

class ValueList {
 public:
  explicit ValueList(int kind);
  virtual ~ValueList() = default;

  // One animated-value record. False on a format error.
  virtual bool ReadList(particle::InputStream& stream);

  // Writes the value at x into out (an object of the list's kind); false leaves it unchanged.
  bool GetValueAt(float x, ValueObject& out) const;
  bool IsActive() const { return m_bActive; }
  void SetResolution(int r) {
    m_kKeys.SetResolution(r);
    m_kRanges.SetResolution(r);
  }

  // The N payload floats (1 or 3, the list's kind) of the value at x; false leaves out
  // unchanged. Inlined: this is the per-particle, per-step lookup.
  template <int N>
  __attribute__((always_inline)) bool FetchN(float x, float* out) const {
    if (m_fStartTime > x) return false;
    float last = m_kKeys.LastTime();
    if (x > last) x = m_bLoop ? ParticleUtil::RemFloat(x, last) : last;
    const float* v = m_kKeys.GetValueAt(x);
    if (v == nullptr) return false;
    if (!m_bMixed) {
      for (int c = 0; c < N; ++c) out[c] = v[c];
      return true;
    }
    static const float kNoSpread[3] = {0.0f, 0.0f, 0.0f};
    const float* r = m_kRanges.GetValueAt(x);
    if (r == nullptr) r = kNoSpread;  // a mixed list given an empty spread track
    for (int c = 0; c < N; ++c) {
      float draw = ParticleUtil::RandFloat(r[c]);
      out[c] = static_cast<float>(static_cast<double>(v[c]) + draw - static_cast<double>(r[c]) * 0.5);
    }
    return true;
  }
  bool Fetch(float x, float* out) const {
    return m_nKind == VALUE_FLOAT ? FetchN<1>(x, out) : FetchN<3>(x, out);
  }

  const ListObject& Keys() const { return m_kKeys; }
  const ListObject& Ranges() const { return m_kRanges; }
  bool IsLoop() const { return m_bLoop; }
  bool IsMixed() const { return m_bMixed; }
  float StartTime() const { return m_fStartTime; }
  int Kind() const { return m_nKind; }

 protected:
  void SetFirstPayload(const float* payload);

  ListObject m_kKeys;
  ListObject m_kRanges;
  bool m_bLoop;
  float m_fStartTime;
  bool m_bActive;
  bool m_bMixed;
  int m_nKind;
};

class FloatList : public ValueList {
 public:
  FloatList() : ValueList(VALUE_FLOAT) {}
  void SetFirstValue(float v) { SetFirstPayload(&v); }
  bool GetValueAt(float x, FloatValue& out) const { return FetchN<1>(x, &out.m_fValue); }
};

class ColorList : public ValueList {
 public:
  ColorList() : ValueList(VALUE_COLOR) {}
  void SetFirstValue(float r, float g, float b) {
    const float v[3] = {r, g, b};
    SetFirstPayload(v);
  }
  bool GetValueAt(float x, ColorValue& out) const { return FetchN<3>(x, &out.m_fR); }
};

class Vector3fList : public ValueList {
 public:
  Vector3fList() : ValueList(VALUE_VECTOR3F) {}
  void SetFirstValue(float x, float y, float z) {
    const float v[3] = {x, y, z};
    SetFirstPayload(v);
  }
  bool GetValueAt(float x, Vector3f& out) const { return FetchN<3>(x, &out.m_fX); }
};
