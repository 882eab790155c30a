#pragma once
// The process-wide particle manager: the effect cache (definitions by the UTF8Hash of the
// name asked for, never evicted), the texture cache (retained textures by path) and the
// creation of running systems. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/Geometry.h"
#include "particle/system/ParticleSystem.h"

namespace engine {
class Node;
class Texture2D;
}  // namespace engine
class ParticleSystemData;

class ParticleSystemManager {
 public:
  // Created on first use: empties the particle pool and fills the random pool.
  static ParticleSystemManager* sharedParticleSystemManager();
  // Deletes the singleton with its caches (tests and shutdown; no system may be alive).
  static void purgeSharedParticleSystemManager();

  // A playing system added to parent at position, loop as given (over the file's), its update
  // scheduled; autoreleased. zOrder and minTime have no effect.
  ParticleSystem* createWithName(engine::Node* parent, const engine::Point& position, int zOrder,
                                 const char* name, bool loop, float minTime);
  // repeat > 0 plays the effect exactly repeat times (looping in between); otherwise the
  // file's loop flag and no limit. Update scheduled; autoreleased.
  ParticleSystem* createWithNameLua(engine::Node* parent, float x, float y, const char* name, int repeat);
  // Native forms with a listener: added (the first with zOrder), neither scheduled nor
  // autoreleased; the caller owns the returned reference.
  ParticleSystem* AddParticlesSystem(engine::Node* parent, const engine::Point& position, int zOrder,
                                     const char* name, bool loop, float minTime,
                                     ParticleSystem::PSListener* listener);
  ParticleSystem* AddParticlesSystem(engine::Node* parent, float x, float y, const char* name, int repeat,
                                     ParticleSystem::PSListener* listener);

  void LoadParticleSystems(const char* name) {}

  // Releases every cached texture; definitions stay.
  void cleanupCache();
  // The cached texture of path, else loaded through the animation loader and cached; null
  // (not cached) when it cannot be loaded.
  engine::Texture2D* GetImage(const char* path);

  // Writes every record of the two bundles to "particles/<name>.par" in the writable
  // directory, byte for byte.
  void splitParticls();
  // One bundle's records to dir (ending in "/") + name + ".par"; the number of files written.
  int splitBundle(const unsigned char* data, unsigned long size, const std::string& dir);

  // The definition of an effect name: cached, else read from "particles/<name>.par"; null
  // when the file is missing (looked up again next time) or the name is too long.
  ParticleSystemData* GetData(const char* name);

  // For tools that play effects from outside a package (the player's preview, the encoder's
  // renderer, benchmarks). LoadData reads one effect record from bytes and caches it under
  // name, replacing a cached one no running system uses; null when the record is malformed or
  // the old definition is still in use. AddImage caches (retains) texture under path.
  ParticleSystemData* LoadData(const char* name, const unsigned char* data, unsigned long size);
  void AddImage(const char* path, engine::Texture2D* texture);

  // Read-only views for tools and tests.
  size_t getEffectCount() const { return m_mapEffects.size(); }
  size_t getTextureCount() const { return m_mapTextures.size(); }

  static constexpr const char* kNormalBundle = "/particles/normal.bin";
  static constexpr const char* kUIBundle = "/particles/ui.bin";
  // Largest effect file or bundle read.
  static constexpr unsigned long kMaxFileBytes = 64ul << 20;

  ParticleSystemManager(const ParticleSystemManager&) = delete;
  ParticleSystemManager& operator=(const ParticleSystemManager&) = delete;

 private:
  ParticleSystemManager();
  ~ParticleSystemManager();
  ParticleSystem* makeSystem(engine::Node* parent, const char* name);

  std::map<uint32_t, std::unique_ptr<ParticleSystemData>> m_mapEffects;
  // Retained. Looked up by the C string itself (transparent comparison): drawing asks for
  // every generator's texture every frame and must not build a key string to do it.
  std::map<std::string, engine::Texture2D*, std::less<>> m_mapTextures;
};

// Whether a record name may become a file name inside the effect folder: no path separator,
// no "..", no NUL inside, not empty.
bool isSafeEffectFileName(const char* name, int32_t length);
