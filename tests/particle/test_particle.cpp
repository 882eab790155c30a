// Per-step particle update: behaviour lists, forces, integration and death.
#include <gtest/gtest.h>

#include <cmath>

#include "ParticleTestSupport.h"
#include "particle/GeneratorData.h"
#include "particle/Modifier.h"
#include "particle/Particle.h"
#include "particle/ParticleSpace.h"

using ptest::kStep;
using ptest::Launch;

namespace {

// Checks what one step does to a particle, first piece by piece and then through running effects.
// Updating with a behaviour sets alpha, colour, size and the like from the lists at the particle's
// age, modifiers change speed and direction, and updating with a time step moves, spins and ages
// the particle. Single-particle tests set the fields by hand and call one of these, while the
// others launch a fixture and read the particles it made. The pool and the random table are shared
// state, so each test starts by rebuilding them.
class ParticleStep : public testing::Test {
 protected:
  void SetUp() override {
    ParticleSpace::Init();
    srand48(5);
    ParticleUtil::InitUtil();
  }
};

}  // namespace

// With a step of 1/30 s, speed 60 moves the particle by 2 and spin 3 turns it by 0.1.
TEST_F(ParticleStep, IntegrationMovesSpinsAndAges) {
  Particle p;
  p.m_fSpeed = 60;
  p.m_kDirection.Set(1, 0, 0);
  p.m_fSpin = 3;
  p.OnUpdate(kStep);
  EXPECT_FLOAT_EQ(p.m_kPosition.m_fX, 2.0f);
  EXPECT_EQ(p.m_kPosition.m_fY, 0.0f);
  EXPECT_FLOAT_EQ(p.m_fRotation, 0.1f);
  EXPECT_FLOAT_EQ(p.m_fLife, 1.0f - kStep);
  EXPECT_FLOAT_EQ(p.m_fAge, kStep);
  EXPECT_EQ(p.m_nFrameTick, 1);
}

TEST_F(ParticleStep, ModifiersChangeSpeedAndDirection) {
  struct Case {
    const char* what;
    Vector3f direction;
    float speed, weight, size;
    const Modifier* modifier;
    float speedAfter;
    Vector3f directionAfter;
  };
  GenericForce force;
  AirFriction friction;
  GenericForce sideways;
  sideways.m_kForce.Set(3, 0, 0);  // not normalised: three times as strong
  sideways.m_fWeightFactor = 2;
  // Expected speeds follow from a step of 1/30 s. Weight 0.5 times factor 2 adds one more share of
  // the force, so it doubles. Friction grows with size plus one: size 2 takes 0.04 x 3 = 0.12 of
  // the speed. At size 30 it takes 1.24, so the speed turns negative, to -2.4, instead of stopping
  // at zero. A force that exactly cancels the motion leaves a zero direction.
  Case cases[] = {
      {"force on a particle at rest", {0, 0, 0}, 0, 0, 0, &force, 9.8f / 30, {0, 1, 0}},
      {"weighted force", {0, 0, 0}, 0, 0.5f, 0, &sideways, 3 * 9.8f / 30 * 2, {1, 0, 0}},
      {"force against the motion", {0, -1, 0}, 9.8f * kStep, 0, 0, &force, 0, {0, 0, 0}},
      {"friction of size 2", {1, 0, 0}, 10, 0, 2, &friction, 10 * 0.88f, {1, 0, 0}},
      {"friction past a full stop", {1, 0, 0}, 10, 0, 30, &friction, 10 * (1 - 1.2f / 30 * 31), {1, 0, 0}},
  };
  for (const Case& c : cases) {
    Particle p;
    p.m_kDirection = c.direction;
    p.m_fSpeed = c.speed;
    p.m_fWeight = c.weight;
    p.m_fSize = c.size;
    c.modifier->Modify(p, kStep);
    EXPECT_NEAR(p.m_fSpeed, c.speedAfter, 1e-5) << c.what;
    EXPECT_NEAR(p.m_kDirection.m_fX, c.directionAfter.m_fX, 1e-5) << c.what;
    EXPECT_NEAR(p.m_kDirection.m_fY, c.directionAfter.m_fY, 1e-5) << c.what;
    EXPECT_NEAR(p.m_kDirection.m_fZ, c.directionAfter.m_fZ, 1e-5) << c.what;
  }
  EXPECT_EQ(force.GetType(), 0);
  EXPECT_EQ(friction.GetType(), 1);
}

