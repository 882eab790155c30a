#pragma once
// Forces applied to every particle of a generator each step, in definition order.
#include "particle/ValueObject.h"
#include "particle/util/InputStream.h"

class Particle;

class Modifier {
 public:
  virtual ~Modifier() = default;
  virtual void Modify(Particle& particle, float dt) const {}
  virtual int GetType() const { return 0; }
};

// A constant force; heavier particles (weight) feel it more.
class GenericForce : public Modifier {
 public:
  GenericForce() : m_kForce(0.0f, 1.0f, 0.0f), m_fStrength(9.8f), m_fWeightFactor(1.0f) {}
  bool Load(particle::InputStream& stream);
  void Modify(Particle& particle, float dt) const override;
  int GetType() const override { return 0; }

  Vector3f m_kForce;  // used as given, not normalised
  float m_fStrength;
  float m_fWeightFactor;
};

// Slows particles in proportion to their speed and size.
class AirFriction : public Modifier {
 public:
  AirFriction() : m_fCoefficient(1.2f), m_fSizeFactor(1.0f) {}
  bool Load(particle::InputStream& stream);
  void Modify(Particle& particle, float dt) const override;
  int GetType() const override { return 1; }

  float m_fCoefficient;
  float m_fSizeFactor;
};
