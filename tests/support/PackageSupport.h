#pragma once
// What the test programs that read a package share: whole-file reads, PNG bytes from raw pixels, and a package (stored files plus their manifest) written
// to a directory of the test process and mounted through the asset manager.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "assets/AssetsManager.h"
#include "assets/ContentHash.h"
#include "engine/FileUtils.h"
#include "engine/gl/Image.h"
#include "proto/config/files.pb.h"
#include "tests/support/LogCapture.h"

namespace kivotest {

// A directory of this test process under the temporary directory: "kivo-<tag>-<pid>".
inline std::filesystem::path processTempDir(const std::string& tag) {
  return std::filesystem::temp_directory_path() / ("kivo-" + tag + "-" + std::to_string(getpid()));
}

inline std::string readAll(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Row-major RGBA pixels (top row first) as PNG bytes; tag names the scratch file.
inline std::string encodePng(const std::vector<uint8_t>& rgba, int w, int h, const std::string& tag) {
  const std::filesystem::path tmp =
      std::filesystem::temp_directory_path() / ("kivo-" + tag + "-png-" + std::to_string(getpid()) + ".png");
  engine::Image::writePNG(tmp.string(), rgba.data(), w, h);
  std::string bytes = readAll(tmp);
  std::filesystem::remove(tmp);
  return bytes;
}

struct Colour {
  uint8_t r, g, b;
};

// A w x h picture as PNG bytes: paint(x, y, &colour) from the top-left says whether the pixel
// is opaque (in colour) or left transparent black.
template <typename Painter>
std::string paintedPng(int w, int h, Painter paint, const std::string& tag) {
  std::vector<uint8_t> px(size_t(w) * h * 4, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(size_t(y) * w + x) * 4];
      Colour c{0, 0, 0};
      const uint8_t a = paint(x, y, &c) ? 255 : 0;
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = a;
    }
  return encodePng(px, w, h, tag);
}

using PackageFiles = std::vector<std::pair<std::string, std::string>>;

// Writes files (url, content) into a fresh pkg as the package stores them, with the manifest
// "filelist" listing each by its MD5 and size.
inline void writePackage(const std::filesystem::path& pkg, const PackageFiles& files) {
  namespace fs = std::filesystem;
  fs::remove_all(pkg);
  fs::create_directories(pkg);
  config::FileList list;
  list.set_version(1);
  list.set_version_name("v1");
  for (const auto& [url, content] : files) {
    const std::string md5 = assets::md5Hex(reinterpret_cast<const unsigned char*>(content.data()), content.size());
    config::FileItem* item = list.add_files();
    item->set_url(url);
    item->set_md5(md5);
    item->set_size(int(content.size()));
    item->set_where(config::FS_PACKAGE);
    const fs::path stored = pkg / assets::storedPath(url, md5);
    fs::create_directories(stored.parent_path());
    std::ofstream(stored, std::ios::binary) << content;
  }
  std::ofstream(pkg / "filelist", std::ios::binary) << list.SerializeAsString();
}

// Makes pkg the package root (no search paths, pkg/rw the writable directory) and loads its
// manifest, aborting the program when that fails; pkg is removed when the program exits.
inline void mountPackage(const std::filesystem::path& pkg) {
  engine::FileUtils::getInstance()->setPackageRoot(pkg.string() + "/");
  engine::FileUtils::getInstance()->setSearchPaths({});
  engine::FileUtils::getInstance()->setWritablePath((pkg / "rw").string() + "/");
  if (!AssetsManager::sharedAssetsManager()->Load()) std::abort();
  static std::vector<std::filesystem::path> mounted;
  if (mounted.empty())
    std::atexit([] {
      std::error_code ec;
      for (const auto& p : mounted) std::filesystem::remove_all(p, ec);
    });
  mounted.push_back(pkg);
}

}  // namespace kivotest
