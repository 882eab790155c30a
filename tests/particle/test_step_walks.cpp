// The step runs the behaviour lists and the forces in two walks over the particles, or a
// block of particles at a time for plain tables and the two known forces; every particle must
// end exactly as in one fused walk (behaviour, modifiers in definition order, integration, one
// particle at a time), random draws included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "ParticleTestSupport.h"
#include "particle/GeneratorBehaviour.h"
#include "particle/GeneratorData.h"
#include "particle/Modifier.h"
#include "particle/Particle.h"
#include "particle/ParticleSpace.h"
#include "particle/ParticleStep.h"
#include "particle/ParticleUtil.h"

namespace {

// The fused walk, written out plainly as the reference.
void FusedStep(Generator& g, float dt) {
  const GeneratorBehaviour& b = *g.m_pData->m_pBehaviour;
  g.m_fTime += dt;
  const float end = b.m_fDelay + b.m_fDuration;
  bool active = !(g.m_fTime < b.m_fDelay || (g.m_fTime > end && !b.m_bLoop));
  if (g.m_fTime > end && b.m_bLoop) g.m_fTime = ParticleUtil::RemFloat(g.m_fTime + b.m_fDelay, end);
  if (active) {
    const float te = g.m_fTime - b.m_fDelay;
    b.OnUpdate(g, te, dt);
    g.Generate(te, dt);
  }
  const ParticleBehaviour* pb = g.m_pData->m_pParticleBehaviour.get();
  for (auto& space : g.m_vecParticleSpaces) {
    std::vector<Particle*>& v = space->m_vecParticles;
    size_t kept = 0;
    for (Particle* p : v) {
      if (pb) p->OnUpdate(*pb);
      for (const auto& m : g.m_pData->m_vecModifiers) m->Modify(*p, dt);
      p->OnUpdate(dt);
      if (p->m_fLife < 0.0f && (!pb || pb->m_bRemoveDead))
        ParticleSpace::RecycleParticle(p);
      else
        v[kept++] = p;
    }
    v.resize(kept);
  }
}

// Every field a step may change or read, in order.
void AppendFields(const Particle& p, std::vector<float>& out) {
  const float f[] = {p.m_fAge, p.m_kDirection.m_fX, p.m_kDirection.m_fY, p.m_kDirection.m_fZ,
                     p.m_kPosition.m_fX, p.m_kPosition.m_fY, p.m_kPosition.m_fZ, p.m_fLife, p.m_fAlpha,
                     p.m_fBaseAlpha, p.m_kColor.m_fR, p.m_kColor.m_fG, p.m_kColor.m_fB, p.m_kBaseColor.m_fR,
                     p.m_kBaseColor.m_fG, p.m_kBaseColor.m_fB, p.m_fWeight, p.m_fSpin, p.m_fRotation,
                     p.m_fBaseRotation, p.m_fSize, p.m_fBaseSize, p.m_fScaleX, p.m_fBaseScaleX, p.m_fScaleY,
                     p.m_fBaseScaleY, p.m_fSpeed, p.m_fBaseSpeed, p.m_fTexScaleU, p.m_fTexScaleV,
                     p.m_fUnused6, static_cast<float>(p.m_nFrameTick)};
  out.insert(out.end(), f, f + sizeof f / sizeof f[0]);
}

// Every field of every live particle, in order.
std::vector<float> Snapshot(const ptest::Running& r) {
  std::vector<float> out;
  for (const auto& g : r.generators)
    for (const auto& s : g->m_vecParticleSpaces)
      for (const Particle* p : s->m_vecParticles) AppendFields(*p, out);
  return out;
}

// Bit for bit, except that any NaN equals any NaN (no script can tell NaNs apart).
::testing::AssertionResult SameFloats(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " vs " << b.size() << " floats";
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::isnan(a[i]) && std::isnan(b[i])) continue;
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
      return ::testing::AssertionFailure() << "float " << i << " (field " << i % 32 << "): " << a[i] << " vs " << b[i];
  }
  return ::testing::AssertionSuccess();
}

std::vector<float> RunSteps(const char* fixture, bool fused) {
  ParticleSpace::Init();
  srand48(11);
  ParticleUtil::InitUtil();
  auto r = ptest::Launch(fixture);
  for (int i = 0; i < 90; ++i)
    for (auto& g : r->generators) fused ? FusedStep(*g, ptest::kStep) : g->OnUpdate(ptest::kStep);
  return Snapshot(*r);
}

}  // namespace

