/*
 * Turns file names into full paths and reads whole files into memory. Search paths are held twice,
 * as given and resolved, and a change to the list or to the package root resolves them all again.
 * getFileData sends its name through fullPathForFilename and passes the result to readWholeFile,
 * which checks the file once it is open. A failed lookup is reported by returning the name
 * unchanged, and isFileExist relies on that.
 */
#include "engine/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <unistd.h>

namespace engine {

namespace {
// An empty string stays empty, since adding a slash would turn it into the file system root.
std::string withSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}
bool isRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
void makeDirs(const std::string& dir) {
  std::string partial;
  for (size_t i = 0; i < dir.size(); ++i) {
    partial += dir[i];
    // Creates one level at each slash and at the end: "/a/b/" gives "/a/", then "/a/b/". The
    // result of mkdir is ignored, so levels that already exist are no obstacle; callers are not
    // told of other failures.
    if ((dir[i] == '/' && i > 0) || i + 1 == dir.size()) ::mkdir(partial.c_str(), 0755);
  }
}
}  // namespace

FileUtils::FileUtils() {
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd)) m_strPackageRoot = withSlash(cwd);
}

FileUtils* FileUtils::getInstance() {
  static FileUtils* instance = new FileUtils();
  return instance;
}

void FileUtils::setPackageRoot(const std::string& dir) {
  std::string root = dir;
  // A relative root is tied to the working directory of this moment, so a later chdir does not
  // move it. If getcwd fails, it stays relative.
  if (!isAbsolutePath(root)) {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) root = withSlash(cwd) + root;
  }
  m_strPackageRoot = withSlash(root);
  rebuildSearchPaths();
}

void FileUtils::rebuildSearchPaths() {
  m_vecSearchPaths.clear();
  // With the root "/app/", "res" resolves to "/app/res/", while "/data" becomes "/data/" and
  // ignores the root.
  for (const auto& path : m_vecSearchPathSpecs)
    m_vecSearchPaths.push_back(withSlash(isAbsolutePath(path) ? path : m_strPackageRoot + path));
}

void FileUtils::addSearchPath(const std::string& path) {
  m_vecSearchPathSpecs.push_back(path);
  rebuildSearchPaths();
}

void FileUtils::setSearchPaths(const std::vector<std::string>& paths) {
  m_vecSearchPathSpecs = paths;
  rebuildSearchPaths();
}

std::string FileUtils::fullPathForFilename(const std::string& name) const {
  if (name.empty()) return name;
  // An absolute name is returned without checking that the file exists.
  if (isAbsolutePath(name)) return name;
  for (const auto& dir : m_vecSearchPaths) {
    std::string candidate = dir + name;
    if (isRegularFile(candidate)) return candidate;
  }
  std::string candidate = m_strPackageRoot + name;
  if (isRegularFile(candidate)) return candidate;
  return name;
}

unsigned char* readWholeFile(const std::string& path, unsigned long* size) {
  if (size) *size = 0;
  // Non-blocking open: a FIFO or device named here must not hang the caller; only regular
  // files are read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st;
  // Checked on the open descriptor, not the path, so type and size belong to the very file that is
  // read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<unsigned long>(st.st_size) > FileUtils::kMaxFileSize) {
    ::close(fd);
    return nullptr;
  }
  unsigned long len = static_cast<unsigned long>(st.st_size);
  // An empty file still gets a buffer, which lets a null result mean failure.
  unsigned char* buf = new (std::nothrow) unsigned char[len ? len : 1];
  if (!buf) {
    ::close(fd);
    return nullptr;
  }
  unsigned long got = 0;
  while (got < len) {
    // read may deliver fewer bytes than asked for, so each pass continues at got; an interrupted
    // call is simply repeated.
    ssize_t n = ::read(fd, buf + got, len - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<unsigned long>(n);
  }
  ::close(fd);
  if (got != len) {  // the file shrank while being read
    delete[] buf;
    return nullptr;
  }
  if (size) *size = len;
  return buf;
}

unsigned char* FileUtils::getFileData(const char* name, const char* mode, unsigned long* size) const {
  if (size) *size = 0;
  if (!name || !*name) return nullptr;
  (void)mode;  // every read is binary here; "r" and "rb" give the same bytes
  return readWholeFile(fullPathForFilename(name), size);
}

bool FileUtils::isFileExist(const std::string& name) const {
  if (name.empty()) return false;
  if (isAbsolutePath(name)) return isRegularFile(name);
  std::string full = fullPathForFilename(name);
  // A miss comes back as the name itself. Without the first test, a file of that name in the
  // working directory would count as found.
  return full != name && isRegularFile(full);
}

void FileUtils::setWritablePath(const std::string& dir) {
  // Made absolute once, against the working directory: paths that scripts build from it are
  // then never taken for package-relative names and prefixed a second time.
  std::string path = dir;
  if (!path.empty() && !isAbsolutePath(path)) {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) path = withSlash(cwd) + path;
  }
  // An empty path stays empty, which makes getWritablePath use its temporary directory; makeDirs
  // then does nothing.
  m_strWritablePath = path.empty() ? path : withSlash(path);
  makeDirs(m_strWritablePath);
}

std::string FileUtils::getWritablePath() const {
  if (m_strWritablePath.empty()) {
    // An empty TMPDIR counts as unset. The variable is read and the directory created on each call
    // until a writable path is set.
    const char* home = std::getenv("TMPDIR");
    std::string def = withSlash(home && *home ? home : "/tmp") + "kivo-writable/";
    makeDirs(def);
    return def;
  }
  return m_strWritablePath;
}

}  // namespace engine
