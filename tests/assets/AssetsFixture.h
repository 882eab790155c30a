/*
 * Sets up a private directory tree for each asset test and fills it with manifests and files that
 * agree with each other. A test calls package or download; both build a list with listOf and write
 * it through store, which derives hashes and stored names from the same contents. The test then
 * reads through the asset manager with content and looks for messages with logged. The captured
 * lines and the package version are globals shared by the whole process, so SetUp resets them, and
 * two such tests cannot run at once in one process.
 */
#pragma once
// A package directory and a writable directory of their own for each test, the asset
// manager pointed at them, and the engine log captured.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "assets/AssetsManager.h"
#include "assets/ContentHash.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"

namespace assets_test {

// A static inside an inline function is one object for the whole program, so each source file that
// includes this header sees the same lines.
inline std::vector<std::string>& logLines() {
  static std::vector<std::string> lines;
  return lines;
}
inline void captureLog(const char* line) { logLines().push_back(line); }

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
  // An output stream does not create directories, so the parents have to exist before it opens the
  // file.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string readBytes(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline std::string md5Of(const std::string& s) {
  return assets::md5Hex(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

struct Entry {
  std::string url;
  std::string content;
};

inline int g_packageVersion = 0;
// The manager takes a plain function pointer, which cannot carry state, so the version comes from
// a global that a test can change.
inline int packageVersion() { return g_packageVersion; }

class AssetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/kivo-assets-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    m_root = tmpl;
    m_pkg = m_root / "pkg";
    m_rw = m_root / "rw";
    std::filesystem::create_directories(m_pkg);
    engine::FileUtils::getInstance()->setPackageRoot(m_pkg.string());
    engine::FileUtils::getInstance()->setSearchPaths({});
    engine::FileUtils::getInstance()->setWritablePath(m_rw.string());
    g_packageVersion = 7;
    am()->setPackageVersionFunc(&packageVersion);
    am()->setLuaPath("");
    logLines().clear();
    engine::setLogHook(&captureLog);
  }
  void TearDown() override {
    // The hook goes first, so nothing logged later is added to the lines. The error_code overload
    // of remove_all reports trouble without throwing out of the teardown.
    engine::setLogHook(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
  }

  static AssetsManager* am() { return AssetsManager::sharedAssetsManager(); }

  // A manifest listing the entries; every entry's content is stored under its real path in dir.
  static config::FileList listOf(int version, const std::vector<Entry>& entries, const int* pkgVersion) {
    config::FileList list;
    list.set_version(version);
    list.set_version_name("v" + std::to_string(version));
    // A null pointer leaves the field unset, which differs from setting it to 0.
    if (pkgVersion) list.set_pkg_version(*pkgVersion);
    for (const Entry& e : entries) {
      config::FileItem* item = list.add_files();
      item->set_url(e.url);
      item->set_md5(md5Of(e.content));
      item->set_size(static_cast<int>(e.content.size()));
      item->set_where(config::FS_PACKAGE);
    }
    return list;
  }
  static void store(const std::filesystem::path& dir, const config::FileList& list,
                    const std::vector<Entry>& entries) {
    writeBytes(dir / "filelist", list.SerializePartialAsString());
    // The stored name is computed from the URL and the hash of the content, the same hash that
    // listOf puts in the manifest.
    for (const Entry& e : entries) writeBytes(dir / assets::storedPath(e.url, md5Of(e.content)), e.content);
  }
  void package(int version, const std::vector<Entry>& entries) {
    store(m_pkg, listOf(version, entries, nullptr), entries);
  }
  void download(int version, const std::vector<Entry>& entries, const int* pkgVersion) {
    store(m_rw, listOf(version, entries, pkgVersion), entries);
  }

  static std::string content(const char* name) {
    unsigned long size = 0;
    unsigned char* data = am()->getFileContent(name, "rb", &size);
    // A null result becomes a marker text, so a file that cannot be read is told apart from an
    // empty one. Otherwise the caller owns the buffer and frees it with delete[].
    if (!data) return "<none>";
    std::string s(reinterpret_cast<char*>(data), size);
    delete[] data;
    return s;
  }
  static bool logged(const std::string& part) {
    for (const auto& l : logLines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  std::filesystem::path m_root, m_pkg, m_rw;
};

}  // namespace assets_test
