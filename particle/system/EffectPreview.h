#pragma once
// An effect file played from outside a package, for the people who make effects: a node that
// shows the effect looping at its origin over a plain background and reloads it (with its
// textures) as soon as the file or one of the texture files it uses changes. Used by the player's --effect and kivo-fx render.
//
// Textures are found as files first (the one being edited wins): the part of the rewritten
// path after "particles/textures/", the path itself and its file name, each tried in the given
// texture folders, then beside the effect file and in its "textures" folder; then through the
// package when one is loaded.
#include <string>
#include <sys/types.h>
#include <vector>

#include "engine/Node.h"

class ParticleSystem;

class EffectPreview : public engine::Node {
 public:
  // Autoreleased; null (with the reason) when the file cannot be read or is no effect.
  static EffectPreview* create(const std::string& file, const std::vector<std::string>& textureDirs,
                               std::string& error);

  // Reads the file again and restarts the effect; false (the old effect keeps playing) when it
  // does not read.
  bool reload(std::string& error);
  // How often the file is checked for changes while the node runs (0: never).
  void setWatchInterval(float seconds) { m_fWatchInterval = seconds; }

  ParticleSystem* getSystem() const { return m_pSystem; }
  const std::vector<std::string>& getMissingTextures() const { return m_vecMissing; }
  unsigned getGeneration() const { return m_uGeneration; }

  void update(float dt) override;
  // Takes the textures it read from files out of the caches again.
  ~EffectPreview() override;

 private:
  EffectPreview() = default;
  void loadTextures(ParticleSystem* system);
  bool fileStamp(long long& stamp) const;

  std::string m_strFile;
  std::vector<std::string> m_vecTextureDirs;
  std::vector<std::string> m_vecLoadedFiles;  // texture files this preview put in the caches
  std::vector<std::string> m_vecMissing;
  ParticleSystem* m_pSystem = nullptr;  // a child
  unsigned m_uGeneration = 0;
  long long m_llStamp = 0;
  float m_fWatchInterval = 0.5f;
  float m_fSinceCheck = 0.0f;
};