TEST(ParticleStepWalks, TwoWalksEndExactlyAsOneFusedWalk) {
  // force then friction; friction then force with a randomised size list; friction alone
  // and (block_edges) every list rule at once: looping, held and late-starting lists, a
  // list whose keys start late, scratch values carried past lists that yield nothing, lives
  // long enough to pass every list's end
  // Where the block walk can run eight lanes, both widths are checked.
  for (bool wide : {true, false}) {
    particle_step::AllowEightLanes(wide);
    for (const char* fixture : {"typical", "friction_first", "friction_only", "block_edges"}) {
      const std::vector<float> split = RunSteps(fixture, false);
      const std::vector<float> fused = RunSteps(fixture, true);
      ASSERT_GT(split.size(), 1000u) << fixture;
      EXPECT_TRUE(SameFloats(split, fused)) << fixture << (wide ? "" : ", four lanes");
    }
  }
  particle_step::AllowEightLanes(true);
}

// The block walk against the particle-at-a-time step on states no effect's own particles
// reach: ages before the first key, on and past the last, so far past it that the wrap's
// quotient is whole, negative, infinite and NaN; speeds zero, negative and huge; a zero
// direction. Counts that are not a whole number of blocks.
TEST(ParticleStepWalks, BlockWalkMatchesTheParticleStepOnEdgeStates) {
  auto r = ptest::Launch("block_edges");
  const GeneratorData& d = *r->data->m_vecGenerators[0];
  const ParticleBehaviour* pb = d.m_pParticleBehaviour.get();
#if defined(__SSE2__)
  ASSERT_TRUE(particle_step::Handles(pb));  // the fixture takes the block walk
#endif
  ASSERT_EQ(d.m_vecModifiers.size(), 2u);
  const auto* force = static_cast<const GenericForce*>(d.m_vecModifiers[0].get());
  const auto* friction = static_cast<const AirFriction*>(d.m_vecModifiers[1].get());
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const float ages[] = {-1.0f, -0.0f, 0.0f, 1e-8f, 0.1f, 0.2499f, 0.5f, 0.7f, 1.0f, 1.999f, 2.0f, 2.0001f,
                        3.0f, 59.99f, 1e7f, 3e7f, 1e30f, inf, -inf, nan};
  const float speeds[] = {0.0f, 1.0f, -3.0f, 1e30f, nan};
  std::vector<Particle> a;
  for (float age : ages)
    for (float speed : speeds)
      for (int still = 0; still < 2; ++still) {
        Particle p;
        p.m_fAge = age;
        p.m_fLife = 0.5f;
        p.m_fSpeed = p.m_fBaseSpeed = speed;
        if (!still) p.m_kDirection.Set(0.6f, 0.8f, 0.0f);
        p.m_kPosition.Set(3, -4, 1);
        p.m_fBaseAlpha = 0.75f;
        p.m_kBaseColor.Set(0.5f, 1.0f, 0.25f);
        p.m_fBaseSize = 2.0f;
        p.m_fBaseRotation = 0.5f;
        p.m_fBaseScaleX = 1.5f;
        p.m_fBaseScaleY = 0.5f;
        p.m_fWeight = 0.25f;
        p.m_fSpin = 1.0f;
        p.m_nFrameTick = 7;
        a.push_back(p);
      }
  for (bool wide : {true, false}) {
    for (size_t n : {a.size(), size_t{1}, size_t{33}, size_t{64}}) {
      particle_step::AllowEightLanes(wide);
      std::vector<Particle> blocks(a.begin(), a.begin() + n), reference = blocks;
      std::vector<Particle*> ps;
      for (Particle& p : blocks) ps.push_back(&p);
      for (int order = 0; order < 2; ++order) {  // force first, then friction first
        EXPECT_EQ(particle_step::Step(ps.data(), n, pb, force, friction, order == 0, false, ptest::kStep), n);
        for (Particle& p : reference) {
          p.OnUpdate(*pb);
          if (order == 0) {
            force->Modify(p, ptest::kStep);
            friction->Modify(p, ptest::kStep);
          } else {
            friction->Modify(p, ptest::kStep);
            force->Modify(p, ptest::kStep);
          }
          p.OnUpdate(ptest::kStep);
        }
      }
      std::vector<float> got, want;
      for (const Particle& p : blocks) AppendFields(p, got);
      for (const Particle& p : reference) AppendFields(p, want);
      EXPECT_TRUE(SameFloats(got, want)) << n << " particles" << (wide ? "" : ", four lanes");
    }
  }
  particle_step::AllowEightLanes(true);
}
