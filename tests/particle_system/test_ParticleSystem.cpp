// The running system: its length, the fixed-step clock, loops and repeat counts, the observer,
// the end of an effect and the node's removal.
#include <cmath>
#include <string>

#include "particle/ParticleSystemData.h"
#include "tests/particle_system/PSysFixture.h"

namespace psystest {
namespace {

using engine::Point;

// "timed": delay 0.5, duration 2, particle life 1; the file loops.
TEST_F(PSysTest, TimeLengthIsTheLatestDelayPlusDurationPlusLife) {
  ParticleSystem* s = manager()->createWithNameLua(scene, 0, 0, "timed", 0);
  EXPECT_FLOAT_EQ(s->getTimeLength(), 3.5f);
  EXPECT_TRUE(s->getLoop());
  EXPECT_EQ(s->getRepeatCount(), INT_MAX);
  EXPECT_EQ(s->getTextureCount(), 1);
}

TEST_F(PSysTest, RepeatTwoPlaysTwiceThenEndsOnceAndLeavesItsParent) {
  CountingListener listener;
  ParticleSystem* s = manager()->createWithNameLua(scene, 0, 0, "timed", 2);
  s->SetListener(&listener);
  s->retain();  // to look at it after its parent lets go
  ASSERT_TRUE(s->getLoop());
  const int ended = framesUntilEnd(s, 1.0f / 30, 400);
  // Two passes of 3.5 s at one step a frame (the float clock may land either side of 3.5).
  EXPECT_GE(ended, 210);
  EXPECT_LE(ended, 213);
  EXPECT_EQ(listener.ends, 1);
  EXPECT_EQ(listener.ended, s);
  EXPECT_EQ(s->getParent(), scene) << "removed only on the next frame";
  frame(1.0f / 30);
  EXPECT_EQ(s->getParent(), nullptr);
  EXPECT_TRUE(s->getGenerators().empty());
  for (int i = 0; i < 10; ++i) frame(1.0f / 30);
  EXPECT_EQ(listener.ends, 1);
  EXPECT_EQ(s->retainCount(), 1u) << "nothing but this test holds the system";
  s->release();
}

TEST_F(PSysTest, LoopFalseOverridesTheFileAndUnlimitedRepeatKeepsLooping) {
  ParticleSystem* once = manager()->createWithName(scene, Point(0, 0), 0, "timed", false, 0);
  ParticleSystem* forever = manager()->createWithNameLua(scene, 0, 0, "timed", 0);
  forever->retain();
  const int ended = framesUntilEnd(once, 1.0f / 30, 400);
  EXPECT_GE(ended, 105);
  EXPECT_LE(ended, 107);
  for (int i = 0; i < 300; ++i) frame(1.0f / 30);
  EXPECT_TRUE(forever->isPlaying());
  EXPECT_EQ(forever->getParent(), scene);
  EXPECT_LT(forever->getTime(), 3.5f);
  forever->release();
}

TEST_F(PSysTest, StepsAreFixedWhateverTheFrameRate) {
  // Ten frames of 1/300 s are one step; one frame of 0.2 s is six.
  ParticleSystem* fast = manager()->createWithNameLua(scene, 0, 0, "timed", 0);
  ParticleSystem* slow = manager()->createWithNameLua(scene, 0, 0, "timed", 0);
  slow->unscheduleUpdate();
  for (int i = 0; i < 10; ++i) fast->update(1.0f / 300);
  EXPECT_NEAR(fast->getTime(), 1.0f / 30, 1e-6);
  slow->update(0.2f);
  EXPECT_NEAR(slow->getTime(), 6.0f / 30, 1e-5);
  EXPECT_EQ(fast->getGenerators()[0]->m_fTime, fast->getTime());
}

TEST_F(PSysTest, PlayStartIsCalledOnEveryFrameBeforeTheFirstStep) {
  CountingListener listener;
  ParticleSystem* s = manager()->AddParticlesSystem(scene, 0, 0, "timed", 0, &listener);
  s->scheduleUpdate();
  s->release();  // the scene and the scheduler hold it
  // 0.01 s frames: frames 1 to 4 begin at time 0 (the first step happens in frame 4).
  for (int i = 0; i < 10; ++i) frame(0.01f);
  EXPECT_EQ(listener.starts, 4);
  EXPECT_EQ(listener.ends, 0);
}

TEST_F(PSysTest, NativeFormsNeitherScheduleNorAutorelease) {
  CountingListener listener;
  ParticleSystem* s = manager()->AddParticlesSystem(scene, Point(5, 6), 7, "timed", false, 0, &listener);
  EXPECT_EQ(s->getZOrder(), 7);
  EXPECT_FALSE(s->getLoop());
  EXPECT_EQ(s->getPosition().x, 5);
  EXPECT_FALSE(s->isUpdateScheduled());
  EXPECT_EQ(s->retainCount(), 2u);  // the caller's and the parent's
  EXPECT_EQ(s->GetListener(), &listener);
  ParticleSystem* r = manager()->AddParticlesSystem(scene, 1, 2, "timed", 3, nullptr);
  EXPECT_TRUE(r->getLoop());
  EXPECT_EQ(r->getRepeatCount(), 3);
  s->release();
  r->release();
}

// A missing effect: nothing to draw, 2 s long; how it ends follows its loop flag.
TEST_F(PSysTest, MissingEffectRunsTwoSecondsOrLoopsInvisibly) {
  ParticleSystem* once = manager()->createWithName(scene, Point(0, 0), 0, "no_such_effect", false, 0);
  ParticleSystem* looping = manager()->createWithNameLua(scene, 0, 0, "no_such_effect", 0);
  ParticleSystem* twice = manager()->createWithNameLua(scene, 0, 0, "no_such_effect", 2);
  looping->retain();
  twice->retain();
  EXPECT_EQ(once->getTextureCount(), 0);
  EXPECT_EQ(once->getTimeLength(), 2.0f);
  EXPECT_EQ(once->getData(), nullptr);
  const int ended = framesUntilEnd(once, 1.0f / 30, 200);
  EXPECT_GE(ended, 60);
  EXPECT_LE(ended, 62);
  const int more = framesUntilEnd(twice, 1.0f / 30, 200);
  EXPECT_NEAR(ended + more, 121, 2) << "two passes of 2 s";
  for (int i = 0; i < 100; ++i) frame(1.0f / 30);
  EXPECT_TRUE(looping->isPlaying());
  EXPECT_EQ(twice->getParent(), nullptr);
  looping->release();
  twice->release();
}

TEST_F(PSysTest, OverlongNameLoadsNothing) {
  const std::string name(300, 'a');
  ParticleSystem* s = manager()->createWithNameLua(scene, 0, 0, name.c_str(), 0);
  EXPECT_EQ(s->getData(), nullptr);
  EXPECT_EQ(s->getTextureCount(), 0);
  // Both files exist: the path of the longer name does not fit its buffer.
  EXPECT_NE(manager()->GetData(std::string(kLongestEffectName, 'n').c_str()), nullptr);
  EXPECT_EQ(manager()->GetData(std::string(kLongestEffectName + 1, 'n').c_str()), nullptr);
}

TEST_F(PSysTest, NonLoopingGeneratorsStartOverWithEachPass) {
  ParticleSystem* s = manager()->createWithNameLua(scene, 0, 0, "timed", 0);
  s->unscheduleUpdate();
  Generator* g = s->getGenerators()[0];
  for (int i = 0; i < 100; ++i) s->update(1.0f / 30);
  EXPECT_GT(g->m_nEmitted, 0);
  const float before = g->m_fTime;
  for (int i = 0; i < 10; ++i) s->update(1.0f / 30);  // past 3.5 s: the pass wraps
  EXPECT_LT(s->getTime(), 1.0f);
  EXPECT_LT(g->m_fTime, before) << "the generator was reset at the wrap";
}

// "timed" emits without looping, the last generator of "paths" loops: a rebroadcast restarts
// the clock and only the generators that do not loop.
TEST_F(PSysTest, ReBroadcastRestartsTheClockAndTheGeneratorsThatDoNotLoop) {
  const struct {
    const char* effect;
    size_t generator;
    bool reset;
  } cases[] = {{"timed", 0, true}, {"paths", 3, false}};
  for (const auto& c : cases) {
    ParticleSystem* s = manager()->createWithNameLua(scene, 0, 0, c.effect, 0);
    s->unscheduleUpdate();
    for (int i = 0; i < 30; ++i) s->update(1.0f / 30);
    Generator* g = s->getGenerators()[c.generator];
    ASSERT_GT(g->m_nEmitted, 0) << c.effect;
    const float generatorTime = g->m_fTime;
    s->ReBroadcast();
    EXPECT_EQ(s->getTime(), 0.0f) << c.effect;
    if (c.reset) {
      EXPECT_EQ(g->m_fTime, 0.0f) << c.effect;
      EXPECT_EQ(g->m_nEmitted, 0) << c.effect;
      EXPECT_TRUE(particles(s, c.generator).empty()) << c.effect;
    } else {
      EXPECT_EQ(g->m_fTime, generatorTime) << c.effect;
      EXPECT_FALSE(particles(s, c.generator).empty()) << c.effect;
    }
  }
}

TEST_F(PSysTest, SharedDefinitionIsCountedByItsSystems) {
  ParticleSystem* a = manager()->createWithNameLua(scene, 0, 0, "timed", 0);
  const size_t effects = manager()->getEffectCount();
  ParticleSystem* b = manager()->createWithNameLua(scene, 0, 0, "timed", 0);
  EXPECT_EQ(manager()->getEffectCount(), effects);
  ASSERT_EQ(a->getData(), b->getData());
  EXPECT_EQ(a->getData()->m_nReferenceCount, 2);
  const ParticleSystemData* data = a->getData();
  scene->removeChild(b, true);
  frame(0);
  EXPECT_EQ(data->m_nReferenceCount, 1);
  a->Reset("blends");
  EXPECT_EQ(data->m_nReferenceCount, 0);
  EXPECT_EQ(a->getTextureCount(), 4);
  EXPECT_STREQ(a->getName().Data(), "blends");
}

}  // namespace
}  // namespace psystest
