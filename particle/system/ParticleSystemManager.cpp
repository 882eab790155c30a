/*
 * Owns the effect definitions and the texture map that particle systems share, and creates the
 * systems. GetData parses an effect file on first request and keeps the result, while LoadData
 * stores one from memory; both key it by a hash of the name. A system fetches its definition in
 * Init and counts itself in it, which keeps LoadData from replacing one in use. Textures stay
 * retained until cleanupCache or a replacement through AddImage. splitParticls stands apart from
 * this: it cuts bundle files into one file per effect under the writable path.
 */
#include "particle/system/ParticleSystemManager.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "anim/loader/MCLoader.h"
#include "assets/AssetsManager.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/gl/Texture2D.h"
#include "particle/ParticleLog.h"
#include "particle/ParticleSpace.h"
#include "particle/ParticleSystemData.h"
#include "particle/ParticleUtil.h"
#include "particle/util/InputStream.h"
#include "particle/util/UTF8.h"

namespace {

// Null until first use and again after a purge, so a later call starts over with empty maps.
ParticleSystemManager* g_pManager = nullptr;

// A whole file through the asset manager; null when missing or over the cap.
unsigned char* readAsset(const char* name, unsigned long* size) {
  *size = 0;
  unsigned char* data = AssetsManager::sharedAssetsManager()->getFileContent(name, "rb", size);
  if (data && *size > ParticleSystemManager::kMaxFileBytes) {
    engine::log("particle file %s is too large (%lu bytes)", name, *size);
    delete[] data;
    data = nullptr;
    *size = 0;
  }
  return data;
}

}  // namespace

bool isSafeEffectFileName(const char* name, int32_t length) {
  // A length that differs from strlen means a zero byte inside the name: the three bytes 'a', 0,
  // 'b' have strlen 1, and fopen would see only the "a".
  if (!name || length <= 0 || static_cast<size_t>(length) != strlen(name)) return false;
  if (strchr(name, '/') || strchr(name, '\\')) return false;
  return strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

ParticleSystemManager* ParticleSystemManager::sharedParticleSystemManager() {
  if (!g_pManager) g_pManager = new ParticleSystemManager();
  return g_pManager;
}

void ParticleSystemManager::purgeSharedParticleSystemManager() {
  // Running systems point to definitions owned by m_mapEffects, so they have to be gone before
  // this call.
  delete g_pManager;
  g_pManager = nullptr;
}

ParticleSystemManager::ParticleSystemManager() {
  // Set first so that anything the two calls below log through it reaches the engine log.
  particle::setLogSink([](const char* line) { engine::log("%s", line); });
  ParticleSpace::Init();
  ParticleUtil::InitUtil();
}

ParticleSystemManager::~ParticleSystemManager() {
  cleanupCache();
  m_mapEffects.clear();
}

ParticleSystemData* ParticleSystemManager::GetData(const char* name) {
  if (!name) name = "";
  const uint32_t key = UTF8Hash(name);
  auto it = m_mapEffects.find(key);
  if (it == m_mapEffects.end()) {
    char path[256];
    const int n = snprintf(path, sizeof path, "particles/%s.par", name);
    // "particles/" and ".par" take 14 bytes and the terminator one, so names of up to 241 bytes
    // fit. A longer one is refused, since a cut path would name a different file.
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) return nullptr;
    unsigned long size = 0;
    unsigned char* data = readAsset(path, &size);
    // A missing file leaves no entry, so the next request looks again, whereas a file that fails
    // to parse is kept and not read a second time.
    if (!data) return nullptr;
    std::unique_ptr<ParticleSystemData> effect(new ParticleSystemData());
    particle::InputStream stream(data, static_cast<int32_t>(size), particle::ENDIAN_BIG);
    effect->LoadFromStream(stream);  // a malformed record is logged and kept unusable
    delete[] data;
    it = m_mapEffects.emplace(key, std::move(effect)).first;
  }
  // A record that did not read leaves the effect unusable: as if it had no file.
  return it->second->IsLoaded() ? it->second.get() : nullptr;
}

ParticleSystemData* ParticleSystemManager::LoadData(const char* name, const unsigned char* data,
                                                    unsigned long size) {
  if (!name) name = "";
  const uint32_t key = UTF8Hash(name);
  auto it = m_mapEffects.find(key);
  // Running generators were built on pointers into the old definition; replacing it would free it
  // under them.
  if (it != m_mapEffects.end() && it->second->m_nReferenceCount > 0) {
    engine::log("particle effect \"%s\" is in use and is not replaced", name);
    return nullptr;
  }
  if (size > kMaxFileBytes) return nullptr;
  std::unique_ptr<ParticleSystemData> effect(new ParticleSystemData());
  particle::InputStream stream(data, static_cast<int32_t>(size), particle::ENDIAN_BIG);
  // Returns before the map is touched, so bad data leaves an earlier definition of that name in
  // place.
  if (!effect->LoadFromStream(stream)) return nullptr;
  ParticleSystemData* loaded = effect.get();
  m_mapEffects[key] = std::move(effect);
  return loaded;
}

void ParticleSystemManager::AddImage(const char* path, engine::Texture2D* texture) {
  if (!path || !texture) return;
  // Retained before the old entry is released: if the same texture is added again, the release
  // could otherwise free it.
  texture->retain();
  engine::Texture2D*& slot = m_mapTextures[path];
  engine::safeRelease(slot);
  slot = texture;
}

