#pragma once
// Builds an application package in a temporary directory: resources stored under their
// content-hash paths and the "filelist" manifest naming them, as the packing tool lays out.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "assets/ContentHash.h"
#include "proto/config/files.pb.h"

namespace testsupport {

inline void makeDirs(const std::string& path) {
  std::string cmd = "mkdir -p '" + path + "'";
  if (std::system(cmd.c_str()) != 0) std::abort();
}

inline void writeFile(const std::string& path, const std::string& content) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) makeDirs(path.substr(0, slash));
  std::ofstream(path, std::ios::binary) << content;
}

class PackageFixture {
 public:
  explicit PackageFixture(const std::string& root) : m_root(root) {
    std::system(("rm -rf '" + root + "'").c_str());
    makeDirs(root);
    m_list.set_version(1);
    m_list.set_version_name("1.0");
  }
  // A resource listed in the manifest under its logical name.
  void add(const std::string& name, const std::string& content) {
    std::string md5 = assets::md5Hex(reinterpret_cast<const unsigned char*>(content.data()), content.size());
    writeFile(m_root + "/" + assets::storedPath(name, md5), content);
    config::FileItem* item = m_list.add_files();
    item->set_url(name);
    item->set_md5(md5);
    item->set_size(static_cast<int>(content.size()));
    item->set_where(config::FS_PACKAGE);
  }
  // A plain file of the package directory (not in the manifest).
  void addPlain(const std::string& name, const std::string& content) { writeFile(m_root + "/" + name, content); }
  void finish() {
    std::string bytes;
    m_list.SerializeToString(&bytes);
    writeFile(m_root + "/filelist", bytes);
  }
  const std::string& root() const { return m_root; }

 private:
  std::string m_root;
  config::FileList m_list;
};

}  // namespace testsupport
