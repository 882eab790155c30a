#pragma once
// File access of the engine: the application package (a directory here), search paths,
// full-path lookup, whole-file reads and the writable directory.
#include <string>
#include <vector>

namespace engine {

class FileUtils {
 public:
  static FileUtils* getInstance();

  // The application package: relative names are looked up below it.
  void setPackageRoot(const std::string& dir);
  const std::string& getPackageRoot() const { return m_strPackageRoot; }

  // Search paths are tried in order before the package root itself. A relative search path
  // is taken below the package root (also after the root changes). Each is stored with a
  // trailing "/".
  void addSearchPath(const std::string& path);
  void setSearchPaths(const std::vector<std::string>& paths);
  const std::vector<std::string>& getSearchPaths() const { return m_vecSearchPaths; }

  // The full path of an existing file: an absolute name as it is; otherwise the first
  // search path (then the package root) holding it. A name not found comes back unchanged.
  std::string fullPathForFilename(const std::string& name) const;

  // Reads a whole file into a buffer allocated with new[] (no terminating zero); the caller
  // releases it with delete[]. The name goes through fullPathForFilename. Returns nullptr
  // and *size = 0 when the file cannot be read. An empty file gives a non-null buffer of size 0.
  unsigned char* getFileData(const char* name, const char* mode, unsigned long* size) const;

  bool isFileExist(const std::string& name) const;
  static bool isAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

  // The writable directory, always ending in "/" (created when missing).
  void setWritablePath(const std::string& dir);
  std::string getWritablePath() const;

  // Largest file a whole-file read accepts.
  static constexpr unsigned long kMaxFileSize = 512ul * 1024 * 1024;

 private:
  FileUtils();
  std::string m_strPackageRoot;
  void rebuildSearchPaths();
  std::vector<std::string> m_vecSearchPathSpecs;  // as given
  std::vector<std::string> m_vecSearchPaths;      // resolved
  std::string m_strWritablePath;
};

// Reads a regular file by exact path (no lookup); nullptr when unreadable, not a regular file
// or larger than FileUtils::kMaxFileSize. Used by FileUtils and others.
unsigned char* readWholeFile(const std::string& path, unsigned long* size);

}  // namespace engine
