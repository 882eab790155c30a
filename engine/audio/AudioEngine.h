#pragma once
// The audio engine scripts talk to. There is no sound device: it keeps track of what it was
// asked (playing effects, background music, volumes) so callers and tests can see it.
#include <string>
#include <vector>

namespace engine {

class AudioEngine {
 public:
  static AudioEngine* getInstance();
  // Shuts the engine down: everything stops; the next getInstance() starts a fresh one.
  static void end();

  unsigned int playEffect(const char* path, bool loop = false);  // an id > 0
  void stopEffect(unsigned int id);
  void pauseAllEffects();
  void resumeAllEffects();
  void stopAllEffects();
  void preloadEffect(const char* path);
  void unloadEffect(const char* path);
  void setEffectsVolume(float v);  // clamped to 0..1
  float getEffectsVolume() const { return m_fEffectsVolume; }

  void playBackgroundMusic(const char* path, bool loop = true);
  void stopBackgroundMusic(bool releaseData = false);
  void pauseBackgroundMusic();
  void resumeBackgroundMusic();
  bool isBackgroundMusicPlaying() const { return m_bMusicPlaying; }
  void setBackgroundMusicVolume(float v);
  float getBackgroundMusicVolume() const { return m_fMusicVolume; }

  size_t getPlayingEffectCount() const { return m_vecPlaying.size(); }
  // The requests in order, as "name arg" lines ("stopAllEffects", "playEffect a.ogg"); a long
  // run keeps the latest kMaxRequests of them.
  const std::vector<std::string>& getRequests() const { return m_vecRequests; }

  // Without a device no effect ever ends by itself: past kMaxPlaying the oldest one-shot
  // effect counts as finished, so a long session does not pile them up.
  static constexpr size_t kMaxPlaying = 256;
  static constexpr size_t kMaxRequests = 4096;
  static bool wasShutDown() { return s_bShutDown; }

 private:
  AudioEngine() = default;
  void record(const std::string& what);
  struct Effect {
    unsigned int id;
    std::string path;
    bool loop;
  };
  std::vector<Effect> m_vecPlaying;
  std::vector<std::string> m_vecRequests;
  unsigned int m_uNextId = 1;
  float m_fEffectsVolume = 1.0f;
  float m_fMusicVolume = 1.0f;
  bool m_bMusicPlaying = false;
  std::string m_strMusic;
  static bool s_bShutDown;
};

}  // namespace engine