ParticleSystem* ParticleSystemManager::makeSystem(engine::Node* parent, const char* name) {
  ParticleSystem* system = new ParticleSystem();
  // The system is returned even when the name has no usable definition; it then has no generators,
  // and callers need no null check.
  system->Init(name);
  if (!parent) engine::log("particle system \"%s\" has no parent: it will not run", name ? name : "");
  return system;
}

ParticleSystem* ParticleSystemManager::createWithName(engine::Node* parent, const engine::Point& position,
                                                      int zOrder, const char* name, bool loop, float minTime) {
  ParticleSystem* system = makeSystem(parent, name);
  system->setLoop(loop);
  if (parent) {
    parent->addChild(system);
    system->scheduleUpdate();
  }
  system->setPosition(position);
  system->autorelease();
  return system;
}

ParticleSystem* ParticleSystemManager::createWithNameLua(engine::Node* parent, float x, float y, const char* name,
                                                         int repeat) {
  ParticleSystem* system = makeSystem(parent, name);
  if (parent) parent->addChild(system);
  // A repeat of 0 or less keeps the loop setting of the definition. The count brings restarts only
  // while looping is on, which is why both are set.
  if (repeat > 0) {
    system->setLoop(true);
    system->setRepeatCount(repeat);
  }
  if (parent) system->scheduleUpdate();
  system->setPosition(engine::Point(x, y));
  system->autorelease();
  return system;
}

// Unlike the createWith functions, this neither schedules update nor autoreleases the system; both
// are left to the caller.
ParticleSystem* ParticleSystemManager::AddParticlesSystem(engine::Node* parent, const engine::Point& position,
                                                          int zOrder, const char* name, bool loop, float minTime,
                                                          ParticleSystem::PSListener* listener) {
  ParticleSystem* system = makeSystem(parent, name);
  system->setLoop(loop);
  system->SetListener(listener);
  if (parent) parent->addChild(system, zOrder);
  system->setPosition(position);
  return system;
}

ParticleSystem* ParticleSystemManager::AddParticlesSystem(engine::Node* parent, float x, float y, const char* name,
                                                          int repeat, ParticleSystem::PSListener* listener) {
  ParticleSystem* system = makeSystem(parent, name);
  system->SetListener(listener);
  if (parent) parent->addChild(system);
  if (repeat > 0) {
    system->setLoop(true);
    system->setRepeatCount(repeat);
  }
  system->setPosition(engine::Point(x, y));
  return system;
}

void ParticleSystemManager::cleanupCache() {
  for (auto& entry : m_mapTextures) engine::safeRelease(entry.second);
  m_mapTextures.clear();
}

engine::Texture2D* ParticleSystemManager::GetImage(const char* path) {
  if (!path) path = "";
  auto it = m_mapTextures.find(path);
  // The map keeps its reference and the caller gets a borrowed pointer, which cleanupCache or an
  // AddImage for the same path may invalidate.
  if (it != m_mapTextures.end()) return it->second;
  engine::Texture2D* texture = MCLoader::sharedMCLoader()->loadTexture(path);
  if (!texture) return nullptr;
  texture->retain();
  m_mapTextures.emplace(path, texture);
  return texture;
}

void ParticleSystemManager::splitParticls() {
  const std::string dir = engine::FileUtils::getInstance()->getWritablePath() + "particles/";
  mkdir(dir.c_str(), 0755);  // an existing folder is fine; a failure shows as files not opened
  for (const char* bundle : {kNormalBundle, kUIBundle}) {
    unsigned long size = 0;
    unsigned char* data = readAsset(bundle, &size);
    if (!data) continue;
    splitBundle(data, size, dir);
    delete[] data;
  }
}

int ParticleSystemManager::splitBundle(const unsigned char* data, unsigned long size, const std::string& dir) {
  if (size > kMaxFileBytes) return 0;
  particle::InputStream stream(data, static_cast<int32_t>(size), particle::ENDIAN_BIG);
  const int16_t count = stream.ReadShort();
  int written = 0;
  for (int i = 0; i < count && !stream.Failed(); ++i) {
    // The loop reads no record length, so parsing a record is how it finds where the next begins.
    // After the two-byte count the first record starts at offset 2; if parsing ends at 50, the 48
    // bytes from 2 to 49 go to its file unchanged.
    const int32_t start = stream.Offset();
    ParticleSystemData record;
    if (!record.LoadFromStream(stream)) break;  // the rest of the bundle cannot be found
    // Record names come from the file: only plain names become files in the folder.
    if (!isSafeEffectFileName(record.m_strName.Data(), record.m_strName.Length())) {
      engine::log("splitParticls: record name \"%s\" is not a file name, skipped", record.m_strName.Data());
      // The stream is already past this record, so the ones after it can still be read.
      continue;
    }
    const std::string out = dir + record.m_strName.Data() + ".par";
    FILE* f = fopen(out.c_str(), "wb");
    if (!f) continue;
    const size_t bytes = static_cast<size_t>(stream.Offset() - start);
    // Only records written in full are counted.
    if (fwrite(data + start, 1, bytes, f) == bytes) ++written;
    fclose(f);
  }
  return written;
}
