/*
 * Keeps a log of audio requests and the state they lead to, without playing anything. One instance
 * is created on first use and lives until end(), after which pointers to it are invalid and the
 * next one starts with empty lists and ids from 1.
 */
#include "engine/audio/AudioEngine.h"

#include <algorithm>

namespace engine {

namespace {
AudioEngine* g_pAudio = nullptr;
float clamp01(float v) { return v < 0 ? 0.0f : (v > 1 ? 1.0f : v); }
// A std::string must not be built from a null pointer, so null becomes empty.
std::string str(const char* s) { return s ? s : ""; }
}  // namespace

bool AudioEngine::s_bShutDown = false;

AudioEngine* AudioEngine::getInstance() {
  if (!g_pAudio) {
    g_pAudio = new AudioEngine();
    s_bShutDown = false;
  }
  return g_pAudio;
}

void AudioEngine::end() {
  delete g_pAudio;
  g_pAudio = nullptr;
  s_bShutDown = true;
}

void AudioEngine::record(const std::string& what) {
  // At 4096 entries the oldest 2048 go in one step, so the costly shift comes once per 2048
  // requests, not with each.
  if (m_vecRequests.size() >= kMaxRequests)
    m_vecRequests.erase(m_vecRequests.begin(), m_vecRequests.begin() + kMaxRequests / 2);
  m_vecRequests.push_back(what);
}

unsigned int AudioEngine::playEffect(const char* path, bool loop) {
  record("playEffect " + str(path));
  const unsigned int id = m_uNextId++;
  // When the counter wraps it skips 0, since ids are above zero.
  if (m_uNextId == 0) m_uNextId = 1;
  if (m_vecPlaying.size() >= kMaxPlaying) {
    auto oneShot = std::find_if(m_vecPlaying.begin(), m_vecPlaying.end(), [](const Effect& e) { return !e.loop; });
    // If everything playing loops, the oldest loop makes room, so the list stays within 256.
    m_vecPlaying.erase(oneShot != m_vecPlaying.end() ? oneShot : m_vecPlaying.begin());
  }
  m_vecPlaying.push_back({id, str(path), loop});
  return id;
}

void AudioEngine::stopEffect(unsigned int id) {
  record("stopEffect " + std::to_string(id));
  m_vecPlaying.erase(std::remove_if(m_vecPlaying.begin(), m_vecPlaying.end(), [id](const Effect& e) { return e.id == id; }),
                     m_vecPlaying.end());
}

// Paused effects stay in the list and still count as playing.
void AudioEngine::pauseAllEffects() { record("pauseAllEffects"); }
void AudioEngine::resumeAllEffects() { record("resumeAllEffects"); }

void AudioEngine::stopAllEffects() {
  record("stopAllEffects");
  m_vecPlaying.clear();
}

void AudioEngine::preloadEffect(const char* path) { record("preloadEffect " + str(path)); }
void AudioEngine::unloadEffect(const char* path) { record("unloadEffect " + str(path)); }
void AudioEngine::setEffectsVolume(float v) { m_fEffectsVolume = clamp01(v); }

void AudioEngine::playBackgroundMusic(const char* path, bool loop) {
  record("playBackgroundMusic " + str(path));
  m_strMusic = str(path);
  m_bMusicPlaying = true;
}

void AudioEngine::stopBackgroundMusic(bool) {
  record("stopBackgroundMusic");
  m_bMusicPlaying = false;
}

void AudioEngine::pauseBackgroundMusic() {
  record("pauseBackgroundMusic");
  m_bMusicPlaying = false;
}

void AudioEngine::resumeBackgroundMusic() {
  record("resumeBackgroundMusic");
  // Before any track has been requested the path is empty and the flag stays false.
  m_bMusicPlaying = !m_strMusic.empty();
}

void AudioEngine::setBackgroundMusicVolume(float v) { m_fMusicVolume = clamp01(v); }

}  // namespace engine
