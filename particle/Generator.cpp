#include "particle/Generator.h"

#include <cmath>

#include "particle/GeneratorData.h"
#include "particle/Particle.h"
#include "particle/ParticleStep.h"
#include "particle/ParticleUtil.h"

Generator::Generator(const GeneratorData* data)
    : m_pData(data),
      m_fTime(0.0f),
      m_nEmitted(0),
      m_fRate(0.0f),
      m_fElevationSweep(0.0f),
      m_fHeadingSweep(0.0f) {}

Generator::~Generator() = default;  // each ParticleSpace returns its particles

void Generator::CreateParticleSpaces() {
  if (!m_pData) return;
  int number = m_pData->m_pBehaviour ? m_pData->m_pBehaviour->m_nNumber : 0;
  size_t capacity = number > 0 ? static_cast<size_t>(number) : 0;
  if (capacity > static_cast<size_t>(ParticleSpace::kPoolSize)) capacity = ParticleSpace::kPoolSize;
  // Room up front for a few spaces' worth of the pool; an effect with very many spaces
  // (none that is drawn sensibly) grows them on demand instead of reserving per space.
  size_t budget = 4 * static_cast<size_t>(ParticleSpace::kPoolSize);
  for (size_t i = 0; i < m_pData->m_vecSpaces.size(); ++i) {
    size_t room = capacity <= budget ? capacity : 0;
    budget -= room;
    m_vecParticleSpaces.emplace_back(new ParticleSpace(room));
  }
}

namespace {
constexpr size_t kPrefetchAhead = 48;
// Births fetched ahead at most, of particles and of random pool entries.
constexpr int64_t kBirthsToFetch = 64;
constexpr size_t kTableBytesToFetch = 1024;

void prefetchParticle(const Particle* p) {
  const char* line = reinterpret_cast<const char*>(p);
  for (int k = 0; k < Particle::kCacheLines; ++k) __builtin_prefetch(line + 64 * k);
}

// The small structures a step reads besides its particles: the behaviour's flattened lists
// and their tables, the forces. After a frame was drawn each is out of the cache and, read
// in turn, each would cost a full wait; fetched together at the start, they arrive while the
// births are set up.
void prefetchStepData(const GeneratorData& d) {
  if (const ParticleBehaviour* pb = d.m_pParticleBehaviour.get()) {
    const char* lookups = reinterpret_cast<const char*>(pb->ActiveLists());
    const size_t bytes = sizeof(ParticleBehaviour::Lookup) * static_cast<size_t>(pb->ActiveCount());
    for (size_t offset = 0; offset < bytes; offset += 64) __builtin_prefetch(lookups + offset);
    for (int k = 0; k < pb->ActiveCount(); ++k) {
      const ParticleBehaviour::Lookup& l = pb->ActiveLists()[k];
      const char* table = reinterpret_cast<const char*>(l.samples);
      const size_t stride = l.index == ParticleBehaviour::kColorList ? 3 : 1;
      const size_t size = static_cast<size_t>(l.count) * stride * sizeof(float);
      for (size_t offset = 0; offset < size && offset < kTableBytesToFetch; offset += 64) __builtin_prefetch(table + offset);
    }
  }
  for (const auto& m : d.m_vecModifiers) __builtin_prefetch(m.get());
}
}  // namespace

