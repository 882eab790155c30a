/*
 * Sets up, loads and samples an animated parameter held as a value track and a spread track. The
 * constructor clears both, SetFirstPayload can give a constant default with no spread, and
 * ReadList reads new keys over it only when the record is active.
 */
#include "particle/ValueList.h"

ValueList::ValueList(int kind)
    : m_bLoop(false), m_fStartTime(0.0f), m_bActive(false), m_bMixed(false), m_nKind(kind) {
  m_kKeys.Clear(kind);
  m_kRanges.Clear(kind);
}

void ValueList::SetFirstPayload(const float* payload) {
  static const float kZero[3] = {0.0f, 0.0f, 0.0f};
  m_kKeys.Clear(m_nKind);
  m_kKeys.AddKey(0.0f, payload);
  m_kKeys.CreateArray(m_nKind);
  m_kRanges.Clear(m_nKind);
  m_kRanges.AddKey(0.0f, kZero);
  m_kRanges.CreateArray(m_nKind);
}

bool ValueList::ReadList(particle::InputStream& stream) {
  m_bActive = stream.ReadBoolean();
  if (stream.Failed()) return false;
  // An inactive list is its flag byte alone and keeps the default keys' table.
  if (!m_bActive) return true;
  if (!m_kKeys.ReadObject(m_nKind, stream)) return false;
  m_fStartTime = ParticleUtil::ReadFloat(stream);
  m_bLoop = stream.ReadBoolean();
  m_bMixed = stream.ReadBoolean();
  if (m_bMixed && !m_kRanges.ReadObject(m_nKind, stream)) return false;
  return !stream.Failed();
}

// out must really be of the list's kind, as the casts are unchecked; colour and vector kinds write
// three floats from the first member on.
bool ValueList::GetValueAt(float x, ValueObject& out) const {
  switch (m_nKind) {
    case VALUE_FLOAT:
      return FetchN<1>(x, &static_cast<FloatValue&>(out).m_fValue);
    case VALUE_COLOR:
      return FetchN<3>(x, &static_cast<ColorValue&>(out).m_fR);
    default:
      return FetchN<3>(x, &static_cast<Vector3f&>(out).m_fX);
  }
}
