/*
 * Lets code that holds keys through ValueObject references read, copy and blend them without
 * knowing the payload. The base keeps the key time and supplies virtual functions that do nothing;
 * FloatValue, ColorValue and Vector3f override them for their own data. The same classes also
 * serve as plain mutable values, since their typed setters and the in-place vector arithmetic
 * leave the key time alone.
 */
#pragma once
// Keyframe values of animated parameters: a key time plus a float, colour or vector payload.
// Vector3f is also the particle engine's general vector; Vector2f holds texture coordinates.
#include "particle/util/InputStream.h"

class ValueObject {
 public:
  ValueObject() : m_fTime(0.0f) {}
  explicit ValueObject(float time) : m_fTime(time) {}
  // Virtual so that deleting a subclass object through a ValueObject pointer runs the right
  // destructor.
  virtual ~ValueObject() = default;
  ValueObject(const ValueObject&) = default;
  ValueObject& operator=(const ValueObject&) = default;

  // A subclass with stored data that leaves this out consumes nothing, so the next read from the
  // stream would start at the wrong place.
  virtual void ReadObject(particle::InputStream& stream) {}
  // value and range are of this object's own class.
  virtual void SetMixValue(const ValueObject& value, const ValueObject& range) {}
  virtual void Set(const ValueObject& value) {}

  float GetTime() const { return m_fTime; }
  void SetTime(float time) { m_fTime = time; }

  float m_fTime;
};

class FloatValue : public ValueObject {
 public:
  FloatValue() : m_fValue(0.0f) {}
  FloatValue(float value, float time) : ValueObject(time), m_fValue(value) {}
  void ReadObject(particle::InputStream& stream) override;
  void SetMixValue(const ValueObject& value, const ValueObject& range) override;
  void Set(const ValueObject& value) override;

  float Get() const { return m_fValue; }
  // Both Set overloads have to be declared here: Set(float) alone would hide the inherited one
  // that takes a ValueObject.
  void Set(float v) { m_fValue = v; }

  float m_fValue;
};

class ColorValue : public ValueObject {
 public:
  ColorValue() : m_fR(0.0f), m_fG(0.0f), m_fB(0.0f) {}
  ColorValue(float r, float g, float b, float time) : ValueObject(time), m_fR(r), m_fG(g), m_fB(b) {}
  void ReadObject(particle::InputStream& stream) override;
  void SetMixValue(const ValueObject& value, const ValueObject& range) override;
  void Set(const ValueObject& value) override;

  float GetR() const { return m_fR; }
  float GetG() const { return m_fG; }
  float GetB() const { return m_fB; }
  void Set(float r, float g, float b) {
    m_fR = r;
    m_fG = g;
    m_fB = b;
  }

  float m_fR, m_fG, m_fB;
};

class Vector3f : public ValueObject {
 public:
  Vector3f() : m_fX(0.0f), m_fY(0.0f), m_fZ(0.0f) {}
  Vector3f(float x, float y, float z, float time = 0.0f)
      : ValueObject(time), m_fX(x), m_fY(y), m_fZ(z) {}
  void ReadObject(particle::InputStream& stream) override;
  void SetMixValue(const ValueObject& value, const ValueObject& range) override;
  void Set(const ValueObject& value) override;

  float GetX() const { return m_fX; }
  float GetY() const { return m_fY; }
  float GetZ() const { return m_fZ; }
  void SetX(float x) { m_fX = x; }
  void SetY(float y) { m_fY = y; }
  void SetZ(float z) { m_fZ = z; }
  void Set(float x, float y, float z) {
    m_fX = x;
    m_fY = y;
    m_fZ = z;
  }
  void AddLocal(float dx, float dy, float dz) {
    m_fX += dx;
    m_fY += dy;
    m_fZ += dz;
  }
  void ScaleLocal(float s) {
    m_fX *= s;
    m_fY *= s;
    m_fZ *= s;
  }
  // d must not be 0, since the reciprocal would turn the components into infinities or NaN.
  void DivideLocal(float d) { ScaleLocal(1.0f / d); }
  float LengthSquared() const { return m_fX * m_fX + m_fY * m_fY + m_fZ * m_fZ; }
  float Length() const;
  // A zero vector has no direction and stays zero. (3, 0, 4) has length 5 and becomes (0.6, 0,
  // 0.8).
  void NormalizeLocal() {
    float len = Length();
    if (len != 0.0f) DivideLocal(len);
  }

  float m_fX, m_fY, m_fZ;
};

struct Vector2f {
  float x = 0.0f;
  float y = 0.0f;
};

// Value kind codes, wherever a list creates values.
enum ValueKind { VALUE_FLOAT = 0, VALUE_COLOR = 1, VALUE_VECTOR3F = 2 };