TEST_F(ParticleStep, LateListsPassOnThePreviousListsValue) {
  auto r = Launch("scratch_carry");
  const ParticleBehaviour& b = *r->data->m_vecGenerators[0]->m_pParticleBehaviour;
  Particle p;
  p.m_fBaseAlpha = 1;
  p.m_fBaseSize = 2;
  p.m_kBaseColor.Set(0.5f, 0.5f, 0.5f);
  p.m_fAge = 0.25f;
  // At 0.25 s the alpha list yields 0.5. The size list yields nothing, so the base size 2 is
  // scaled by that same 0.5 and comes out as 1.
  p.OnUpdate(b);
  EXPECT_EQ(p.m_fAlpha, 0.5f);
  EXPECT_EQ(p.m_fSize, 1.0f);  // the size list starts at 10 s: alpha's 0.5 applies
  EXPECT_EQ(p.m_kColor.GetR(), 0.0f);  // the colour list has no earlier colour: 0
  p.m_fAge = 0.5f;
  p.OnUpdate(b);
  EXPECT_EQ(p.m_kColor.GetR(), 0.5f);
}

TEST_F(ParticleStep, AlphaListStartingLateHidesNewParticles) {
  auto r = Launch("alpha_late");
  const ParticleBehaviour& b = *r->data->m_vecGenerators[0]->m_pParticleBehaviour;
  Particle p;
  p.m_fBaseAlpha = 0.8f;
  // Updating from the behaviour does not advance the age, so it is set by hand. With no earlier
  // list to pass on a value, the factor is 0 until the list starts at 0.5 s, which is itself
  // included.
  for (float age : {0.0f, 0.25f, 0.49f}) {
    p.m_fAge = age;
    p.OnUpdate(b);
    EXPECT_EQ(p.m_fAlpha, 0.0f) << age;
  }
  p.m_fAge = 0.5f;
  p.OnUpdate(b);
  EXPECT_EQ(p.m_fAlpha, 0.8f);
}

TEST_F(ParticleStep, BehaviourListsScaleOrReplaceTheBirthValues) {
  auto r = Launch("typical");
  const ParticleBehaviour& b = *r->data->m_vecGenerators[0]->m_pParticleBehaviour;
  Particle p;
  p.m_fBaseAlpha = 0.5f;
  p.m_kBaseColor.Set(1, 1, 1);
  p.m_fBaseSize = 2;
  p.m_fBaseScaleX = 3;
  p.m_fBaseSpeed = 40;
  // Most base values differ from 1, so a missing multiplication shows: alpha 0.5 x 0.5, size 2 x
  // 2, scale 3 x 2.
  p.m_fAge = 1.0f;
  p.OnUpdate(b);
  EXPECT_FLOAT_EQ(p.m_fAlpha, 0.25f);
  EXPECT_FLOAT_EQ(p.m_kColor.GetG(), 0.6f);
  EXPECT_FLOAT_EQ(p.m_fSize, 4.0f);
  EXPECT_FLOAT_EQ(p.m_fScaleX, 6.0f);
  EXPECT_FLOAT_EQ(p.m_fSpeed, 40.0f);
  p.m_fAge = 1.5f;  // the scale list loops every second
  p.OnUpdate(b);
  // 1.5 s reads the list at 0.5 s, where the factor is 1.5, and 3 x 1.5 is 4.5. A list that held
  // its end value would still give 6.
  EXPECT_FLOAT_EQ(p.m_fScaleX, 4.5f);
}

