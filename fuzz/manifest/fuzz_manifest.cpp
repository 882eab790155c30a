// A downloaded file list from anywhere: loading it must neither crash nor let an entry name
// a stored path outside the store, and the lookups over what was loaded must hold up.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "assets/AssetsManager.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"

namespace {

constexpr int kInstalledVersion = 7;
// Lookups per input: enough for every seed, few enough to stay quick on huge lists.
constexpr int kMaxLookups = 64;

std::string g_manifestPath;

void quiet(const char*) {}

std::string g_tempDir;
void removeTempDir() {
  std::error_code ec;
  std::filesystem::remove_all(g_tempDir, ec);
}
int installedVersion() { return kInstalledVersion; }

// Truncating leaves nothing of a longer earlier input, and the stream closes on return, so a
// Load() that follows sees all the bytes.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A stored path stays below the store: relative, and no ".." component.
bool insideStore(const std::string& path) {
  // An empty path names no file in the store, so it counts as outside; callers that allow an empty
  // path test for it first.
  if (path.empty() || path[0] == '/') return false;
  size_t start = 0;
  // In "a/../b" the components start at 0, 2 and 5, and the second one fails. Names such as "a..b"
  // pass, as only a whole component counts. The last round sets start to size + 1, which ends the
  // loop before compare() could throw on a position past the end.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

[[noreturn]] void fail(const char* what, const std::string& name, const std::string& path) {
  std::fprintf(stderr, "manifest: %s: name \"%s\" path \"%s\"\n", what, name.c_str(), path.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine::setLogHook(quiet);
  char tmpl[] = "/tmp/kivo-fuzz-manifest-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  const std::string root = tmpl;
  g_tempDir = tmpl;
  std::atexit(removeTempDir);
  const std::string pkg = root + "/pkg/";
  const std::string rw = root + "/rw/";
  if (mkdir(pkg.c_str(), 0700) != 0) std::abort();
  engine::FileUtils* fu = engine::FileUtils::getInstance();
  // The roots are set before the manager is first asked for, and before getWritablePath() is used
  // to build the manifest path.
  fu->setPackageRoot(pkg);
  fu->setSearchPaths({});
  fu->setWritablePath(rw);

  // The packaged list the download competes with.
  config::FileList packaged;
  packaged.set_version(1);
  packaged.set_version_name("packaged");
  config::FileItem* item = packaged.add_files();
  item->set_url("main.lua");
  item->set_md5("0123456789abcdef0123456789abcdef");
  item->set_size(0);
  item->set_where(config::FS_PACKAGE);
  // Written once and left alone: only the list under the writable path changes from input to
  // input.
  writeFile(pkg + "filelist", packaged.SerializeAsString());

  g_manifestPath = fu->getWritablePath() + "filelist";
  AssetsManager* am = AssetsManager::sharedAssetsManager();
  am->setPackageVersionFunc(installedVersion);
  am->setLuaPath("scripts");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  writeFile(g_manifestPath, std::string(reinterpret_cast<const char*>(data), size));
  AssetsManager* am = AssetsManager::sharedAssetsManager();
  // A refused list is a valid outcome; the checks below apply to loaded ones.
  if (!am->Load()) return 0;

  int lookups = 0;
  for (const config::FileItem& item : am->getFileList().files()) {
    // The count goes up before the test, so 64 entries are looked up and the 65th ends the loop.
    if (++lookups > kMaxLookups) break;
    const std::string& name = item.url();
    const std::string real = am->getRealPath(name.c_str());
    // An entry of the loaded list may still be reported as not existing. That is accepted as long
    // as no stored path is given for it.
    if (!am->fileExists(name.c_str())) {
      if (!real.empty()) fail("unlisted name has a stored path", name, real);
      continue;
    }
    if (!insideStore(real)) fail("stored path leaves the store", name, real);
    const std::string texture = getTexturePath(name);
    // Empty and absolute texture paths are let through; only a relative one has to stay below the
    // store.
    if (!texture.empty() && texture[0] != '/' && !insideStore(texture))
      fail("texture path leaves the store", name, texture);
    unsigned long got = 0;
    // The caller owns the returned array, and delete[] accepts null, so a failed read needs no
    // branch. The results of this and the next two calls are ignored: they are made only to see
    // that they hold up.
    delete[] am->getFileContent(name.c_str(), "rb", &got);
    am->isLuaFileExist(name.c_str());
    am->getAssetUrl(real);
  }
  am->getVersion();
  am->getVersionName();
  return 0;
}
