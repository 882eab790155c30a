// Emission, placement in the emission spaces, initial state and the particle pool.
#include <gtest/gtest.h>

#include <cmath>

#include "ParticleTestSupport.h"
#include "particle/GeneratorData.h"
#include "particle/Particle.h"
#include "particle/ParticleSpace.h"

using ptest::kStep;
using ptest::Launch;

namespace {

// Launches named effect fixtures, steps them and checks the generator's clock, birth count and
// live particles. Other tests call the emission spaces, the generator behaviour or the particle
// pool directly, without a running effect. The pool, the C random generator and the table behind
// randPool are shared by the whole process, so SetUp rebuilds them before each test. It seeds
// before InitUtil, so that any draw made there repeats from run to run. Tests that compare exact
// draws seed again right before the call they check.
class ParticleGenerators : public testing::Test {
 protected:
  void SetUp() override {
    ParticleSpace::Init();
    srand48(1);
    ParticleUtil::InitUtil();
  }
};

}  // namespace

// The counts fix both the rate and the phase: nothing after five steps, one birth at the sixth,
// ten after sixty. That is one birth per six steps, or 5 a second at 30 steps a second, with the
// accumulator starting empty.
TEST_F(ParticleGenerators, DefaultRateEmitsFromTheSixthStep) {
  auto r = Launch("emit_default");
  Generator& g = *r->generators[0];
  r->Step(5);
  EXPECT_EQ(g.m_nEmitted, 0);
  r->Step(1);
  EXPECT_EQ(g.m_nEmitted, 1);
  r->Step(54);
  EXPECT_EQ(g.m_nEmitted, 10);
  // Default life 1 s: only the last half second's births are alive.
  EXPECT_LT(r->Live(), 10u);
  EXPECT_GT(r->Live(), 0u);
}

// The peak is sampled after every step because births and deaths overlap: four particles are born
// in total, yet no more than three are alive together. Ten seconds of stepping leaves time for any
// further birth to show up, and for the last particle to die.
TEST_F(ParticleGenerators, NonContinuousEmissionStopsOnceMoreThanNumberWereBorn) {
  auto r = Launch("emit_capped");
  Generator& g = *r->generators[0];
  size_t most = 0;
  for (int i = 0; i < 300; ++i) {
    r->Step();
    most = std::max(most, r->Live());
  }
  EXPECT_EQ(g.m_nEmitted, 4);
  EXPECT_EQ(most, 3u);
  EXPECT_EQ(r->Live(), 0u);
}

TEST_F(ParticleGenerators, DelayedLoopingGeneratorWaitsOnceThenRepeatsItsPeriod) {
  auto r = Launch("emit_delay");
  Generator& g = *r->generators[0];
  // 29 steps make about 0.97 s, just short of the 1 s delay; the next step reaches it and must
  // already emit.
  r->Step(29);
  EXPECT_EQ(g.m_nEmitted, 0);
  EXPECT_LT(g.m_fTime, 1.0f);
  r->Step();
  EXPECT_GT(g.m_nEmitted, 0);
  // Past delay + duration the clock continues right after the delay: it never waits again.
  for (int i = 0; i < 200; ++i) {
    int before = g.m_nEmitted;
    r->Step();
    // The wrap adds the delay before taking the remainder, as FusedStep in the step walk tests
    // writes out. With delay 1 and end 2, a clock at 2.033 becomes 3.033 and then 1.033, so it
    // lands past the delay. A plain remainder would give 0.033 and make the generator wait again.
    EXPECT_GE(g.m_fTime, 1.0f) << i;
    EXPECT_LE(g.m_fTime, 2.0f + kStep) << i;
    // The count has to grow on the step that wraps too, so looping leaves no gap in the emission.
    EXPECT_GT(g.m_nEmitted, before) << i;
  }
}

