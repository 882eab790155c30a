#pragma once
// The update-aware asset store: logical resource names resolve through the file list
// manifest to content-hash paths, read from the writable directory (downloads) first and
// from the application package next. Main thread only.
#include <map>
#include <string>

#include "proto/config/files.pb.h"

struct lua_State;

class AssetsManager {
 public:
  static AssetsManager* sharedAssetsManager();

  // (Re)reads the manifest and rebuilds the name table; false leaves the table empty.
  bool Load();

  bool fileExists(const char* name);
  // The stored path of a logical name, "" when the manifest has no entry for it.
  std::string getRealPath(const char* name);

  // Every read returns a new[] buffer of exactly *size bytes (no terminating zero) that the
  // caller releases with delete[], or nullptr. The mode is accepted for callers; reads are binary.
  unsigned char* getFileContent(const char* name, const char* mode, unsigned long* size);
  // For scripts: pushes the content as a string of exactly *size bytes (nil when not found)
  // and returns its stack index; the buffer is released once copied.
  int pushFileContent(lua_State* L, const char* name, const char* mode, unsigned long* size);
  unsigned char* loadAssetFile(const char* path, const char* mode, unsigned long* size);
  unsigned char* loadExternalFile(const char* path, const char* mode, unsigned long* size);
  unsigned char* loadPackageFile(const char* path, const char* mode, unsigned long* size);
  bool checkAssetFile(const char* path);

  int getVersion();
  std::string getVersionName();
  bool supportAssetsUpgrade();
  std::string getAssetUrl(std::string realPath);

  void setLuaPath(const char* path);
  std::string getLuaPath();
  std::string getLuaFilePath(const char* module);
  bool isLuaFileExist(const char* module);

  // The installed package's version code, asked by Load() to decide whether a downloaded
  // manifest still applies. The launch installs the host query; without one it is 0.
  using PackageVersionFunc = int (*)();
  void setPackageVersionFunc(PackageVersionFunc func) { m_pPackageVersionFunc = func; }

  // The manifest in use and the entry of a logical name (null when not listed).
  const config::FileList& getFileList() const { return m_kFileList; }
  const config::FileItem* getFileItem(const char* name) const { return findItem(name); }

  // Largest manifest Load() accepts.
  static constexpr unsigned long kMaxManifestSize = 64ul * 1024 * 1024;

  AssetsManager(const AssetsManager&) = delete;
  AssetsManager& operator=(const AssetsManager&) = delete;

 private:
  AssetsManager() = default;
  const config::FileItem* findItem(const char* name) const;
  unsigned char* readManifest(bool external, unsigned long* size);
  bool parseManifest(const unsigned char* data, unsigned long size);

  std::string m_strLuaPath;
  config::FileList m_kFileList;
  std::map<std::string, const config::FileItem*> m_mapFiles;
  PackageVersionFunc m_pPackageVersionFunc = nullptr;
};

// Holds one logical file's content for as long as it lives.
class AssetData final {
 public:
  AssetData(const char* name, const char* mode);
  ~AssetData();
  virtual unsigned char* getBuffer();  // null when not found
  virtual unsigned long getSize();     // 0 when not found

  AssetData(const AssetData&) = delete;
  AssetData& operator=(const AssetData&) = delete;

 private:
  unsigned char* m_pBuffer = nullptr;
  unsigned long m_nSize = 0;
};

std::string getAssetUrl(std::string realPath);
// Where the engine should load the texture of a logical name: the ".lh" variant wins when
// listed; an absolute path when the downloaded copy is present and intact, else the stored path.
std::string getTexturePath(const std::string& name);
