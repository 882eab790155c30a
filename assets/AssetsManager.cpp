/*
 * Resolves logical resource names through a manifest and reads the files behind them. Load() picks
 * the downloaded or the packaged manifest, parses it into m_kFileList and fills m_mapFiles with
 * pointers into that message, so it has to run before names can be found. getFileContent and
 * getRealPath look names up with findItem and let assets::storedPath turn the entry into a path.
 * getFileContent tries the writable directory first, where the bytes must match the entry's hash,
 * and then the package. The path-based loaders skip the manifest.
 */
#include "assets/AssetsManager.h"

#include <unistd.h>

#include "assets/ContentHash.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"

namespace {

const char kManifestName[] = "filelist";

std::string writablePath() { return engine::FileUtils::getInstance()->getWritablePath(); }

// True when the downloaded bytes are the content the manifest names.
bool matchesHash(const unsigned char* data, unsigned long size, const std::string& md5) {
  return assets::sameContentHash(assets::md5Hex(data, size), md5);
}

}  // namespace

AssetsManager* AssetsManager::sharedAssetsManager() {
  static AssetsManager* instance = new AssetsManager();
  return instance;
}

unsigned char* AssetsManager::readManifest(bool external, unsigned long* size) {
  unsigned char* data = external ? loadExternalFile(kManifestName, "rb", size)
                                 : loadPackageFile(kManifestName, "rb", size);
  if (data && *size > kMaxManifestSize) {
    engine::log("assets: %s manifest too large (%lu bytes)", external ? "downloaded" : "packaged", *size);
    delete[] data;
    *size = 0;
    return nullptr;
  }
  return data;
}

// The cast to int cannot overflow: readManifest has already refused more than kMaxManifestSize,
// 67,108,864 bytes.
bool AssetsManager::parseManifest(const unsigned char* data, unsigned long size) {
  // Partial parse: missing required fields are judged by IsInitialized() afterwards.
  return m_kFileList.ParsePartialFromArray(data, static_cast<int>(size));
}

bool AssetsManager::Load() {
  // The map goes first because its values point into m_kFileList, which Clear() and parsing
  // rewrite; pointers taken from getFileItem before a reload must not be used after it.
  m_mapFiles.clear();
  m_kFileList.Clear();

  unsigned long size = 0;
  bool parsed = false;
  unsigned char* data = readManifest(true, &size);
  if (data) {
    parsed = parseManifest(data, size);
    delete[] data;
    int installed = m_pPackageVersionFunc ? m_pPackageVersionFunc() : 0;
    if (!parsed) {
      // A cut-off or garbled download must not take the packaged files down with it.
      engine::log("assets: downloaded manifest is corrupt, using the packaged one");
    }
    // The versions must be equal, not just newer: with 12 installed, manifests for 11 and 13 are
    // both dropped. A missing pkg_version is refused even if its default value equals the
    // installed one.
    if (!parsed || !m_kFileList.has_pkg_version() || m_kFileList.pkg_version() != installed) {
      // Unreadable, or made for another package version: the packaged manifest takes over.
      data = readManifest(false, &size);
      if (!data) return false;
      m_kFileList.Clear();
      parsed = parseManifest(data, size);
      delete[] data;
    }
  } else {
    data = readManifest(false, &size);
    if (!data) return false;
    parsed = parseManifest(data, size);
    delete[] data;
  }

  if (!parsed || !m_kFileList.IsInitialized()) {
    engine::log("assets: manifest is %s", parsed ? "missing required fields" : "corrupt");
    return false;
  }

  for (const config::FileItem& item : m_kFileList.files()) {
    if (!assets::isContentHash(item.md5())) {
      // The hash names a path below the writable directory: nothing else may.
      engine::log("assets: ignoring manifest entry %s: bad content hash", item.url().c_str());
      continue;
    }
    // When a url is listed twice, the later entry wins.
    m_mapFiles[item.url()] = &item;
  }
  return true;
}

const config::FileItem* AssetsManager::findItem(const char* name) const {
  // The lookup would build a std::string from name, which is undefined for null.
  if (!name) return nullptr;
  auto it = m_mapFiles.find(name);
  return it == m_mapFiles.end() ? nullptr : it->second;
}

bool AssetsManager::fileExists(const char* name) { return findItem(name) != nullptr; }

std::string AssetsManager::getRealPath(const char* name) {
  const config::FileItem* item = findItem(name);
  return item ? assets::storedPath(item->url(), item->md5()) : std::string();
}

unsigned char* AssetsManager::getFileContent(const char* name, const char* mode, unsigned long* size) {
  unsigned long dummy = 0;
  // The hash check needs the length even when the caller does not ask for it.
  if (!size) size = &dummy;
  *size = 0;
  const config::FileItem* item = findItem(name);
  if (!item) return nullptr;
  const std::string realPath = assets::storedPath(item->url(), item->md5());
  unsigned char* data = loadExternalFile(realPath.c_str(), "rb", size);
  if (data) {
    if (matchesHash(data, *size, item->md5())) return data;
    // A damaged or tampered download must not be used, scripts least of all.
    engine::log("assets: downloaded %s (%s) does not match its content hash", name, realPath.c_str());
    // A rejected download is freed here, and the read falls through to the package copy under the
    // same stored path.
    delete[] data;
    *size = 0;
  }
  return loadPackageFile(realPath.c_str(), "rb", size);
}