TEST_F(ParticleStep, NewbornMovesInItsBirthStep) {
  auto r = Launch("newborn");
  r->Step();
  ASSERT_EQ(r->Live(), 1u);
  const Particle& p = *r->generators[0]->m_vecParticleSpaces[0]->m_vecParticles[0];
  EXPECT_FLOAT_EQ(p.m_kPosition.m_fX, 12.0f);
  EXPECT_FLOAT_EQ(p.m_kPosition.m_fY, 20.0f);
  // An age of one step right after the first step shows that births come before the particle
  // update, so a newborn is moved and aged along with the rest.
  EXPECT_FLOAT_EQ(p.m_fAge, kStep);
}

TEST_F(ParticleStep, DeadParticlesStayWhenRemoveDeadIsClear) {
  auto r = Launch("keep_dead");
  r->Step(40);
  ASSERT_EQ(r->Live(), 1u);
  const Particle& p = *r->generators[0]->m_vecParticleSpaces[0]->m_vecParticles[0];
  EXPECT_LT(p.m_fLife, 0.0f);
  // Born in the first step, the particle has been updated in all 40, so a dead particle that is
  // kept goes on being updated.
  EXPECT_EQ(p.m_nFrameTick, 40);
  EXPECT_EQ(r->generators[0]->m_nEmitted, 1);

  auto removed = Launch("emit_default");
  removed->Step(36);  // the first particle (step 6, life 1 s) is gone by step 37
  Generator& g = *removed->generators[0];
  // Removal needs a life below zero, not at zero. Thirty updates, steps 6 to 35, bring the life to
  // about 0, where rounding decides, so the check waits until the particle is surely gone. The
  // next birth, at step 12, is still alive, hence exactly one fewer than were emitted.
  removed->Step();
  EXPECT_EQ(removed->Live(), static_cast<size_t>(g.m_nEmitted) - 1);
}

TEST_F(ParticleStep, StepLookupsAgreeWithTheListsTheyFlatten) {
  // Covers times before the start, key times and points just short of them, times past the end,
  // and a huge age and NaN, where turning the time into a table index is most delicate.
  const float ages[] = {-1.0f, 0.0f, 0.01f, 0.2f, 0.49f, 0.5f, 0.99f, 1.0f, 1.5f, 2.0f, 7.3f, 1e9f, NAN};
  for (const char* fixture : {"typical", "all_fields", "scratch_carry", "alpha_late"}) {
    auto r = Launch(fixture);
    for (const auto& gd : r->data->m_vecGenerators) {
      const ParticleBehaviour& b = *gd->m_pParticleBehaviour;
      for (int k = 0; k < b.ActiveCount(); ++k) {
        const ParticleBehaviour::Lookup& l = b.ActiveLists()[k];
        const ValueList& list = b.List(l.index);
        for (float age : ages) {
          // Both outputs start from the same marker, so a lookup that yields nothing must also
          // leave them untouched.
          float want[3] = {-7, -7, -7}, got[3] = {-7, -7, -7};
          srand48(3);  // the same draws for mixed lists
          // The list at index 1 has three components and the others one, so the template argument
          // has to match the index.
          bool a = l.index == 1 ? list.FetchN<3>(age, want) : list.FetchN<1>(age, want);
          srand48(3);
          bool c = l.index == 1 ? ParticleBehaviour::Fetch<3>(l, age, got)
                                : ParticleBehaviour::Fetch<1>(l, age, got);
          EXPECT_EQ(a, c) << fixture << " list " << l.index << " age " << age;
          for (int i = 0; i < 3; ++i)
            EXPECT_EQ(want[i], got[i]) << fixture << " list " << l.index << " age " << age;
        }
      }
    }
  }
}
