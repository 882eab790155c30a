#pragma once
// One keyframe track and its table of samples, built once at load (resolution samples a
// second) so a lookup is one multiplication, one truncation and one table access.
// Keys and samples are kept as packed floats: a key is its time then its payload, a sample
// its payload alone (1 float for FloatValue, 3 for ColorValue and Vector3f).
#include <cstdint>
#include <vector>

#include "particle/ValueObject.h"
#include "particle/util/InputStream.h"

class ListObject {
 public:
  // Longest table one track may have: over half an hour at 30 samples a second.
  static constexpr int kMaxSamples = 65536;

  ListObject();

  // Signed 16-bit key count, then the key records of the kind; builds the table when
  // there are keys. False on a format error.
  bool ReadObject(int kind, particle::InputStream& stream);
  // Rebuilds the table from the keys. The memory is charged to allowance when given;
  // false (table left empty) when the table would exceed kMaxSamples or the allowance.
  bool CreateArray(int kind, particle::InputStream* allowance = nullptr);
  void SetResolution(int r) { m_nResolution = r; }
  int GetResolution() const { return m_nResolution; }

  // Key editing for defaults and generated paths.
  void Clear(int kind);
  void AddKey(float time, const float* payload);
  // Stores a sample directly (paths are walked through their points, not interpolated).
  void AddSample(const float* payload);
  void SetTimes(float first, float last) {
    m_fFirstTime = first;
    m_fLastTime = last;
  }

  // The sample for time x, or null when the table is empty.
  const float* GetValueAt(float x) const {
    if (m_nSampleCount == 0) return nullptr;
    if (x < m_fFirstTime) return m_vecSamples.data();
    float p = static_cast<float>(m_nResolution) * x;
    // Truncation toward zero; anything outside the table (negative, NaN) takes the last.
    int index = (p > -1.0f && p < static_cast<float>(m_nSampleCount)) ? static_cast<int>(p)
                                                                       : m_nSampleCount - 1;
    return m_vecSamples.data() + static_cast<size_t>(index) * m_nStride;
  }

  int Kind() const { return m_nKind; }
  int Stride() const { return m_nStride; }
  int KeyCount() const { return static_cast<int>(m_vecKeys.size() / (m_nStride + 1)); }
  float KeyTime(int i) const { return m_vecKeys[static_cast<size_t>(i) * (m_nStride + 1)]; }
  const float* Key(int i) const { return &m_vecKeys[static_cast<size_t>(i) * (m_nStride + 1) + 1]; }
  int SampleCount() const { return m_nSampleCount; }
  const float* Sample(int i) const { return &m_vecSamples[static_cast<size_t>(i) * m_nStride]; }
  float FirstTime() const { return m_fFirstTime; }
  float LastTime() const { return m_fLastTime; }

  static int StrideOf(int kind) { return kind == VALUE_FLOAT ? 1 : 3; }

 private:
  int m_nResolution;
  float m_fFirstTime;
  float m_fLastTime;
  int m_nKind;
  int m_nStride;
  std::vector<float> m_vecKeys;
  std::vector<float> m_vecSamples;
  int m_nSampleCount;
};
