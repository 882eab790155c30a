// kivo-pack: turns a resource tree into the stored layout and its "filelist" manifest,
// or into an update set against an older packed tree.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "assets/ContentHash.h"
#include "engine/FileUtils.h"
#include "proto/config/files.pb.h"

namespace fs = std::filesystem;

namespace {

const char kManifest[] = "filelist";

// The has flags tell a value given on the command line from a default, because an update takes
// over the old manifest's values where an option was not given.
struct Options {
  std::string src, out, updateFrom;
  bool hasVersion = false, hasVersionName = false, hasPkgVersion = false, hasPlatform = false;
  int version = 1, pkgVersion = 0;
  std::string versionName, platform;
};

void usage() {
  std::fprintf(stderr,
               "usage: kivo-pack SRC_DIR OUT_DIR [--version N] [--version-name S] [--pkg-version N]\n"
               "                 [--platform S] [--update-from OLD_DIR]\n");
}

// Accepts text that is a decimal number from start to end: "12" passes, while "", "12a" and values
// beyond 32 bits fail and leave *out untouched. The range test matters where long is wider than
// int; errno catches what overflows long itself.
bool parseInt(const char* text, int* out) {
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (errno || end == text || *end || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

bool parseArgs(int argc, char** argv, Options* o) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Moves i on to the next argument and takes it as the value whatever it looks like, even if it
    // starts with two dashes.
    auto value = [&](const char** v) {
      if (i + 1 >= argc) return false;
      *v = argv[++i];
      return true;
    };
    const char* v = nullptr;
    if (a == "--version") {
      if (!value(&v) || !parseInt(v, &o->version)) return false;
      o->hasVersion = true;
    } else if (a == "--version-name") {
      if (!value(&v)) return false;
      o->versionName = v;
      o->hasVersionName = true;
    } else if (a == "--pkg-version") {
      if (!value(&v) || !parseInt(v, &o->pkgVersion)) return false;
      o->hasPkgVersion = true;
    } else if (a == "--platform") {
      if (!value(&v)) return false;
      o->platform = v;
      o->hasPlatform = true;
    } else if (a == "--update-from") {
      if (!value(&v)) return false;
      o->updateFrom = v;
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      // Two leading dashes mark an option, so an unknown one is an error; a name with a single
      // dash counts as a directory.
      return false;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) return false;
  o->src = positional[0];
  o->out = positional[1];
  return true;
}

// An error from create_directories is not checked here, since a missing directory makes the open
// below fail. An existing file is replaced.
bool writeFile(const fs::path& path, const unsigned char* data, size_t size) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(f);
}

// Redraws one line on a terminal and prints nothing when stdout goes to a file or pipe, which
// would otherwise fill up with bar text.
class Progress {
 public:
  explicit Progress(size_t total) : m_nTotal(total), m_bTty(::isatty(STDOUT_FILENO)) {}
  void step(size_t done, const std::string& name) {
    if (!m_bTty) return;
    const int width = 30;
    // Integer division rounds down: 45 of 60 gives 45 * 30 / 60 = 22 marks. With a total of zero
    // the bar is full, which avoids dividing by zero.
    int filled = m_nTotal ? static_cast<int>(done * width / m_nTotal) : width;
    std::string bar(filled, '#');
    bar.resize(width, ' ');
    // Keeps the last 37 characters after three dots, 40 in all. That matches the padded column, so
    // a short name fully covers a longer one drawn before it.
    std::string shown = name.size() > 40 ? "..." + name.substr(name.size() - 37) : name;
    std::printf("\r[%s] %zu/%zu %-40s", bar.c_str(), done, m_nTotal, shown.c_str());
    std::fflush(stdout);
  }
  void finish() {
    if (m_bTty) std::printf("\n");
  }

