#pragma once
// A package for a fuzz target: a temporary directory of the run (removed at exit), the
// engine's file utilities pointed at it, and a manifest of packaged files. Packaged files are
// not checked against their hash, so one manifest with a fixed hash serves every input.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "assets/AssetsManager.h"
#include "assets/ContentHash.h"
#include "engine/FileUtils.h"
#include "proto/config/files.pb.h"

namespace fuzzsupport {

// "/tmp/kivo-fuzz-<name>-XXXXXX", made now and removed when the program exits; aborts when
// it cannot be made.
inline std::string makeTempDir(const std::string& name) {
  static std::string dir;
  std::string tmpl = "/tmp/kivo-fuzz-" + name + "-XXXXXX";
  if (!mkdtemp(tmpl.data())) std::abort();
  dir = tmpl;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  });
  return dir;
}

// dir/pkg/ (made here) becomes the package root, with no search paths and dir/rw/ writable.
// Returns the package root.
inline std::string usePackageIn(const std::string& dir) {
  const std::string pkg = dir + "/pkg/";
  std::filesystem::create_directories(pkg);
  engine::FileUtils* fu = engine::FileUtils::getInstance();
  fu->setPackageRoot(pkg);
  fu->setSearchPaths({});
  fu->setWritablePath(dir + "/rw/");
  return pkg;
}

// A manifest of packaged files, all under the one fixed hash.
class Manifest {
 public:
  Manifest() {
    m_list.set_version(1);
    m_list.set_version_name("fuzz");
  }
  // Lists url with the size given; returns where the package stores it (its folder made).
  std::string add(const std::string& pkg, const char* url, int size) {
    config::FileItem* item = m_list.add_files();
    item->set_url(url);
    item->set_md5("0123456789abcdef0123456789abcdef");
    item->set_size(size);
    item->set_where(config::FS_PACKAGE);
    const std::string stored = pkg + assets::storedPath(item->url(), item->md5());
    std::filesystem::create_directories(std::filesystem::path(stored).parent_path());
    return stored;
  }
  // Writes pkg/filelist and loads it into the asset manager; aborts when that fails.
  void load(const std::string& pkg) const {
    std::ofstream(pkg + "filelist", std::ios::binary) << m_list.SerializeAsString();
    if (!AssetsManager::sharedAssetsManager()->Load()) std::abort();
  }

 private:
  config::FileList m_list;
};

}  // namespace fuzzsupport