// The path is used as it stands, with no manifest lookup, and a file in the writable directory
// hides a packaged one.
unsigned char* AssetsManager::loadAssetFile(const char* path, const char* mode, unsigned long* size) {
  unsigned char* data = loadExternalFile(path, mode, size);
  return data ? data : loadPackageFile(path, mode, size);
}

unsigned char* AssetsManager::loadExternalFile(const char* path, const char* mode, unsigned long* size) {
  if (size) *size = 0;
  if (!path) return nullptr;
  // No separator is inserted, so the writable path has to end with one.
  return engine::readWholeFile(writablePath() + path, size);
}

unsigned char* AssetsManager::loadPackageFile(const char* path, const char* mode, unsigned long* size) {
  if (size) *size = 0;
  if (!path) return nullptr;
  engine::FileUtils* fu = engine::FileUtils::getInstance();
  return fu->getFileData(fu->fullPathForFilename(path).c_str(), "rb", size);
}

bool AssetsManager::checkAssetFile(const char* path) {
  if (!path) return false;
  if (::access((writablePath() + path).c_str(), F_OK) == 0) return true;
  return engine::FileUtils::getInstance()->isFileExist(path);
}

int AssetsManager::getVersion() { return m_kFileList.version(); }

std::string AssetsManager::getVersionName() { return m_kFileList.version_name(); }

bool AssetsManager::supportAssetsUpgrade() { return true; }

// Reverses getRealPath by computing the stored path of one entry after another until one matches,
// so its cost grows with the manifest. A path that matches none comes back unchanged.
std::string AssetsManager::getAssetUrl(std::string realPath) {
  for (const auto& entry : m_mapFiles) {
    if (!entry.second) continue;
    if (assets::storedPath(entry.second->url(), entry.second->md5()) == realPath) return entry.first;
  }
  return realPath;
}

void AssetsManager::setLuaPath(const char* path) {
  m_strLuaPath = path ? path : "";
  if (!m_strLuaPath.empty() && m_strLuaPath.back() != '/' && m_strLuaPath.back() != '\\')
    m_strLuaPath += '/';
}

std::string AssetsManager::getLuaPath() { return m_strLuaPath; }

std::string AssetsManager::getLuaFilePath(const char* module) {
  if (!module) return std::string();
  std::string path = module;
  // Dots become slashes unless the name starts with a slash: "ui.main" gives "ui/main.lua", while
  // "/ui.main" gives "/ui.main.lua".
  if (path.empty() || path[0] != '/') {
    for (char& c : path)
      if (c == '.') c = '/';
  }
  return path + ".lua";
}

bool AssetsManager::isLuaFileExist(const char* module) {
  if (!module) return false;
  // This lookup takes the module name as given, and only the next one converts it: with "src/"
  // set, "ui.main" is sought as "src/ui.main", then as "ui/main.lua".
  if (!m_strLuaPath.empty() && m_mapFiles.count(m_strLuaPath + module)) return true;
  return m_mapFiles.count(getLuaFilePath(module)) != 0;
}

// The object owns the buffer and frees it on destruction, so a pointer from getBuffer() must not
// outlive it.
AssetData::AssetData(const char* name, const char* mode) {
  m_pBuffer = AssetsManager::sharedAssetsManager()->getFileContent(name, mode, &m_nSize);
  if (!m_pBuffer) m_nSize = 0;
}

AssetData::~AssetData() { delete[] m_pBuffer; }

unsigned char* AssetData::getBuffer() { return m_pBuffer; }

unsigned long AssetData::getSize() { return m_nSize; }

std::string getAssetUrl(std::string realPath) {
  return AssetsManager::sharedAssetsManager()->getAssetUrl(realPath);
}

std::string getTexturePath(const std::string& name) {
  AssetsManager* am = AssetsManager::sharedAssetsManager();
  const std::string variant = name + ".lh";
  const std::string chosen = am->fileExists(variant.c_str()) ? variant : name;
  const std::string real = am->getRealPath(chosen.c_str());
  if (real.empty()) return real;
  const std::string full = writablePath() + real;
  if (!engine::FileUtils::getInstance()->isFileExist(full)) return real;
  // The engine reads the downloaded copy itself, so check it here as getFileContent would.
  unsigned long size = 0;
  unsigned char* data = engine::readWholeFile(full, &size);
  // getFileItem cannot return null here: a non-empty stored path means that chosen is in the
  // manifest.
  const bool intact = data && matchesHash(data, size, am->getFileItem(chosen.c_str())->md5());
  delete[] data;
  if (intact) return full;
  engine::log("assets: downloaded %s (%s) does not match its content hash", chosen.c_str(), real.c_str());
  return real;
}