 private:
  size_t m_nTotal;
  bool m_bTty;
};

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!parseArgs(argc, argv, &opt)) {
    usage();
    return 2;
  }
  std::error_code ec;
  if (!fs::is_directory(opt.src, ec)) {
    std::fprintf(stderr, "kivo-pack: %s is not a directory\n", opt.src.c_str());
    return 1;
  }

  // The older list an update is made against: its stored paths are already served.
  config::FileList old;
  std::set<std::string> oldPaths;
  std::map<std::string, config::FileStorage> oldWhere;
  const bool update = !opt.updateFrom.empty();
  if (update) {
    unsigned long size = 0;
    unsigned char* data = engine::readWholeFile((fs::path(opt.updateFrom) / kManifest).string(), &size);
    // The order counts: the size limit is tested before the size is cast to int for the parser.
    // The buffer is freed on both outcomes, and delete[] accepts null.
    bool ok = data && size <= 64ul * 1024 * 1024 && old.ParseFromArray(data, static_cast<int>(size));
    delete[] data;
    if (!ok) {
      std::fprintf(stderr, "kivo-pack: no readable %s in %s\n", kManifest, opt.updateFrom.c_str());
      return 1;
    }
    for (const auto& item : old.files()) {
      // Built with the same function as the new stored paths below, so the two can be compared as
      // plain strings.
      oldPaths.insert(assets::storedPath(item.url(), item.md5()));
      oldWhere[item.url()] = item.where();
    }
  }

  std::vector<std::string> names;
  for (auto it = fs::recursive_directory_iterator(opt.src, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string rel = fs::relative(it->path(), opt.src, ec).generic_string();
    // The comparison uses the path relative to the source root, so a file of this name in a
    // subdirectory is still packed.
    if (rel == kManifest) {
      std::fprintf(stderr, "kivo-pack: skipping %s/%s: the name is reserved for the manifest\n",
                   opt.src.c_str(), kManifest);
      continue;
    }
    names.push_back(rel);
  }
  if (ec) {
    std::fprintf(stderr, "kivo-pack: cannot read %s: %s\n", opt.src.c_str(), ec.message().c_str());
    return 1;
  }
  // Directory iteration has no defined order; sorting gives the manifest the same order for the
  // same tree.
  std::sort(names.begin(), names.end());

  config::FileList list;
  // An explicit version wins; otherwise an update counts on from the old list, from 7 to 8 for
  // example, and a fresh pack starts at 1.
  list.set_version(opt.hasVersion ? opt.version : (update ? old.version() + 1 : 1));
  // Reads the version back from the list, so it has to follow set_version.
  list.set_version_name(opt.hasVersionName ? opt.versionName : std::to_string(list.version()));
  // With neither an option nor an old value the field stays unset, and the same holds for the
  // platform below.
  if (opt.hasPkgVersion) list.set_pkg_version(opt.pkgVersion);
  else if (update && old.has_pkg_version()) list.set_pkg_version(old.pkg_version());
  if (opt.hasPlatform) list.set_platform(opt.platform);
  else if (update && old.has_platform()) list.set_platform(old.platform());

  Progress progress(names.size());
  size_t written = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    unsigned long size = 0;
    unsigned char* data = engine::readWholeFile((fs::path(opt.src) / name).string(), &size);
    // The manifest stores the size as an int, so a file above INT32_MAX bytes is refused here
    // before the cast further down.
    if (!data || size > static_cast<unsigned long>(INT32_MAX)) {
      delete[] data;
      progress.finish();
      std::fprintf(stderr, "kivo-pack: cannot read %s\n", name.c_str());
      return 1;
    }
    const std::string md5 = assets::md5Hex(data, size);
    const std::string stored = assets::storedPath(name, md5);
    config::FileItem* item = list.add_files();
    item->set_url(name);
    item->set_md5(md5);
    item->set_size(static_cast<int>(size));
    // True when the older tree already has this stored path. The path is computed from name and
    // md5, and such a file is listed again but not written.
    bool served = update && oldPaths.count(stored);
    if (update) {
      auto w = oldWhere.find(name);
      // A file already served keeps the location the old list gave for its name, or FS_PACKAGE if
      // that name was not listed; a new or changed one is marked FS_UPDATE.
      item->set_where(served ? (w != oldWhere.end() ? w->second : config::FS_PACKAGE) : config::FS_UPDATE);
    } else {
      item->set_where(config::FS_PACKAGE);
    }
    if (!served) {
      if (!writeFile(fs::path(opt.out) / stored, data, size)) {
        delete[] data;
        progress.finish();
        std::fprintf(stderr, "kivo-pack: cannot write %s/%s\n", opt.out.c_str(), stored.c_str());
        return 1;
      }
      ++written;
    }
    delete[] data;
    progress.step(i + 1, name);
  }
  progress.finish();

  std::string bytes;
  list.SerializeToString(&bytes);
  // Written last, so a run that fails on a file above returns without putting a new manifest in
  // place. It lists the full source tree even for an update, including files that were not copied.
  if (!writeFile(fs::path(opt.out) / kManifest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) {
    std::fprintf(stderr, "kivo-pack: cannot write %s/%s\n", opt.out.c_str(), kManifest);
    return 1;
  }
  std::printf("kivo-pack: %zu files listed, %zu written to %s (version %d)\n", names.size(), written,
              opt.out.c_str(), list.version());
  return 0;
}
