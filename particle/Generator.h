#pragma once
// A running instance of a generator definition: its clock, emission state and live particles.
#include <cstdint>
#include <memory>
#include <vector>

#include "particle/ParticleSpace.h"
#include "particle/ValueObject.h"

class GeneratorData;

class Generator {
 public:
  explicit Generator(const GeneratorData* data);
  ~Generator();  // returns every particle to the pool
  Generator(const Generator&) = delete;
  Generator& operator=(const Generator&) = delete;

  // Appends one empty particle space per emission space of the definition, each with room
  // for the definition's live cap so emission never allocates later.
  void CreateParticleSpaces();

  void OnUpdate(float dt);
  void Generate(float t, float dt);
  void Reset();
  // Draws the live particles, offset by (ox, oy); defined with the drawing code.
  void OnRender(float ox, float oy);

  const GeneratorData* m_pData;
  std::vector<std::unique_ptr<ParticleSpace>> m_vecParticleSpaces;
  Vector3f m_kOffset;
  float m_fTime;
  int32_t m_nEmitted;
  float m_fRate;
  float m_fElevationSweep;
  float m_fHeadingSweep;
};
