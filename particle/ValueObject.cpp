/*
 * Reads, copies and randomises the values that keys carry: a single float, a colour or a vector.
 * ReadObject takes the time first and then the payload, and that order is the record layout.
 * SetMixValue runs each component through Mix, which draws from the shared random pool.
 */
#include "particle/ValueObject.h"

#include <cmath>

#include "particle/ParticleUtil.h"

namespace {

// value + a uniform draw in [-range/2, range/2), the sum formed in double precision.
float Mix(float value, float range) {
  // With value 10 and range 4, a pool entry of 0.75 gives 10 + 3 - 2 = 11. A range of 0 returns
  // the value but still uses up one lrand48 draw.
  float draw = ParticleUtil::RandFloat(range);
  return static_cast<float>(static_cast<double>(value) + draw - static_cast<double>(range) * 0.5);
}

}  // namespace

void FloatValue::ReadObject(particle::InputStream& stream) {
  m_fTime = ParticleUtil::ReadFloat(stream);
  m_fValue = ParticleUtil::ReadFloat(stream);
}

// Leaves m_fTime as it was. Both arguments must be FloatValue objects, since the casts are
// unchecked.
void FloatValue::SetMixValue(const ValueObject& value, const ValueObject& range) {
  m_fValue = Mix(static_cast<const FloatValue&>(value).m_fValue,
                 static_cast<const FloatValue&>(range).m_fValue);
}

void FloatValue::Set(const ValueObject& value) {
  m_fValue = static_cast<const FloatValue&>(value).m_fValue;
}

void ColorValue::ReadObject(particle::InputStream& stream) {
  m_fTime = ParticleUtil::ReadFloat(stream);
  m_fR = ParticleUtil::ReadFloat(stream);
  m_fG = ParticleUtil::ReadFloat(stream);
  m_fB = ParticleUtil::ReadFloat(stream);
}

void ColorValue::SetMixValue(const ValueObject& value, const ValueObject& range) {
  const ColorValue& v = static_cast<const ColorValue&>(value);
  const ColorValue& r = static_cast<const ColorValue&>(range);
  // Each channel takes its own draw, so the three vary independently; reordering these lines would
  // hand the draws to different channels.
  m_fR = Mix(v.m_fR, r.m_fR);
  m_fG = Mix(v.m_fG, r.m_fG);
  m_fB = Mix(v.m_fB, r.m_fB);
}

void ColorValue::Set(const ValueObject& value) {
  const ColorValue& v = static_cast<const ColorValue&>(value);
  Set(v.m_fR, v.m_fG, v.m_fB);
}

void Vector3f::ReadObject(particle::InputStream& stream) {
  m_fTime = ParticleUtil::ReadFloat(stream);
  m_fX = ParticleUtil::ReadFloat(stream);
  m_fY = ParticleUtil::ReadFloat(stream);
  m_fZ = ParticleUtil::ReadFloat(stream);
}

void Vector3f::SetMixValue(const ValueObject& value, const ValueObject& range) {
  const Vector3f& v = static_cast<const Vector3f&>(value);
  const Vector3f& r = static_cast<const Vector3f&>(range);
  m_fX = Mix(v.m_fX, r.m_fX);
  m_fY = Mix(v.m_fY, r.m_fY);
  m_fZ = Mix(v.m_fZ, r.m_fZ);
}

void Vector3f::Set(const ValueObject& value) {
  const Vector3f& v = static_cast<const Vector3f&>(value);
  Set(v.m_fX, v.m_fY, v.m_fZ);
}

// Takes the root in double and narrows to float once, at the end.
float Vector3f::Length() const { return static_cast<float>(std::sqrt(static_cast<double>(LengthSquared()))); }