TEST_F(ParticleGenerators, RectangleWalkUsesTheDefaultDurationWhateverTheFileSays) {
  auto r = Launch("rect_walk");
  const GeneratorData& d = *r->data->m_vecGenerators[0];
  const GeneratorSpace& space = *d.m_vecSpaces[0];
  // The behaviour does keep the 5 s from the file; only the path ignores it and spans 2 s, which
  // is 0.5 s for each side of the square.
  EXPECT_EQ(d.m_pBehaviour->m_fDuration, 5.0f);
  EXPECT_EQ(space.m_kPath.LastTime(), 2.0f);
  struct Case {
    float elapsed, x, y;
  } corners[] = {{0.0f, 0, 0}, {0.5f, 0, 100}, {1.0f, 100, 100}, {1.5f, 100, 0}, {2.5f, 0, 100}};
  // The corners are visited at half-second intervals. The last case, 2.5 s, lies past the end of
  // the path and must wrap to 0.5 s, giving the same corner as the second case.
  for (const Case& c : corners) {
    ParticleSpace s;
    s.m_fElapsed = c.elapsed;
    Particle p;
    space.InitParticle(p, s, 0);
    EXPECT_NEAR(p.m_kPosition.m_fX, c.x, 1e-3) << c.elapsed;
    EXPECT_NEAR(p.m_kPosition.m_fY, c.y, 1e-3) << c.elapsed;
    // InitParticle writes the wrapped time back into the particle space, so the 2.5 passed in must
    // come out within the path's 2 s.
    EXPECT_LE(s.m_fElapsed, 2.0f);
  }
  // The focus is the centre of the 100 by 100 square, which directions towards or away from the
  // focus are measured from.
  EXPECT_EQ(space.m_kFocus.m_fX, 50.0f);
  EXPECT_EQ(space.m_kFocus.m_fY, 50.0f);
}

