// Effects drawn headless and read back: blending, sprite-sheet cells, world-space emission
// with the anchor and the downward effect axis, missing textures and the draw calls.
#include <sstream>

#include "engine/gl/GLStateCache.h"
#include "particle/ParticleSystemData.h"
#include "tests/particle_system/PSysFixture.h"

namespace psystest {
namespace {

using kivotest::near;

constexpr float kStep = 1.0f / 30;

// "blends": four still red particles at alpha 0.5, 16 px wide, at effect x -45, -15, 15, 45,
// with the blend pairs (770, 771), (770, 1), (1, 771), (0, 0). Over blue, normal blending
// mixes the two; every other pair adds red to the full blue.
TEST_F(PSysTest, OnlySourceAlphaOneMinusSourceAlphaBlendsNormallyEveryOtherPairAdds) {
  background(kBlue);
  manager()->createWithNameLua(scene, 80, 60, "blends", 0);
  frame(kStep);
  const RGBA normal{128, 0, 128, 255}, additive{128, 0, 255, 255};
  const struct {
    int x;
    RGBA expected;
    const char* pair;
  } cases[] = {{35, normal, "770/771"}, {65, additive, "770/1"}, {95, additive, "1/771"}, {125, additive, "0/0"}};
  for (const auto& c : cases) EXPECT_TRUE(near(pixel(c.x, 60), c.expected)) << c.pair << ": " << pixel(c.x, 60);
  EXPECT_EQ(pixel(50, 60), kBlue) << "nothing between the particles";
}

TEST_F(PSysTest, OneDrawCallPerGeneratorAndNoneWithoutParticles) {
  ParticleSystem* s = manager()->createWithNameLua(scene, 80, 60, "blends", 0);
  frame(0);  // no step yet: no particle, no call
  EXPECT_EQ(engine::GLStateCache::getInstance()->getLastFrameDrawCalls(), 0u);
  frame(kStep);
  EXPECT_EQ(engine::GLStateCache::getInstance()->getLastFrameDrawCalls(), 4u);
  s->setVisible(false);
  frame(kStep);
  EXPECT_EQ(engine::GLStateCache::getInstance()->getLastFrameDrawCalls(), 0u);
}

// "sheet": a 2 x 2 sheet of 4 x 4 cells (red, green / blue, yellow), three ticks a cell; the
// left particle (effect x -30) holds the last cell, the right one (x 30) wraps.
TEST_F(PSysTest, SheetCellsFollowTheFrameTickAndHoldOrWrapAtTheEnd) {
  ParticleSystem* s = manager()->createWithNameLua(scene, 80, 60, "sheet", 0);
  frame(kStep);
  Particle* held = particles(s, 0).at(0);
  Particle* wrapped = particles(s, 1).at(0);
  const struct {
    int tick;
    RGBA heldColour;
    int heldAfter;
    RGBA wrappedColour;
    int wrappedAfter;
  } cases[] = {
      {0, kRed, 0, kRed, 0},          {2, kRed, 2, kRed, 2},          {3, kGreen, 3, kGreen, 3},
      {5, kGreen, 5, kGreen, 5},      {6, kBlue, 6, kBlue, 6},        {8, kBlue, 8, kBlue, 8},
      {9, kYellow, 9, kYellow, 9},    {11, kYellow, 11, kYellow, 11}, {12, kYellow, 11, kRed, 0},
      {16, kYellow, 11, kGreen, 4},   {100, kYellow, 11, kGreen, 4},
  };
  for (const auto& c : cases) {
    held->m_nFrameTick = wrapped->m_nFrameTick = c.tick;
    frame(0);  // draws without a step
    EXPECT_EQ(pixel(50, 60), c.heldColour) << "tick " << c.tick << " held";
    EXPECT_EQ(held->m_nFrameTick, c.heldAfter) << "tick " << c.tick;
    EXPECT_EQ(pixel(110, 60), c.wrappedColour) << "tick " << c.tick << " wrapped";
    EXPECT_EQ(wrapped->m_nFrameTick, c.wrappedAfter) << "tick " << c.tick;
  }
}

// "badsheet": the same two particles with a grid of 0 x -1 cells and 0 ticks a cell (held) and
// -3 x 0 cells and -2 ticks (wrapping), as a damaged file may have. Each count below 1 counts
// as 1: one cell, the whole sheet on the quad, whatever the tick, and no division by zero.
TEST_F(PSysTest, SheetCountsBelowOneShowTheWholeTextureAsOneCell) {
  ParticleSystem* s = manager()->createWithNameLua(scene, 80, 60, "badsheet", 0);
  frame(kStep);
  for (int tick : {0, 1, 5, 100}) {
    for (size_t g : {0u, 1u}) particles(s, g).at(0)->m_nFrameTick = tick;
    frame(0);
    for (int cx : {50, 110}) {
      EXPECT_EQ(pixel(cx - 8, 68), kRed) << "tick " << tick << " at " << cx;
      EXPECT_EQ(pixel(cx + 8, 68), kGreen) << "tick " << tick << " at " << cx;
      EXPECT_EQ(pixel(cx - 8, 52), kBlue) << "tick " << tick << " at " << cx;
      EXPECT_EQ(pixel(cx + 8, 52), kYellow) << "tick " << tick << " at " << cx;
    }
    for (size_t g : {0u, 1u}) EXPECT_EQ(particles(s, g).at(0)->m_nFrameTick, 0) << "tick " << tick;
  }
}

// "texture": four still particles showing the whole sheet (red, green / blue, yellow), 32 px
// wide at effect x -54, -18, 18, 54: as stored; turned by pi; scrolled by half a width and
// repeating; scrolling a quarter width every draw.
TEST_F(PSysTest, TextureAngleAndScrollMoveTheSheetOverTheQuad) {
  ParticleSystem* s = manager()->createWithNameLua(scene, 80, 60, "texture", 0);
  frame(kStep);
  frame(0);  // the scrolling one has moved by half a width now
  // The centres of the quads' top-left and top-right quarters.
  auto topLeft = [&](int cx) { return pixel(cx - 8, 68); };
  auto topRight = [&](int cx) { return pixel(cx + 8, 68); };
  EXPECT_EQ(topLeft(26), kRed);
  EXPECT_EQ(topRight(26), kGreen);
  EXPECT_EQ(pixel(26 - 8, 52), kBlue) << "bottom-left";
  EXPECT_EQ(topLeft(62), kYellow) << "turned half a turn";
  EXPECT_EQ(topRight(62), kBlue);
  EXPECT_EQ(topLeft(98), kGreen) << "scrolled";
  EXPECT_EQ(topRight(98), kRed) << "scrolled past the edge, repeating";
  EXPECT_EQ(topLeft(134), kGreen) << "two draws of a quarter";
  const ParticleRender& r = *s->getData()->m_vecGenerators[3]->m_pRender;
  EXPECT_FLOAT_EQ(r.m_fScrollU, 0.5f);
}

// The quad itself turns with the particle's rotation (clockwise on the screen: the effect's y
// axis points down):
// the sheet's corners follow it; a turn of 0 draws it as stored.
TEST_F(PSysTest, TheQuadTurnsWithTheParticlesRotation) {
  ParticleSystem* s = manager()->createWithNameLua(scene, 80, 60, "texture", 0);
  frame(kStep);
  Particle* p = particles(s, 0).at(0);
  const struct {
    float rotation;
    RGBA topLeft, topRight, bottomLeft;
  } cases[] = {
      {0.0f, kRed, kGreen, kBlue},
      {-0.0f, kRed, kGreen, kBlue},
      {3.14159265f, kYellow, kBlue, kGreen},
      {3.14159265f / 2, kBlue, kRed, kYellow},
  };
  for (const auto& c : cases) {
    p->m_fRotation = c.rotation;
    frame(0);
    EXPECT_EQ(pixel(26 - 8, 68), c.topLeft) << "rotation " << c.rotation;
    EXPECT_EQ(pixel(26 + 8, 68), c.topRight) << "rotation " << c.rotation;
    EXPECT_EQ(pixel(26 - 8, 52), c.bottomLeft) << "rotation " << c.rotation;
  }
}

// "turns": four still particles showing the whole sheet, 32 px wide: at effect x -60 one that
// turns with its direction, at -24 one whose texture spins half a turn a second of age, at 12
// a plain one; the last generator emits one particle a space (number 1) into two spaces, at
// effect (48, -30) and (48, 30). Expected corners follow the quad and texture corner rules:
// a quad turn is clockwise on the screen, a texture turn moves the picture the other way.
TEST_F(PSysTest, DirectionSpinTextureScaleAlphaAndTheNumberShapeTheQuads) {
  ParticleSystem* s = manager()->createWithNameLua(scene, 80, 60, "turns", 0);
  frame(kStep);
  const RGBA kNone{0, 0, 0, 255};
  auto corners = [&](int cx, const RGBA& tl, const RGBA& tr, const RGBA& bl) {
    return pixel(cx - 8, 68) == tl && pixel(cx + 8, 68) == tr && pixel(cx - 8, 52) == bl;
  };
  auto seen = [&](int cx) {
    std::ostringstream o;
    o << pixel(cx - 8, 68) << " " << pixel(cx + 8, 68) << " " << pixel(cx - 8, 52);
    return o.str();
  };

  // The heading of the direction adds to the rotation when the behaviour aligns.
  Particle* aligned = particles(s, 0).at(0);
  const struct {
    float dx, dy, rotation;
    RGBA tl, tr, bl;
  } headings[] = {
      {1, 0, 0, kRed, kGreen, kBlue},
      {0, 1, 0, kBlue, kRed, kYellow},
      {-1, 0, 0, kYellow, kBlue, kGreen},
      {0, -1, 0, kGreen, kYellow, kRed},
      {0, -1, 3.14159265f / 2, kRed, kGreen, kBlue},
  };
  for (const auto& h : headings) {
    aligned->m_kDirection.Set(h.dx, h.dy, 0);
    aligned->m_fRotation = h.rotation;
    frame(0);
    EXPECT_TRUE(corners(20, h.tl, h.tr, h.bl)) << "direction " << h.dx << "," << h.dy << " rotation " << h.rotation
                                               << ": " << seen(20);
  }

  // The texture turns by age x spin around the cell centre.
  Particle* spun = particles(s, 1).at(0);
  const struct {
    float age;
    RGBA tl, tr, bl;
  } ages[] = {
      {0, kRed, kGreen, kBlue},
      {0.5f, kGreen, kYellow, kRed},
      {1, kYellow, kBlue, kGreen},
  };
  for (const auto& a : ages) {
    spun->m_fAge = a.age;
    frame(0);
    EXPECT_TRUE(corners(56, a.tl, a.tr, a.bl)) << "age " << a.age << ": " << seen(56);
  }

  // Texture scales divide the coordinates; a particle at alpha 0 is skipped before its tick is
  // looked at (one cell: a drawn particle's tick past it is wrapped back to 0).
  Particle* plain = particles(s, 2).at(0);
  plain->m_kDirection.Set(0, 1, 0);  // no turn without the align flag
  const struct {
    float su, sv, alpha;
    RGBA tl, tr, bl;
    int tickAfter;
  } looks[] = {
      {1, 1, 1, kRed, kGreen, kBlue, 0},
      {2, 2, 1, kRed, kRed, kRed, 0},
      {2, 1, 1, kRed, kRed, kBlue, 0},
      {1, 1, 0, kNone, kNone, kNone, 50},
  };
  for (const auto& l : looks) {
    plain->m_fTexScaleU = l.su;
    plain->m_fTexScaleV = l.sv;
    plain->m_fAlpha = l.alpha;
    plain->m_nFrameTick = 50;
    frame(0);
    EXPECT_TRUE(corners(92, l.tl, l.tr, l.bl)) << "scale " << l.su << "," << l.sv << " alpha " << l.alpha << ": "
                                               << seen(92);
    EXPECT_EQ(plain->m_nFrameTick, l.tickAfter) << "alpha " << l.alpha;
  }

  // At most number quads a generator: the second space's particle lives but is not drawn.
  const Generator* capped = s->getGenerators()[3];
  ASSERT_EQ(capped->m_vecParticleSpaces.size(), 2u);
  ASSERT_EQ(capped->m_vecParticleSpaces[0]->m_vecParticles.size(), 1u);
  ASSERT_EQ(capped->m_vecParticleSpaces[1]->m_vecParticles.size(), 1u);
  EXPECT_EQ(pixel(128 - 8, 90 + 8), kRed) << "the first space's particle";
  EXPECT_EQ(pixel(128 - 8, 30 + 8), kNone) << "the second space's particle";
  EXPECT_EQ(engine::GLStateCache::getInstance()->getLastFrameDrawCalls(), 3u) << "the skipped one makes no call";
}

// "spaces": anchor (10, 5); a green particle emitted in world space and a red one that moves
// with the emitter, both at the effect's origin, 16 px wide.
TEST_F(PSysTest, WorldSpaceParticlesStayWhereTheyWereEmittedWhenTheEmitterMoves) {
  ParticleSystem* s = manager()->createWithNameLua(scene, 80, 60, "spaces", 0);
  s->SetPosition(20, 10);
  frame(kStep);
  // Both at node (20 - 10, 10 + 5): the emitter offset minus the anchor, y up on the screen.
  EXPECT_EQ(pixel(90, 75), kRed) << "the local generator draws over the world-space one";
  EXPECT_EQ(pixel(80, 60), (RGBA{0, 0, 0, 255}));
  s->SetPosition(-20, -10);
  frame(0);
  EXPECT_EQ(pixel(90, 75), kGreen) << "the world-space particle stays";
  EXPECT_EQ(pixel(50, 55), kRed) << "the local particle follows the emitter";
  float x = 0, y = 0;
  s->GetPosition(&x, &y);
  EXPECT_EQ(x, -20);
  EXPECT_EQ(y, -10);
}

TEST_F(PSysTest, EmitterScaleScalesLocalGenerators) {
  ParticleSystem* s = manager()->createWithNameLua(scene, 80, 60, "spaces", 0);
  s->SetScale(2, 2);
  frame(kStep);
  // The red quad is 32 px wide around node (-20, 10) (anchor offset doubled).
  EXPECT_EQ(pixel(60 - 14, 70), kRed);
  EXPECT_EQ(pixel(60 + 14, 70), kRed);
}

TEST_F(PSysTest, MissingTextureDrawsNothingButSimulatesAndIsNotCached) {
  ParticleSystem* s = manager()->createWithNameLua(scene, 80, 60, "paths", 0);
  const size_t textures = manager()->getTextureCount();
  for (int i = 0; i < 3; ++i) frame(kStep);
  EXPECT_EQ(particles(s, 3).size(), 1u);
  EXPECT_EQ(pixel(80, 60), (RGBA{0, 0, 0, 255}));
  EXPECT_EQ(engine::GLStateCache::getInstance()->getLastFrameDrawCalls(), 0u);
  EXPECT_EQ(manager()->getTextureCount(), textures);
  EXPECT_EQ(manager()->GetImage("particles/textures/none.png"), nullptr);
}

// "crowd": 2000 live particles in one generator, more than one draw call can hold: the first
// 1000 are drawn, in one call, and the vertex arrays are not overrun (the sanitizer build).
TEST_F(PSysTest, AFullPoolInOneGeneratorDrawsInOneCappedCall) {
  ParticleSystem* s = manager()->createWithNameLua(scene, 80, 60, "crowd", 0);
  frame(2.0f);  // 60 steps in one frame
  EXPECT_EQ(particles(s, 0).size(), size_t(ParticleSpace::kPoolSize));
  EXPECT_EQ(engine::GLStateCache::getInstance()->getLastFrameDrawCalls(), 1u);
  EXPECT_GT(pixel(80, 60).r, 0);
}

TEST_F(PSysTest, CleanupCacheReleasesTexturesAndTheyReloadOnTheNextDraw) {
  background(kBlue);
  manager()->createWithNameLua(scene, 80, 60, "blends", 0);
  frame(kStep);
  ASSERT_GT(manager()->getTextureCount(), 0u);
  const size_t effects = manager()->getEffectCount();
  manager()->cleanupCache();
  EXPECT_EQ(manager()->getTextureCount(), 0u);
  EXPECT_EQ(manager()->getEffectCount(), effects);
  frame(0);
  EXPECT_EQ(manager()->getTextureCount(), 1u);
  EXPECT_TRUE(near(pixel(35, 60), RGBA{128, 0, 128, 255}));
}

}  // namespace
}  // namespace psystest