void Generator::OnUpdate(float dt) {
  if (!m_pData || !m_pData->m_pBehaviour) return;
  const GeneratorBehaviour& b = *m_pData->m_pBehaviour;
  // The walks below fetch each particle a few ahead; the first few of each space are fetched
  // here, to arrive while the births are set up.
  for (auto& space : m_vecParticleSpaces) {
    const std::vector<Particle*>& v = space->m_vecParticles;
    const size_t first = v.size() < kPrefetchAhead ? v.size() : kPrefetchAhead;
    for (size_t i = 0; i < first; ++i) prefetchParticle(v[i]);
  }
  prefetchStepData(*m_pData);
  m_fTime += dt;
  const float end = b.m_fDelay + b.m_fDuration;
  bool active = !(m_fTime < b.m_fDelay || (m_fTime > end && !b.m_bLoop));
  // Looping continues the next period right after its delay.
  if (m_fTime > end && b.m_bLoop) m_fTime = ParticleUtil::RemFloat(m_fTime + b.m_fDelay, end);
  if (active) {
    const float te = m_fTime - b.m_fDelay;
    b.OnUpdate(*this, te, dt);
    Generate(te, dt);
  }

  const ParticleBehaviour* pb = m_pData->m_pParticleBehaviour.get();
  const bool removeDead = pb ? pb->m_bRemoveDead : true;
  const auto& modifiers = m_pData->m_vecModifiers;
  // The common forces, read once: a constant force and air friction in either order, or one
  // of them, or none; anything else takes the general loop below.
  const GenericForce* force = nullptr;
  const AirFriction* friction = nullptr;
  bool forceFirst = true;
  bool known = modifiers.size() <= 2;
  for (const auto& m : modifiers) {
    if (m->Tag() == GenericForce::kTag && !force) {
      force = static_cast<const GenericForce*>(m.get());
    } else if (m->Tag() == AirFriction::kTag && !friction) {
      friction = static_cast<const AirFriction*>(m.get());
      forceFirst = force != nullptr;
    } else {
      known = false;
    }
  }
  const bool blocks = known && particle_step::Handles(pb);
  for (auto& space : m_vecParticleSpaces) {
    std::vector<Particle*>& v = space->m_vecParticles;
    Particle* const* ps = v.data();
    const size_t n = v.size();
    if (blocks) {
      v.resize(particle_step::Step(v.data(), n, pb, force, friction, forceFirst, removeDead, dt));
      continue;
    }
    // Two walks: first the behaviour lists, then the forces and the step. A particle's update
    // reads nothing of the others and only the behaviour draws random numbers, so results and
    // draw order are those of the fused walk; the second walk's short body lets the long
    // chain of one particle (square root, division) overlap the next particle's.
    // Particles come from anywhere in the pool, and right after a frame was drawn they are
    // out of the cache: the first walk fetches a few ahead, every line of each.
    if (pb) {
      for (size_t i = 0; i < n; ++i) {
        if (i + kPrefetchAhead < n) prefetchParticle(ps[i + kPrefetchAhead]);
        ps[i]->OnUpdate(*pb);
      }
    }
    if (known) {
      for (size_t i = 0; i < n; ++i) {
        Particle& p = *ps[i];
        if (forceFirst) {
          if (force) force->Apply(p, dt);
          if (friction) friction->Apply(p, dt);
        } else {  // friction was defined before the force
          friction->Apply(p, dt);
          if (force) force->Apply(p, dt);
        }
        p.OnUpdate(dt);
      }
    } else {
      for (size_t i = 0; i < n; ++i) {
        Particle& p = *ps[i];
        for (const auto& m : modifiers) m->Modify(p, dt);
        p.OnUpdate(dt);
      }
    }
    size_t kept = 0;
    if (removeDead) {
      for (size_t i = 0; i < n; ++i) {
        Particle* p = ps[i];
        if (p->m_fLife < 0.0f)
          ParticleSpace::RecycleParticle(p);
        else
          v[kept++] = p;  // the survivors keep their order
      }
      v.resize(kept);
    }
  }
}

void Generator::Generate(float t, float dt) {
  const GeneratorBehaviour& b = *m_pData->m_pBehaviour;
  const int32_t number = b.m_nNumber;
  if (!b.m_bContinuous && m_nEmitted > number) return;
  const size_t spaces = m_vecParticleSpaces.size() < m_pData->m_vecSpaces.size()
                            ? m_vecParticleSpaces.size()
                            : m_pData->m_vecSpaces.size();
  for (size_t i = 0; i < spaces; ++i) {
    const GeneratorSpace& gs = *m_pData->m_vecSpaces[i];
    ParticleSpace& s = *m_vecParticleSpaces[i];
    s.m_fElapsed += dt;
    s.m_fAccumulator += m_fRate * dt * gs.m_fWeight;
    if (!(s.m_fAccumulator >= 1.0f)) continue;
    const float k = std::trunc(s.m_fAccumulator);
    if (static_cast<int64_t>(s.m_vecParticles.size()) < number) {
      // k may be huge for an absurd rate; the live cap and the pool end the loop long before.
      const int64_t births = k > 1e9f ? int64_t{1000000000} : static_cast<int64_t>(k);
      // After a frame was drawn everything a birth reads is out of the cache: the lists, the
      // recycled particles and the random pool entries, which are read at random places. All
      // of it is fetched at once here instead of waiting for each line in turn; the pool
      // entries are those of the draws to come, foreseen from the random generator's state.
      const int64_t room = static_cast<int64_t>(number) - static_cast<int64_t>(s.m_vecParticles.size());
      int64_t ahead = births < room ? births : room;
      if (ahead > kBirthsToFetch) ahead = kBirthsToFetch;
      b.PrefetchBirthData();
      ParticleSpace::PrefetchNextParticles(static_cast<int>(ahead));
      ParticleUtil::PrefetchNextDraws(static_cast<int>(ahead) * (b.DrawsPerBirth() + gs.DrawsPerBirth()));
      for (int64_t j = 0; j < births; ++j) {
        if (static_cast<int64_t>(s.m_vecParticles.size()) >= number) break;
        Particle* p = ParticleSpace::AddParticle();
        if (p == nullptr) break;  // the pool stays empty for the rest of this loop
        s.m_vecParticles.push_back(p);
        if (m_nEmitted < INT32_MAX) ++m_nEmitted;  // a continuous generator runs for days
        gs.InitParticle(*p, s, t);
        p->m_kPosition.AddLocal(m_kOffset.m_fX, m_kOffset.m_fY, m_kOffset.m_fZ);
        b.InitParticle(*this, *p, t);
        if (!b.m_bContinuous && m_nEmitted > number) break;
      }
    }
    s.m_fAccumulator -= k;
  }
}

void Generator::Reset() {
  for (auto& space : m_vecParticleSpaces) {
    space->ReleaseParticles();
    space->m_fElapsed = 0.0f;  // the accumulators keep their values
  }
  m_fTime = 0.0f;
  m_nEmitted = 0;
  m_fRate = 0.0f;
  m_fElevationSweep = 0.0f;
  m_fHeadingSweep = 0.0f;
}