TEST_F(ParticleGenerators, PathPointsAreStoredAsSamplesWithTheirThirdCoordinateAsX) {
  auto r = Launch("path");
  const ListObject& path = r->data->m_vecGenerators[0]->m_vecSpaces[0]->m_kPath;
  ASSERT_EQ(path.SampleCount(), 2);
  const float want[2][3] = {{1, 2, 0}, {7, 6, 0}};
  for (int i = 0; i < 2; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(path.Sample(i)[c], want[i][c]);
  // Two points last 2/30 s, not the 1/30 s that lies between them: the end time counts points, not
  // gaps.
  EXPECT_FLOAT_EQ(path.LastTime(), 2.0f / 30.0f);
}

TEST_F(ParticleGenerators, SpacesPlaceAndAimNewbornsByTraversalAndDirectionMode) {
  auto r = Launch("all_fields");
  const GeneratorData& d = *r->data->m_vecGenerators[0];
  ASSERT_EQ(d.m_vecSpaces.size(), 5u);  // the unknown kind 9 made nothing
  const GeneratorSpace& point = *d.m_vecSpaces[0];
  const GeneratorSpace& line = *d.m_vecSpaces[1];
  const GeneratorSpace& rect = *d.m_vecSpaces[2];
  const GeneratorSpace& circle = *d.m_vecSpaces[3];

  ParticleSpace s;
  Particle p;
  // A non-zero direction is set first, so that the zero length checked below shows that
  // InitParticle cleared it rather than left it alone.
  p.m_kDirection.Set(1, 1, 1);
  point.InitParticle(p, s, 0);
  EXPECT_EQ(p.m_kPosition.m_fZ, 3.0f);
  EXPECT_EQ(p.m_kDirection.LengthSquared(), 0.0f);

  // Line: ping-pong, reversed, aimed at the focus (left at the origin for lines).
  EXPECT_FLOAT_EQ(line.m_kPath.LastTime(), 1.0f);  // 2 (default duration) x period 0.5
  // The path lasts 1 s, so 1.4 also checks a time past its end, where the position must still fall
  // on the line between -10 and 10.
  for (float e : {0.0f, 0.3f, 0.9f, 1.4f}) {
    s.m_fElapsed = e;
    line.InitParticle(p, s, 0);
    EXPECT_GE(p.m_kPosition.m_fX, -10.0f - 1e-4f);
    EXPECT_LE(p.m_kPosition.m_fX, 10.0f + 1e-4f);
    // The line runs along X and the focus is at the origin, so a particle at positive X aims at -1
    // and one at negative X at +1.
    EXPECT_NEAR(p.m_kDirection.m_fX, p.m_kPosition.m_fX > 0 ? -1.0f : 1.0f, 1e-5) << e;
  }

  // Rectangle fill, aimed away from its centre.
  for (int i = 0; i < 200; ++i) {
    rect.InitParticle(p, s, 0);
    float x = p.m_kPosition.m_fX, y = p.m_kPosition.m_fY;
    // Fill offsets are integer draws modulo the extent, so positions are whole numbers and the far
    // edge is excluded: with origin (5, 6) and extents 30 by 10, x runs from 5 to 34 and y from 6
    // to 15.
    ASSERT_TRUE(x >= 5 && x < 35 && y >= 6 && y < 16 && x == std::trunc(x) && y == std::trunc(y));
    // A particle exactly on the centre (20, 11) has no direction away from it, so the length and
    // sign checks would not hold there.
    if (x != 20 || y != 11) {
      EXPECT_NEAR(p.m_kDirection.Length(), 1.0f, 1e-5);
      EXPECT_EQ(p.m_kDirection.m_fX > 0, x > 20);
    }
  }

  // Circle traversal 0: 2 (trunc(7.9) + 1) points on the ellipse, picked at random.
  ASSERT_EQ(circle.m_kPath.SampleCount(), 16);
  for (int i = 0; i < 50; ++i) {
    circle.InitParticle(p, s, 0);
    // Dividing by the radii maps the ellipse onto the unit circle. The radius is truncated only to
    // count the outline points; the positions themselves use the full 7.9.
    float ex = p.m_kPosition.m_fX / 7.9f, ey = p.m_kPosition.m_fY / 3.0f;
    EXPECT_NEAR(ex * ex + ey * ey, 1.0f, 1e-4);
  }
}

TEST_F(ParticleGenerators, NewbornsTakeTheirInitialStateInListOrder) {
  auto r = Launch("typical");
  Generator& g = *r->generators[0];
  // A single step keeps every live particle in its birth step, so the base values are still those
  // it was born with.
  r->Step();
  ASSERT_GT(r->Live(), 0u);
  for (Particle* p : g.m_vecParticleSpaces[0]->m_vecParticles) {
    EXPECT_EQ(p->m_fBaseAlpha, 1.0f);
    EXPECT_EQ(p->m_kBaseColor.GetG(), 0.8f);
    EXPECT_EQ(p->m_fWeight, 0.5f);
    EXPECT_EQ(p->m_fBaseSize, 1.0f);
    EXPECT_GE(p->m_fBaseSpeed, 60.0f);
    EXPECT_LT(p->m_fBaseSpeed, 100.0f);
    // The life is drawn from 1.25 up to 1.75, but a newborn is also aged in its birth step, so the
    // lower bound allows for one step already spent, plus rounding.
    EXPECT_GE(p->m_fLife, 1.25f - kStep - 1e-5f);
    EXPECT_LT(p->m_fLife, 1.75f);
    EXPECT_EQ(p->m_fBaseScaleX, 1.0f);
    EXPECT_EQ(p->m_fTexScaleU, 1.0f);
  }
}

TEST_F(ParticleGenerators, HeadingSweepWrapsPastMinus360) {
  auto r = Launch("all_fields");
  Generator& g = *r->generators[0];
  const GeneratorBehaviour& b = *r->data->m_vecGenerators[0]->m_pBehaviour;
  int steps = 0;
  float before = 0;
  // The sweep runs downwards, so turning positive marks the wrap. The limit of 2000 steps ends the
  // loop if that never happens; about 1080 steps are expected, a third of a unit each.
  while (g.m_fHeadingSweep <= 0 && steps < 2000) {
    before = g.m_fHeadingSweep;
    // Calling the behaviour directly advances the sweep without generating particles, and the
    // fixed time of 0.5 keeps any time-dependent rate the same on each call.
    b.OnUpdate(g, 0.5f, kStep);
    ++steps;
  }
  EXPECT_NEAR(steps / 30.0f, 36.0f, 0.1f);
  // The last value before the wrap must be within one unit of -360, which shows that the sweep
  // made a full turn rather than being reset early.
  EXPECT_LT(before, -359.0f);
  EXPECT_GT(g.m_fHeadingSweep, 0.0f);
  EXPECT_LT(g.m_fHeadingSweep, 1.0f);
}

// Fresh slots come out in id order until the pool is empty, after which AddParticle returns null.
// Recycled slots are handed out again with the latest return first.
TEST_F(ParticleGenerators, PoolHandsOutEachSlotOnceAndRecyclesLastInFirstOut) {
  std::vector<Particle*> all;
  for (int i = 0; i < ParticleSpace::kPoolSize; ++i) {
    Particle* p = ParticleSpace::AddParticle();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->getID(), i);
    all.push_back(p);
  }
  EXPECT_EQ(ParticleSpace::AddParticle(), nullptr);
  Particle* a = all[17];
  Particle* b = all[1999];
  // These fields are dirtied so that the checks after reissue can tell which ones the pool resets
  // and which it leaves as they were.
  a->m_fAge = 3;
  a->m_fLife = -1;
  a->m_nFrameTick = 9;
  a->m_fSize = 4;
  a->m_kPosition.Set(1, 2, 3);
  ParticleSpace::RecycleParticle(a);
  ParticleSpace::RecycleParticle(a);  // a second recycle of the same use is ignored
  ParticleSpace::RecycleParticle(b);
  EXPECT_EQ(ParticleSpace::AddParticle(), b);
  EXPECT_EQ(ParticleSpace::AddParticle(), a);
  // Had the double recycle of a been accepted, a would be in the pool twice and this call would
  // hand it out to a second owner instead of returning null.
  EXPECT_EQ(ParticleSpace::AddParticle(), nullptr);
  EXPECT_EQ(a->m_fAge, 0.0f);
  EXPECT_EQ(a->m_fLife, 1.0f);
  EXPECT_EQ(a->m_nFrameTick, 0);
  EXPECT_EQ(a->m_kPosition.LengthSquared(), 0.0f);
  EXPECT_EQ(a->m_fSize, 4.0f);  // the generator sets the rest
  for (Particle* p : all) ParticleSpace::RecycleParticle(p);
}

