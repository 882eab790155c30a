// The step runs the behaviour lists and the forces in two walks over the particles; every
// particle must end exactly as in one fused walk (behaviour, modifiers in definition order,
// integration, one particle at a time), random draws included.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ParticleTestSupport.h"
#include "particle/GeneratorBehaviour.h"
#include "particle/GeneratorData.h"
#include "particle/Modifier.h"
#include "particle/Particle.h"
#include "particle/ParticleSpace.h"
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

// Every field of every live particle, in order.
std::vector<float> Snapshot(const ptest::Running& r) {
  std::vector<float> out;
  for (const auto& g : r.generators)
    for (const auto& s : g->m_vecParticleSpaces)
      for (const Particle* p : s->m_vecParticles) {
        const float f[] = {p->m_fAge, p->m_kDirection.m_fX, p->m_kDirection.m_fY, p->m_kDirection.m_fZ,
                           p->m_kPosition.m_fX, p->m_kPosition.m_fY, p->m_kPosition.m_fZ, p->m_fLife,
                           p->m_fAlpha, p->m_kColor.m_fR, p->m_kColor.m_fG, p->m_kColor.m_fB, p->m_fWeight,
                           p->m_fSpin, p->m_fRotation, p->m_fSize, p->m_fScaleX, p->m_fScaleY, p->m_fSpeed,
                           static_cast<float>(p->m_nFrameTick)};
        out.insert(out.end(), f, f + sizeof f / sizeof f[0]);
      }
  return out;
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
  for (const char* fixture : {"typical", "friction_first", "friction_only"}) {
    const std::vector<float> split = RunSteps(fixture, false);
    const std::vector<float> fused = RunSteps(fixture, true);
    ASSERT_GT(split.size(), 1000u) << fixture;
    ASSERT_EQ(split.size(), fused.size()) << fixture;
    EXPECT_EQ(std::memcmp(split.data(), fused.data(), split.size() * sizeof(float)), 0) << fixture;
  }
}
