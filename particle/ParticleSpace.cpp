/*
 * Hands out particles from one pool shared by every space. Until all kPoolSize slots have been
 * built, AddParticle constructs a new one even if others were recycled; after that it pops the
 * stack of free slot ids. A particle's id is its slot, which is how RecycleParticle finds its way
 * back.
 */
#include "particle/ParticleSpace.h"

#include <new>

#include "particle/Particle.h"

namespace {
// Raw bytes, so no particle is constructed before its slot is first used: 2000 times 192 bytes.
alignas(Particle) unsigned char g_storage[ParticleSpace::kPoolSize * sizeof(Particle)];
}

Particle* ParticleSpace::sourcePool[kPoolSize];
int ParticleSpace::sourceCount = 0;
int ParticleSpace::sourceIndex = -1;
int16_t ParticleSpace::recyclePool[kPoolSize];
int ParticleSpace::recycleIndex = -1;

ParticleSpace::ParticleSpace(size_t capacity) : m_fAccumulator(0.0f), m_fElapsed(0.0f) {
  if (capacity > static_cast<size_t>(kPoolSize)) capacity = kPoolSize;
  m_vecParticles.reserve(capacity);
}

ParticleSpace::~ParticleSpace() { ReleaseParticles(); }

void ParticleSpace::ReleaseParticles() {
  for (Particle* p : m_vecParticles) RecycleParticle(p);
  // The pointers must go, since the pool may now give the same particles to another space.
  m_vecParticles.clear();
}

void ParticleSpace::Init() {
  for (int i = 0; i < sourceCount; ++i) {
    sourcePool[i]->~Particle();
    sourcePool[i] = nullptr;
  }
  sourceIndex = -1;
  sourceCount = 0;
  recycleIndex = -1;
}

Particle* ParticleSpace::AddParticle() {
  if (sourceCount < kPoolSize) {
    int slot = ++sourceIndex;
    Particle* p = new (g_storage + static_cast<size_t>(slot) * sizeof(Particle)) Particle();
    p->setId(static_cast<int16_t>(slot));
    sourcePool[slot] = p;
    ++sourceCount;
    return p;
  }
  if (recycleIndex < 0) return nullptr;
  // Last in, first out: if slots 7 and then 12 were recycled, 12 comes back first.
  Particle* p = sourcePool[recyclePool[recycleIndex--]];
  p->m_bInPool = false;
  p->Reset();
  // Births come in runs: start fetching the next one's lines (long out of the cache, they
  // belonged to a particle that died a step or more ago) while this one is set up.
  if (recycleIndex >= 0) {
    const char* next = reinterpret_cast<const char*>(sourcePool[recyclePool[recycleIndex]]);
    for (int line = 0; line < Particle::kCacheLines; ++line) __builtin_prefetch(next + 64 * line, 1);
  }
  return p;
}

void ParticleSpace::PrefetchNextParticles(int n) {
  if (sourceCount < kPoolSize) return;  // fresh particles: nothing to fetch yet
  // Walks down from the top of the stack in the order AddParticle pops: with recycleIndex 9 and n
  // 3, entries 9, 8 and 7.
  for (int i = recycleIndex; i >= 0 && i > recycleIndex - n; --i) {
    const char* p = reinterpret_cast<const char*>(sourcePool[recyclePool[i]]);
    for (int line = 0; line < Particle::kCacheLines; ++line) __builtin_prefetch(p + 64 * line, 1);
  }
}

void ParticleSpace::RecycleParticle(Particle* p) {
  if (p == nullptr || p->m_bInPool) return;
  int id = p->getID();
  // Accepts only the very object registered under its id, so a particle built outside the pool
  // never enters the stack.
  if (id < 0 || id >= sourceCount || sourcePool[id] != p || recycleIndex + 1 >= kPoolSize) return;
  p->m_bInPool = true;
  recyclePool[++recycleIndex] = static_cast<int16_t>(id);
}