TEST_F(ParticleGenerators, ExhaustedPoolSkipsBirthsButStillSpendsTheAccumulator) {
  std::vector<Particle*> held;
  while (Particle* p = ParticleSpace::AddParticle()) held.push_back(p);
  // The pool was drained above, so every birth this effect attempts finds no slot.
  auto r = Launch("typical");
  Generator& g = *r->generators[0];
  r->Step(3);
  EXPECT_EQ(r->Live(), 0u);
  EXPECT_EQ(g.m_nEmitted, 0);
  // Births that find no slot are still deducted. If they were kept, the accumulator would grow
  // while the pool is empty and release a burst once slots came back.
  EXPECT_LT(g.m_vecParticleSpaces[0]->m_fAccumulator, 1.0f);
  ParticleSpace::RecycleParticle(held.back());
  r->Step();
  EXPECT_EQ(r->Live(), 1u);
  for (Particle* p : held) ParticleSpace::RecycleParticle(p);
}

TEST_F(ParticleGenerators, ResetReturnsParticlesAndRestartsTheClock) {
  auto r = Launch("typical");
  Generator& g = *r->generators[0];
  r->Step(10);
  ASSERT_GT(r->Live(), 0u);
  // The accumulator is the one value Reset leaves alone, so the fraction of a birth already built
  // up carries over into the restarted run.
  float accumulator = g.m_vecParticleSpaces[0]->m_fAccumulator;
  g.Reset();
  EXPECT_EQ(r->Live(), 0u);
  EXPECT_EQ(g.m_fTime, 0.0f);
  EXPECT_EQ(g.m_nEmitted, 0);
  EXPECT_EQ(g.m_vecParticleSpaces[0]->m_fElapsed, 0.0f);
  EXPECT_EQ(g.m_vecParticleSpaces[0]->m_fAccumulator, accumulator);
  // Counts returned entries as recycleIndex plus one; when that equals sourceCount, every slot
  // taken so far has come back and none has leaked.
  EXPECT_EQ(ParticleSpace::recycleIndex + 1, ParticleSpace::sourceCount);
}

