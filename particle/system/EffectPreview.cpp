/*
 * Builds an effect file into a running ParticleSystem child and swaps in a new one when the
 * watched files change. create does the first load through reload; after that update compares a
 * stamp of the files at each interval and calls reload again. reload registers the bytes with the
 * shared ParticleSystemManager, replaces the child and has loadTextures register texture files
 * under the names the effect uses. m_vecLoadedFiles ties the steps together: loadTextures fills
 * it, fileStamp watches it, and reload and the destructor use it to clear the texture cache.
 */
#include "particle/system/EffectPreview.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/Log.h"
#include "engine/gl/TextureCache.h"
#include "particle/ParticleSystemData.h"
#include "particle/system/ParticleSystem.h"
#include "particle/system/ParticleSystemManager.h"

namespace {

constexpr const char* kTextureFolder = "particles/textures/";

// "fx/a.par" gives "fx", "a.par" gives "." and "/a.par" gives "/", where a plain cut at the slash
// would leave an empty string.
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

bool isFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

EffectPreview* EffectPreview::create(const std::string& file, const std::vector<std::string>& textureDirs,
                                     std::string& error) {
  EffectPreview* p = new EffectPreview();
  p->m_strFile = file;
  p->m_vecTextureDirs = textureDirs;
  if (!p->reload(error)) {
    delete p;
    return nullptr;
  }
  p->scheduleUpdate();
  p->autorelease();
  return p;
}

EffectPreview::~EffectPreview() {
  // Empties the manager's whole texture map, not just the entries of this node; GetImage loads the
  // others again when they are next asked for.
  ParticleSystemManager::sharedParticleSystemManager()->cleanupCache();
  for (const std::string& f : m_vecLoadedFiles) engine::TextureCache::getInstance()->removeTextureForKey(f);
}

bool EffectPreview::fileStamp(long long& stamp) const {
  // The effect file and the texture files it drew on: a change to any of them shows.
  auto of = [](const std::string& path, long long& out) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    // The size is added so that two saves with the same timestamp still differ when their lengths
    // do.
    out = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec + st.st_size;
    return true;
  };
  if (!of(m_strFile, stamp)) return false;
  for (const std::string& f : m_vecLoadedFiles) {
    long long t = 0;
    // Mixed in unsigned arithmetic: the stamp is only compared, and wrapping is the point.
    if (of(f, t)) stamp = static_cast<long long>(static_cast<unsigned long long>(stamp) * 31u + static_cast<unsigned long long>(t));
  }
  return true;
}

bool EffectPreview::reload(std::string& error) {
  std::ifstream in(m_strFile, std::ios::binary);
  if (!in) return error = "cannot read " + m_strFile, false;
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
  if (bytes.size() > ParticleSystemManager::kMaxFileBytes) return error = m_strFile + " is too large", false;
  ParticleSystemManager* m = ParticleSystemManager::sharedParticleSystemManager();
  // Each version gets a name of its own: the running one keeps its definition until it goes.
  const std::string key = m_strFile + "#" + std::to_string(m_uGeneration + 1);
  // LoadData refuses a name whose definition is in use, and the old child still uses its own. So
  // "a.par" loads as "a.par#1", then as "a.par#2"; a failed load leaves the number and the playing
  // effect as they were.
  if (!m->LoadData(key.c_str(), bytes.data(), static_cast<unsigned long>(bytes.size())))
    return error = m_strFile + " is no effect file (see the log)", false;
  ++m_uGeneration;

  // Textures may have changed with the effect: forget the ones read from files.
  m->cleanupCache();
  for (const std::string& f : m_vecLoadedFiles) engine::TextureCache::getInstance()->removeTextureForKey(f);
  m_vecLoadedFiles.clear();

  if (m_pSystem) removeChild(m_pSystem, true);
  m_pSystem = m->createWithNameLua(this, 0, 0, key.c_str(), 0);
  m_pSystem->setLoop(true);  // a preview plays on, whatever the file says
  loadTextures(m_pSystem);
  fileStamp(m_llStamp);
  return true;
}

void EffectPreview::loadTextures(ParticleSystem* system) {
  ParticleSystemManager* m = ParticleSystemManager::sharedParticleSystemManager();
  m_vecMissing.clear();
  std::vector<std::string> dirs = m_vecTextureDirs;
  const std::string home = folderOf(m_strFile);
  dirs.push_back(home);
  dirs.push_back(home + "/textures");
  for (int i = 0; i < system->getTextureCount(); ++i) {
    const char* name = system->getTextureName(i);
    if (!name || !*name) continue;
    const std::string path = name;
    std::vector<std::string> tails;
    // For "particles/textures/fx/spark.png" the tails are "fx/spark.png", the whole path and
    // "spark.png", tried in that order.
    if (path.compare(0, strlen(kTextureFolder), kTextureFolder) == 0) tails.push_back(path.substr(strlen(kTextureFolder)));
    tails.push_back(path);
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) tails.push_back(path.substr(slash + 1));
    bool found = false;
    // Folders are the outer loop, so a bare file name in an earlier folder beats a fuller path in
    // a later one.
    for (const std::string& dir : dirs) {
      for (const std::string& tail : tails) {
        const std::string full = dir + "/" + tail;
        if (!isFile(full)) continue;
        if (engine::Texture2D* t = engine::TextureCache::getInstance()->addImage(full)) {
          // Stored under the name from the effect, which is what Generator::OnRender passes to
          // GetImage.
          m->AddImage(name, t);
          m_vecLoadedFiles.push_back(full);
          found = true;
          break;
        }
      }
      if (found) break;
    }
    if (!found && m->GetImage(name)) found = true;  // the package's, when one is loaded
    if (!found) {
      m_vecMissing.push_back(path);
      engine::log("effect preview: texture %s not found", name);
    }
  }
}

void EffectPreview::update(float dt) {
  if (m_fWatchInterval <= 0) return;
  m_fSinceCheck += dt;
  if (m_fSinceCheck < m_fWatchInterval) return;
  m_fSinceCheck = 0;
  long long stamp = 0;
  // While the effect file cannot be found, nothing is reloaded and m_llStamp stays, so the next
  // check compares against the last known state.
  if (!fileStamp(stamp) || stamp == m_llStamp) return;
  std::string error;
  if (reload(error)) {
    engine::log("effect preview: reloaded %s", m_strFile.c_str());
  } else {
    m_llStamp = stamp;  // report a broken save once, keep the last good effect
    engine::log("effect preview: %s", error.c_str());
  }
}
