#pragma once
// Forces applied to every particle of a generator each step, in definition order.
#include <cmath>

#include "particle/Particle.h"
#include "particle/ValueObject.h"
#include "particle/util/InputStream.h"

class Modifier {
 public:
  virtual ~Modifier() = default;
  virtual void Modify(Particle& particle, float dt) const {}
  virtual int GetType() const { return 0; }

  // Which final class this is (-1 for any other), so the step loop can call the two known
  // forces directly instead of through the virtual call.
  int Tag() const { return m_nTag; }

 protected:
  explicit Modifier(int tag = -1) : m_nTag(tag) {}

 private:
  int m_nTag;
};

// A constant force; heavier particles (weight) feel it more.
class GenericForce final : public Modifier {
 public:
  static constexpr int kTag = 0;
  GenericForce() : Modifier(kTag), m_kForce(0.0f, 1.0f, 0.0f), m_fStrength(9.8f), m_fWeightFactor(1.0f) {}
  bool Load(particle::InputStream& stream);
  void Modify(Particle& particle, float dt) const override { Apply(particle, dt); }
  void Apply(Particle& p, float dt) const {
    const float k = (m_fStrength * dt) * (p.m_fWeight * m_fWeightFactor + 1.0f);
    float vx = p.m_kDirection.m_fX * p.m_fSpeed + m_kForce.m_fX * k;
    float vy = p.m_kDirection.m_fY * p.m_fSpeed + m_kForce.m_fY * k;
    float vz = p.m_kDirection.m_fZ * p.m_fSpeed + m_kForce.m_fZ * k;
    const float length =
        static_cast<float>(std::sqrt(static_cast<double>(vx * vx + vy * vy + vz * vz)));
    p.m_fSpeed = length;
    if (length != 0.0f) {  // a stopped particle keeps the zero direction
      const float inverse = 1.0f / length;
      vx *= inverse;
      vy *= inverse;
      vz *= inverse;
    }
    p.m_kDirection.Set(vx, vy, vz);
  }
  int GetType() const override { return 0; }

  Vector3f m_kForce;  // used as given, not normalised
  float m_fStrength;
  float m_fWeightFactor;
};

// Slows particles in proportion to their speed and size.
class AirFriction final : public Modifier {
 public:
  static constexpr int kTag = 1;
  AirFriction() : Modifier(kTag), m_fCoefficient(1.2f), m_fSizeFactor(1.0f) {}
  bool Load(particle::InputStream& stream);
  void Modify(Particle& particle, float dt) const override { Apply(particle, dt); }
  void Apply(Particle& p, float dt) const {
    p.m_fSpeed = p.m_fSpeed - p.m_fSpeed * (m_fCoefficient * dt * (p.m_fSize * m_fSizeFactor + 1.0f));
  }
  int GetType() const override { return 1; }

  float m_fCoefficient;
  float m_fSizeFactor;
};
