#include "particle/ListObject.h"

#include <cmath>
#include <cstdio>

#include "particle/ParticleUtil.h"

ListObject::ListObject()
    : m_nResolution(30),
      m_fFirstTime(0.0f),
      m_fLastTime(0.0f),
      m_nKind(VALUE_FLOAT),
      m_nStride(1),
      m_nSampleCount(0) {}

void ListObject::Clear(int kind) {
  m_nKind = kind;
  m_nStride = StrideOf(kind);
  m_vecKeys.clear();
  m_vecSamples.clear();
  m_nSampleCount = 0;
  m_fFirstTime = m_fLastTime = 0.0f;
}

void ListObject::AddKey(float time, const float* payload) {
  m_vecKeys.push_back(time);
  m_vecKeys.insert(m_vecKeys.end(), payload, payload + m_nStride);
}

void ListObject::AddSample(const float* payload) {
  m_vecSamples.insert(m_vecSamples.end(), payload, payload + m_nStride);
  ++m_nSampleCount;
}

bool ListObject::ReadObject(int kind, particle::InputStream& stream) {
  int16_t n = stream.ReadShort();
  Clear(kind);
  if (stream.Failed()) return false;
  if (n <= 0) return true;  // no keys: no samples, lookups leave their output unchanged
  int record = 4 * (m_nStride + 1);
  // Reserve only what the remaining bytes can hold; a short list fails below.
  int fits = stream.Available() / record;
  m_vecKeys.reserve(static_cast<size_t>(n < fits ? n : fits) * (m_nStride + 1));
  for (int i = 0; i < n; ++i) {
    float v[4];
    for (int c = 0; c <= m_nStride; ++c) v[c] = ParticleUtil::ReadFloat(stream);
    if (stream.Failed()) {
      Clear(kind);
      return false;
    }
    AddKey(v[0], v + 1);
  }
  if (!CreateArray(kind, &stream)) return false;
  m_fFirstTime = KeyTime(0);
  m_fLastTime = KeyTime(KeyCount() - 1);
  return true;
}

namespace {

// trunc(resolution * span) as a sample count; -1 when it is beyond any table.
int64_t SegmentSamples(int resolution, float span) {
  float product = static_cast<float>(resolution) * span;
  if (!(product >= 1.0f)) return 0;  // negative, NaN or under one sample
  if (product > static_cast<float>(ListObject::kMaxSamples)) return -1;
  return static_cast<int64_t>(product);
}

}  // namespace

bool ListObject::CreateArray(int kind, particle::InputStream* allowance) {
  m_nKind = kind;
  m_nStride = StrideOf(kind);
  m_vecSamples.clear();
  m_nSampleCount = 0;
  int keys = KeyCount();
  if (keys == 0) return true;

  // Size the table first: key times come from the file and may ask for anything.
  int64_t total = 1;  // the last key itself
  for (int k = 0; k + 1 < keys; ++k) {
    int64_t count = SegmentSamples(m_nResolution, KeyTime(k + 1) - KeyTime(k));
    if (count < 0 || total + count > kMaxSamples) {
      total = -1;
      break;
    }
    total += count;
  }
  size_t bytes = total > 0 ? static_cast<size_t>(total) * m_nStride * sizeof(float) : 0;
  if (total < 0 || (allowance && !allowance->Allow(bytes))) {
    if (allowance && total < 0) {
      char text[128];
      snprintf(text, sizeof text, "ListObject::CreateArray(offset:%d,keys:%d,limit=%d)",
               allowance->Offset(), keys, kMaxSamples);
      allowance->Fail(text);
    }
    return false;
  }

  m_vecSamples.resize(static_cast<size_t>(total) * m_nStride);
  float* out = m_vecSamples.data();
  const float res = static_cast<float>(m_nResolution);
  for (int k = 0; k + 1 < keys; ++k) {
    const float* a = Key(k);
    const float* b = Key(k + 1);
    float span = KeyTime(k + 1) - KeyTime(k);
    int64_t count = SegmentSamples(m_nResolution, span);
    for (int64_t i = 0; i < count; ++i) {
      float t = static_cast<float>(i) / res;
      for (int c = 0; c < m_nStride; ++c) *out++ = a[c] + (b[c] - a[c]) * t / span;
    }
  }
  // The table ends with the last key itself.
  const float* last = Key(keys - 1);
  for (int c = 0; c < m_nStride; ++c) *out++ = last[c];
  m_nSampleCount = static_cast<int>(total);
  return true;
}
