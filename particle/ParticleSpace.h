#pragma once
// The live particles of one emission space of a running generator, and the global pool
// every particle comes from: at most kPoolSize particles exist, created on demand in
// static storage and reused through a stack of free slot ids, never freed.
#include <cstddef>
#include <cstdint>
#include <vector>

class Particle;

class ParticleSpace {
 public:
  static constexpr int kPoolSize = 2000;

  // capacity: room reserved for live particles so emission never grows the vector later.
  explicit ParticleSpace(size_t capacity = 0);
  ~ParticleSpace();  // returns every particle to the pool
  ParticleSpace(const ParticleSpace&) = delete;
  ParticleSpace& operator=(const ParticleSpace&) = delete;

  // Returns every particle to the pool and empties the space.
  void ReleaseParticles();

  float m_fAccumulator;  // emission owed to this space, in particles
  float m_fElapsed;      // time walked along the space's path
  std::vector<Particle*> m_vecParticles;

  // Empties the pool. Only while no particle is in use (at start-up).
  static void Init();
  // A fresh particle while fewer than kPoolSize exist, then a recycled one after Reset();
  // null when all are in use.
  static Particle* AddParticle();
  static void RecycleParticle(Particle* particle);
  // Starts fetching, for writing, the particles the next n calls of AddParticle return.
  static void PrefetchNextParticles(int n);

  static Particle* sourcePool[kPoolSize];
  static int sourceCount;
  static int sourceIndex;
  static int16_t recyclePool[kPoolSize];
  static int recycleIndex;
};
