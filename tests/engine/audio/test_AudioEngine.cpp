// The audio engine without a device: what it was asked, effect ids, volumes, shutdown.
#include <gtest/gtest.h>

#include "engine/audio/AudioEngine.h"

using engine::AudioEngine;

// Both tests drive the one process-wide engine and judge it by its getters and its list of request
// strings. Since that engine outlives a test, end() followed by getInstance() is what gives an
// empty record to start from. This test walks through effects, music, volumes and shutdown in that
// order, and the exact request list it compares depends on it.
TEST(AudioEngine, RecordsRequestsStopsEffectsAndShutsDown) {
  AudioEngine* a = AudioEngine::getInstance();
  const unsigned int e1 = a->playEffect("sfx/hit.ogg");
  const unsigned int e2 = a->playEffect("sfx/loop.ogg", true);
  EXPECT_NE(0u, e1);
  EXPECT_NE(e1, e2);
  EXPECT_EQ(2u, a->getPlayingEffectCount());
  a->stopEffect(e1);
  EXPECT_EQ(1u, a->getPlayingEffectCount());
  a->playBackgroundMusic("music/town.mp3");
  EXPECT_TRUE(a->isBackgroundMusicPlaying());
  a->pauseBackgroundMusic();
  EXPECT_FALSE(a->isBackgroundMusicPlaying());
  a->resumeBackgroundMusic();
  EXPECT_TRUE(a->isBackgroundMusicPlaying());
  // Volumes are clamped to 0..1: 3.0 reads back as 1.0 and -1.0 as 0.0. Neither setter adds an
  // entry to the request list below.
  a->setEffectsVolume(3.0f);
  a->setBackgroundMusicVolume(-1.0f);
  EXPECT_EQ(1.0f, a->getEffectsVolume());
  EXPECT_EQ(0.0f, a->getBackgroundMusicVolume());
  // A null path must not crash and is still recorded, as "playEffect " with nothing after the
  // space.
  a->playEffect(nullptr);
  a->stopAllEffects();
  EXPECT_EQ(0u, a->getPlayingEffectCount());
  const std::vector<std::string> want = {"playEffect sfx/hit.ogg",
                                         "playEffect sfx/loop.ogg",
                                         "stopEffect " + std::to_string(e1),
                                         "playBackgroundMusic music/town.mp3",
                                         "pauseBackgroundMusic",
                                         "resumeBackgroundMusic",
                                         "playEffect ",
                                         "stopAllEffects"};
  EXPECT_EQ(want, a->getRequests());

  EXPECT_FALSE(AudioEngine::wasShutDown());
  AudioEngine::end();
  EXPECT_TRUE(AudioEngine::wasShutDown());
  AudioEngine::end();  // twice is harmless
  AudioEngine* fresh = AudioEngine::getInstance();
  EXPECT_TRUE(fresh->getRequests().empty());
  EXPECT_FALSE(AudioEngine::wasShutDown());
}

TEST(AudioEngine, ALongSessionKeepsItsRecordsBounded) {
  AudioEngine::end();
  AudioEngine* a = AudioEngine::getInstance();
  const unsigned int music = a->playEffect("sfx/rain.ogg", true);
  unsigned int lastId = 0;
  // The newest request must survive the cap, so trimming has to drop older entries.
  for (int i = 0; i < 20000; ++i) lastId = a->playEffect("sfx/step.ogg");
  EXPECT_LE(a->getPlayingEffectCount(), AudioEngine::kMaxPlaying);
  EXPECT_LE(a->getRequests().size(), AudioEngine::kMaxRequests);
  EXPECT_EQ("playEffect sfx/step.ogg", a->getRequests().back());
  // The looping effect is still playing: stopping it and the newest one-shot removes both.
  const size_t before = a->getPlayingEffectCount();
  // Had the flood of one-shots pushed the loop out, this call would remove nothing and the count
  // would fall by 1, not 2.
  a->stopEffect(music);
  a->stopEffect(lastId);
  EXPECT_EQ(before - 2, a->getPlayingEffectCount());
  AudioEngine::end();
}