TEST_F(ParticleGenerators, SameSeedSameSimulation) {
  auto simulate = [](long seed) {
    // Each run rebuilds all shared state in the same order as SetUp; otherwise the second run
    // would start from wherever the first left the pool and the random sequence.
    ParticleSpace::Init();
    srand48(seed);
    ParticleUtil::InitUtil();
    auto r = Launch("typical");
    r->Step(45);
    // The values are copied out as floats because the effect and its particles go out of scope
    // when the lambda returns.
    std::vector<float> state;
    for (Particle* p : r->generators[0]->m_vecParticleSpaces[0]->m_vecParticles) {
      state.push_back(p->m_kPosition.m_fX);
      state.push_back(p->m_kPosition.m_fY);
      state.push_back(p->m_fSpeed);
      state.push_back(p->m_fLife);
    }
    return state;
  };
  std::vector<float> a = simulate(42), b = simulate(42), c = simulate(43);
  // Two empty runs would compare equal and prove nothing.
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST_F(ParticleGenerators, PlacementDrawsFollowTheProcessGeneratorExactly) {
  // Each case places one particle from a known seed; the expectation redraws the same
  // numbers from the C library and applies the placement rule by hand.
  struct Case {
    const char* what;
    int kind, traversal;
    float ex, ey;
  } cases[] = {
      {"rect fill", SPACE_RECT, 3, 30, 10},
      {"rect fill, negative width offsets like its size", SPACE_RECT, 3, -30, 10},
      {"rect fill, width under one keeps x", SPACE_RECT, 3, 0.5f, 10},
      {"circle fill", SPACE_CIRCLE, 3, 7, 3},
      {"circle fill, negative radius", SPACE_CIRCLE, 3, -4.5f, 3},
      {"circle outline point", SPACE_CIRCLE, 0, 3, 2},
  };
  for (const Case& c : cases) {
    for (long seed : {3L, 77L}) {
      float x, y;  // expected offsets from the origin
      srand48(seed);
      auto mod = [](long r, float e) {
        // The extent is truncated to a whole modulus without its sign: 30 and -30 both give 0 to
        // 29, and -4.5 gives 0 to 3. An extent under one gives 0, which would be a division by
        // zero, so the offset is then 0.
        long m = static_cast<long>(std::fabs(e));
        return m ? static_cast<float>(r % m) : 0.0f;
      };
      if (c.traversal == 3) {
        // The order of draws is part of the check: x first, then y, then the angle for a circle.
        // The argument is drawn before mod looks at the extent, so a width of 0.5 still uses up
        // one draw.
        float a = mod(lrand48(), c.ex);
        float b = mod(lrand48(), c.ey);
        if (c.kind == SPACE_RECT) {
          x = a;
          y = b;
        } else {
          // The angle of a filled circle comes from the table, indexed by a draw, while the
          // outline case below uses the draw directly.
          float angle = ParticleUtil::randPool[lrand48() % 20000] * 6.2831855f;
          x = a * cosf(angle);
          y = b * sinf(angle);
        }
      } else {
        // trunc(3) + 1 = 4: eight points around the ellipse.
        float angle = static_cast<float>(lrand48() % 8) * 6.2831855f / 8.0f;
        x = cosf(angle) * c.ex;
        y = sinf(angle) * c.ey;
      }

      std::unique_ptr<GeneratorSpace> space(GeneratorSpace::Create(c.kind));
      space->m_kOrigin.Set(5, 6, 9);
      space->m_nTraversal = static_cast<int16_t>(c.traversal);
      space->m_fExtentX = c.ex;
      space->m_fExtentY = c.ey;
      GeneratorBehaviour behaviour;
      ASSERT_TRUE(space->InitGeneratorSpace(behaviour));
      ParticleSpace s;
      Particle p;
      // Seeding again only after the space is set up keeps any draw made during setup from
      // shifting the sequence that is compared.
      srand48(seed);
      space->InitParticle(p, s, 0);
      // The comparison is exact, so the expected offset must be computed with the same float
      // operations in the same order as the placement.
      EXPECT_EQ(p.m_kPosition.m_fX, 5 + x) << c.what << " seed " << seed;
      EXPECT_EQ(p.m_kPosition.m_fY, 6 + y) << c.what << " seed " << seed;
      // The origin's Z of 9 is not carried over: rectangles and circles place particles at Z 0.
      EXPECT_EQ(p.m_kPosition.m_fZ, 0.0f) << c.what;
    }
  }
}

TEST_F(ParticleGenerators, FetchingThePoolEntriesOfComingDrawsTakesNoDraw) {
  // Births fetch the pool entries of the draws to come from the generator's state; the
  // process generator must go on exactly as if nobody had looked, seeded or just drawn from.
  for (long seed : {1L, 99L}) {
    auto draws = [&](bool look) {
      srand48(seed);
      std::vector<long> out;
      for (int round = 0; round < 3; ++round) {
        // Looks 0, 40 and 80 draws ahead. The first look comes right after seeding and the later
        // ones after real draws, which are the two states a peek could disturb.
        if (look) ParticleUtil::PrefetchNextDraws(40 * round);
        for (int i = 0; i < 5; ++i) out.push_back(lrand48());
        // drand48 advances the same state as lrand48, so mixing it in catches a disturbance that
        // shows only there. Scaling by 1e9 keeps enough digits to compare as integers.
        out.push_back(static_cast<long>(drand48() * 1e9));
      }
      return out;
    };
    EXPECT_EQ(draws(true), draws(false)) << "seed " << seed;
  }
}

TEST_F(ParticleGenerators, NewbornsAimAlongHeadingAndElevationPlusTheirSweeps) {
  auto r = Launch("aimed");
  r->Step();
  ASSERT_EQ(r->Live(), 1u);
  const Generator& g = *r->generators[0];
  // One step of sweep before the birth: heading 3 rad/s, elevation 6 rad/s.
  EXPECT_FLOAT_EQ(g.m_fHeadingSweep, 3 * kStep);
  EXPECT_FLOAT_EQ(g.m_fElevationSweep, 6 * kStep);
  // The fixture's heading is 1 rad and its elevation 0.5 rad; each gains its own sweep.
  const float a = 1.0f + 3 * kStep, b = 0.5f + 6 * kStep;
  // Heading turns in the XY plane and elevation lifts towards Z, so an elevation of 0 would leave
  // the direction flat.
  Vector3f want(cosf(a) * cosf(b), sinf(a) * cosf(b), sinf(b));
  want.NormalizeLocal();
  const Vector3f& d = g.m_vecParticleSpaces[0]->m_vecParticles[0]->m_kDirection;
  EXPECT_NEAR(d.m_fX, want.m_fX, 1e-6);
  EXPECT_NEAR(d.m_fY, want.m_fY, 1e-6);
  EXPECT_NEAR(d.m_fZ, want.m_fZ, 1e-6);
}
