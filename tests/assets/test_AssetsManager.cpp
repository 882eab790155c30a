// The asset manager over real directories: which manifest wins, stored paths, the read
// order, and the checks that keep downloads and manifest entries inside the store.
#include "AssetsFixture.h"

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace assets_test {
namespace {

// Thirty-two lowercase hex digits, the length of an MD5. No test here stores content for it, so
// entries that carry it serve name and path checks, not reads.
const std::string kHash = "0123456789abcdef0123456789abcdef";

// Builds a list from raw hash text, so a test can use hashes that no content would give. Version,
// name, size and place are fixed because these tests vary only the url and the md5.
config::FileList listWithHashes(const std::vector<std::pair<std::string, std::string>>& urlAndMd5) {
  config::FileList list;
  list.set_version(1);
  list.set_version_name("1");
  for (const auto& [url, md5] : urlAndMd5) {
    config::FileItem* item = list.add_files();
    item->set_url(url);
    item->set_md5(md5);
    item->set_size(1);
    item->set_where(config::FS_PACKAGE);
  }
  return list;
}

// The entries share one hash, so differences between results come from the names alone. The first
// two digits become a directory, the other thirty the file name, and everything from the last dot
// of the whole name is appended. For "dir.v2/file" that dot is in the directory part, so
// ".v2/file" is appended and the path gains a level; "x.tar.gz" keeps just ".gz".
TEST_F(AssetsTest, RealPathSplitsTheHashAndKeepsTheNamesExtension) {
  writeBytes(m_pkg / "filelist",
             listWithHashes({{"a/b.png", kHash}, {"noext", kHash}, {"dir.v2/file", kHash}, {"x.tar.gz", kHash}})
                 .SerializeAsString());
  ASSERT_TRUE(am()->Load());
  const std::pair<const char*, const char*> cases[] = {
      {"a/b.png", "01/23456789abcdef0123456789abcdef.png"},
      {"noext", "01/23456789abcdef0123456789abcdef"},
      {"dir.v2/file", "01/23456789abcdef0123456789abcdef.v2/file"},
      {"x.tar.gz", "01/23456789abcdef0123456789abcdef.gz"},
      {"missing.png", ""},
  };
  for (const auto& [name, real] : cases) EXPECT_EQ(am()->getRealPath(name), real) << name;
  // A null name gives the same empty result as an unknown one.
  EXPECT_EQ(am()->getRealPath(nullptr), "");
}

// A downloaded list counts only if the package version recorded in it equals the installed one,
// which is 7 here. With 6, or with none recorded, the packaged list is used, and without a
// packaged list the load fails.
TEST_F(AssetsTest, DownloadedManifestIsUsedOnlyForTheInstalledPackageVersion) {
  const int same = 7, other = 6;
  struct Case {
    const char* what;
    bool packaged;
    bool downloaded;
    // Null leaves the package version out of the downloaded list.
    const int* pkgVersion;
    bool loads;
    // Expected even when the load fails: a stale download with no package still reports its own
    // version, 20.
    int version;
  } cases[] = {
      {"download made for this package", true, true, &same, true, 20},
      {"download made for another package", true, true, &other, true, 10},
      {"download without package version", true, true, nullptr, true, 10},
      {"only the package", true, false, nullptr, true, 10},
      {"matching download without package", false, true, &same, true, 20},
      {"stale download without package", false, true, &other, false, 20},
      {"neither", false, false, nullptr, false, 0},
  };
  for (const Case& c : cases) {
    // Both directories are emptied for each case, since a list left by the previous one would
    // change which manifest is chosen.
    std::filesystem::remove_all(m_pkg);
    std::filesystem::remove_all(m_rw);
    std::filesystem::create_directories(m_rw);
    if (c.packaged) package(10, {{"p.lua", "packaged"}});
    if (c.downloaded) download(20, {{"d.lua", "downloaded"}}, c.pkgVersion);
    EXPECT_EQ(am()->Load(), c.loads) << c.what;
    EXPECT_EQ(am()->getVersion(), c.version) << c.what;
    EXPECT_EQ(am()->fileExists("p.lua"), c.loads && c.version == 10) << c.what;
    // The load result is part of the condition because the stale download reports version 20 while
    // its names must stay unknown.
    EXPECT_EQ(am()->fileExists("d.lua"), c.loads && c.version == 20) << c.what;
  }
}

TEST_F(AssetsTest, UnusableManifestLeavesAnEmptyTable) {
  package(10, {{"p.lua", "packaged"}});
  // This good load puts p.lua in the table, so the failing loads below can show that they clear
  // earlier entries and not just that they add none.
  ASSERT_TRUE(am()->Load());
  config::FileList missingSize = listOf(5, {{"a.lua", "x"}}, nullptr);
  // Size is a required field. The list must then be written with the partial serializer, which
  // skips the check for required fields.
  missingSize.mutable_files(0)->clear_size();
  // Dropping three bytes later leaves the last entry with a declared length that runs past the end
  // of the data.
  const std::string complete = listOf(5, {{"a.lua", "x"}, {"b.lua", "y"}}, nullptr).SerializeAsString();
  const std::pair<const char*, std::string> cases[] = {
      {"required field missing", missingSize.SerializePartialAsString()},
      {"cut off inside an entry", complete.substr(0, complete.size() - 3)},
      {"not a manifest", std::string("\xff\xff\xff\xff", 4)},
  };
  for (const auto& [what, bytes] : cases) {
    writeBytes(m_pkg / "filelist", bytes);
    EXPECT_FALSE(am()->Load()) << what;
    EXPECT_FALSE(am()->fileExists("p.lua")) << what;
    EXPECT_FALSE(am()->fileExists("a.lua")) << what;
    EXPECT_EQ(content("a.lua"), "<none>") << what;
  }
  // A download that does not parse is set aside for the package; one that parses but lacks
  // required fields is not.
  package(10, {{"p.lua", "packaged"}});
  // Matches the installed package version, so this download would be chosen if it parsed.
  int v = 7;
  config::FileList downloaded = listOf(20, {{"d.lua", "downloaded"}, {"e.lua", "more"}}, &v);
  // Written with the package version first, as any writer may: a cut then leaves it parsed.
  config::FileList head = downloaded, tail;
  // Protobuf merges messages that are written one after another. The head holds all but the files
  // and the tail holds just the files, so their concatenation parses as the full list, with the
  // version fields at the front.
  head.clear_files();
  *tail.mutable_files() = downloaded.files();
  const std::string whole = head.SerializePartialAsString() + tail.SerializePartialAsString();
  const std::string cut = whole.substr(0, whole.size() - 3);  // inside the last entry
  // Confirms the premise: the cut bytes fail even the partial parse, which ignores missing
  // required fields. The fallback to version 10 below is therefore due to the parse failure.
  ASSERT_FALSE(config::FileList().ParsePartialFromString(cut));
  writeBytes(m_rw / "filelist", cut);
  EXPECT_TRUE(am()->Load());
  EXPECT_EQ(am()->getVersion(), 10);
  EXPECT_TRUE(am()->fileExists("p.lua"));
  // Now the bytes parse and the package version matches, so the download is chosen. The missing
  // md5 then fails the load without a return to the package, and version 20 stays visible.
  downloaded.mutable_files(0)->clear_md5();
  writeBytes(m_rw / "filelist", downloaded.SerializePartialAsString());
  EXPECT_FALSE(am()->Load());
  EXPECT_EQ(am()->getVersion(), 20);
  // Otherwise the download would still be chosen over the packaged list written next.
  std::filesystem::remove(m_rw / "filelist");

  // The version of what was parsed stays visible.
  writeBytes(m_pkg / "filelist", missingSize.SerializePartialAsString());
  EXPECT_FALSE(am()->Load());
  EXPECT_EQ(am()->getVersion(), 5);
  EXPECT_EQ(am()->getVersionName(), "v5");
}

// Failed lookups of several kinds run first, then the reverse lookup from stored path to name must
// still work. A stored path that belongs to no entry comes back unchanged.
TEST_F(AssetsTest, LookupsNeverAddNames) {
  package(1, {{"a/b.png", "png"}});
  ASSERT_TRUE(am()->Load());
  const std::string real = am()->getRealPath("a/b.png");
  EXPECT_EQ(am()->getRealPath("ghost.png"), "");
  EXPECT_EQ(content("ghost.png"), "<none>");
  EXPECT_FALSE(am()->isLuaFileExist("ghost"));
  EXPECT_FALSE(am()->fileExists("ghost.png"));
  EXPECT_EQ(am()->getAssetUrl(real), "a/b.png");
  EXPECT_EQ(getAssetUrl(real), "a/b.png");
  EXPECT_EQ(am()->getAssetUrl("99/nothing.png"), "99/nothing.png");
  EXPECT_FALSE(am()->fileExists(nullptr));
}

// The two contents have different hashes and so different stored paths. The name must end up
// pointing to the second.
TEST_F(AssetsTest, LaterEntryForTheSameNameWins) {
  std::vector<Entry> entries = {{"a.lua", "first"}, {"a.lua", "second"}};
  package(1, entries);
  ASSERT_TRUE(am()->Load());
  EXPECT_EQ(content("a.lua"), "second");
}

TEST_F(AssetsTest, ReadsPreferAnIntactDownloadThenThePackage) {
  package(1, {{"same.lua", "kept"}, {"new.lua", "v1"}, {"gone.lua", "pkg only"}});
  int v = 7;
  download(2, {{"same.lua", "kept"}, {"new.lua", "v2"}, {"gone.lua", "pkg only"}}, &v);
  // The downloaded list still names gone.lua with the same hash, so its stored path is also that
  // of the packaged copy, which serves the read.
  std::filesystem::remove(m_rw / assets::storedPath("gone.lua", md5Of("pkg only")));
  // Same name and hash in both places: the writable copy is read first.
  writeBytes(m_rw / assets::storedPath("same.lua", md5Of("kept")), "kept");
  ASSERT_TRUE(am()->Load());
  EXPECT_EQ(am()->getVersion(), 2);
  EXPECT_EQ(content("new.lua"), "v2");
  EXPECT_EQ(content("gone.lua"), "pkg only");
  EXPECT_EQ(content("same.lua"), "kept");
  // This check takes a stored path, not an asset name, and accepts a file present in either place:
  // new.lua is only in the writable directory, gone.lua only in the package.
  EXPECT_TRUE(am()->checkAssetFile(am()->getRealPath("new.lua").c_str()));
  EXPECT_TRUE(am()->checkAssetFile(am()->getRealPath("gone.lua").c_str()));
  EXPECT_FALSE(am()->checkAssetFile("00/none"));

  // Starts at a nonzero value so that the 0 below proves a failed load writes the size.
  unsigned long size = 99;
  const std::string real = am()->getRealPath("new.lua");
  unsigned char* data = am()->loadPackageFile(real.c_str(), "rb", &size);
  EXPECT_EQ(data, nullptr);  // v2 exists only as a download
  EXPECT_EQ(size, 0u);
  data = am()->loadAssetFile(real.c_str(), "rb", &size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "v2");
  // The loaded buffer belongs to the caller and is released with the array form of delete.
  delete[] data;
}

// Reads compare the content with the hash in the list. A mismatch in the writable copy leads to
// the packaged file under the same stored path, if there is one, and otherwise to no data.
TEST_F(AssetsTest, DownloadThatDoesNotMatchItsHashIsNotUsed) {
  package(1, {{"boot.lua", "print('packaged')"}});
  int v = 7;
  download(2, {{"boot.lua", "print('packaged')"}, {"extra.lua", "print('new')"}}, &v);
  // Written after download(), so the wrong bytes replace the good copy under a path that still
  // carries the expected hash.
  writeBytes(m_rw / assets::storedPath("boot.lua", md5Of("print('packaged')")), "os.execute('evil')");
  writeBytes(m_rw / assets::storedPath("extra.lua", md5Of("print('new')")), "print('ne");
  ASSERT_TRUE(am()->Load());
  EXPECT_EQ(content("boot.lua"), "print('packaged')");
  EXPECT_EQ(content("extra.lua"), "<none>");  // cut-off download and no packaged copy
  EXPECT_TRUE(logged("boot.lua"));
  EXPECT_TRUE(logged("extra.lua"));
  // A refused asset gives a null buffer and size 0, so callers must test the buffer before using
  // it.
  AssetData bad("extra.lua", "rb");
  EXPECT_EQ(bad.getBuffer(), nullptr);
  EXPECT_EQ(bad.getSize(), 0u);
  AssetData good("boot.lua", "rb");
  ASSERT_NE(good.getBuffer(), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(good.getBuffer()), good.getSize()), "print('packaged')");
}

// Stored paths are built from the md5 text, so an entry is taken only if that text is exactly 32
// hex digits. The bad ones here have a path, 31 digits, 33 digits, a final "g" and nothing. Each
// is dropped and logged by name while the load succeeds and the other entries stay usable.
TEST_F(AssetsTest, EntriesThatWouldLeaveTheStoreAreIgnored) {
  const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
  writeBytes(m_pkg / "filelist", listWithHashes({
                                                    {"ok.lua", kHash},
                                                    {"upper.lua", upper},
                                                    {"up.lua", "../../../../../../../etc/passwd"},
                                                    {"short.lua", kHash.substr(1)},
                                                    {"long.lua", kHash + "0"},
                                                    {"nothex.lua", "0123456789abcdef0123456789abcdeg"},
                                                    {"empty.lua", ""},
                                                    {"x./../../../../etc/passwd", kHash},
                                                })
                                     .SerializeAsString());
  ASSERT_TRUE(am()->Load());
  EXPECT_TRUE(am()->fileExists("ok.lua"));
  // Upper case digits are accepted and kept as written, so the stored file's name must use the
  // same case.
  EXPECT_EQ(am()->getRealPath("upper.lua"), "01/23456789ABCDEF0123456789ABCDEF.lua");
  // Dots in directories cannot climb either: the extension starts at the last dot.
  EXPECT_EQ(am()->getRealPath("x./../../../../etc/passwd"), "01/23456789abcdef0123456789abcdef./etc/passwd");
  for (const char* name : {"up.lua", "short.lua", "long.lua", "nothex.lua", "empty.lua"}) {
    EXPECT_FALSE(am()->fileExists(name)) << name;
    EXPECT_EQ(am()->getRealPath(name), "") << name;
    EXPECT_TRUE(logged(name)) << name;
  }
}

// An entry with ".lh" added to the name is preferred over the plain one. The result is the full
// path for an intact writable copy and the relative stored path otherwise.
TEST_F(AssetsTest, TexturePathPrefersTheLhVariantAndAnIntactDownload) {
  package(1, {{"t.png", "plain"}, {"t.png.lh", "variant"}, {"u.png", "u"}});
  ASSERT_TRUE(am()->Load());
  EXPECT_EQ(getTexturePath("t.png"), am()->getRealPath("t.png.lh"));
  EXPECT_EQ(getTexturePath("u.png"), am()->getRealPath("u.png"));
  EXPECT_EQ(getTexturePath("none.png"), "");

  const std::string real = am()->getRealPath("u.png");
  writeBytes(m_rw / real, "u");
  EXPECT_EQ(getTexturePath("u.png"), (m_rw / real).string());
  // Same path, other bytes: the earlier acceptance must not carry over, so the result returns to
  // the packaged path.
  writeBytes(m_rw / real, "tampered");
  EXPECT_EQ(getTexturePath("u.png"), real);
}

// A slash is added unless the path is empty or already ends in a slash or backslash. In module
// names dots become slashes before ".lua" is added, but a name that starts with a slash keeps its
// dots.
TEST_F(AssetsTest, LuaPathAndModuleNames) {
  const std::pair<const char*, const char*> paths[] = {
      {"scripts", "scripts/"}, {"scripts/", "scripts/"}, {"win\\", "win\\"}, {"", ""}};
  for (const auto& [in, out] : paths) {
    am()->setLuaPath(in);
    EXPECT_EQ(am()->getLuaPath(), out) << in;
  }
  am()->setLuaPath(nullptr);
  EXPECT_EQ(am()->getLuaPath(), "");

  const std::pair<const char*, const char*> modules[] = {
      {"ui.login.main", "ui/login/main.lua"}, {"/sdcard/dev/x.y", "/sdcard/dev/x.y.lua"}, {"main", "main.lua"}};
  for (const auto& [module, path] : modules) EXPECT_EQ(am()->getLuaFilePath(module), path) << module;

  package(1, {{"ui/login/main.lua", "a"}, {"dev/raw.name", "b"}});
  ASSERT_TRUE(am()->Load());
  // A module is found with or without the Lua path in front, and also under its literal name:
  // "raw.name" with path "dev" matches dev/raw.name, which has no ".lua". Directories such as
  // "ui.login" and partial names such as "raw" do not match.
  struct Case {
    const char* luaPath;
    const char* module;
    bool exists;
  } cases[] = {
      {"", "ui.login.main", true},      {"", "ui/login/main", true},  {"", "ui.login", false},
      {"dev", "raw.name", true},        {"", "raw.name", false},      {"dev", "ui.login.main", true},
      {"other", "ui.login.main", true}, {"dev", "raw", false},
  };
  for (const Case& c : cases) {
    am()->setLuaPath(c.luaPath);
    EXPECT_EQ(am()->isLuaFileExist(c.module), c.exists) << c.luaPath << " " << c.module;
  }
  EXPECT_FALSE(am()->isLuaFileExist(nullptr));
}

// The packing tool's output is what the manager reads: a full package, then an update set
// placed in the writable directory as the update scripts would.
TEST_F(AssetsTest, PackedTreeAndUpdateSetReadBack) {
  const std::filesystem::path src = m_root / "src";
  // The explicit length 9 keeps the two zero bytes, at which a plain string literal would end. The
  // empty file must read back as empty content, not as missing.
  const std::vector<Entry> v1 = {{"main.lua", "print('v1')"},
                                 {"ui/icon.png", std::string("\x89PNG\0\0bin", 9)},
                                 {"config/empty.ini", ""},
                                 {"README", "no extension"}};
  for (const Entry& e : v1) writeBytes(src / e.url, e.content);
  // Returns the tool's exit code, or -1 if the command did not exit normally.
  auto pack = [&](const std::string& args) {
    std::string cmd = std::string(KIVO_PACK) + " " + args + " > /dev/null";
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  writeBytes(src / "filelist", "a stray manifest");  // the name is the manifest's
  {
    // Piped output: the summary line, no progress bar.
    std::string cmd = std::string(KIVO_PACK) + " " + src.string() + " " + m_pkg.string() +
                      " --version 3 --version-name 1.0.3 --pkg-version 7 --platform android 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ASSERT_EQ(::pclose(p), 0);
    EXPECT_EQ(out.find('\r'), std::string::npos) << out;
    // The source holds five files, but the stray filelist is not counted.
    EXPECT_NE(out.find("4 files listed"), std::string::npos) << out;
  }
  EXPECT_FALSE(am()->Load() && am()->fileExists("filelist"));
  ASSERT_TRUE(am()->Load());
  EXPECT_EQ(am()->getVersion(), 3);
  EXPECT_EQ(am()->getVersionName(), "1.0.3");
  EXPECT_TRUE(am()->getFileList().has_pkg_version());
  EXPECT_EQ(am()->getFileList().platform(), "android");
  for (const Entry& e : v1) EXPECT_EQ(content(e.url.c_str()), e.content) << e.url;

  // One changed file and one added file; the other three keep the hashes of the older list.
  writeBytes(src / "main.lua", "print('v2')");
  writeBytes(src / "ui/new.png", "new");
  ASSERT_EQ(pack(src.string() + " " + m_rw.string() + " --update-from " + m_pkg.string()), 0);
  // Only changed content is served; unchanged files stay in the package.
  EXPECT_FALSE(std::filesystem::exists(m_rw / assets::storedPath("README", md5Of("no extension"))));
  ASSERT_TRUE(am()->Load());
  // No version was passed, so the update takes the older list's 3 plus one. The package version 7
  // is inherited too, which is what lets the manager choose this list.
  EXPECT_EQ(am()->getVersion(), 4);
  EXPECT_EQ(am()->getFileList().pkg_version(), 7);
  EXPECT_EQ(am()->getFileList().platform(), "android");  // inherited from the older list
  EXPECT_EQ(content("main.lua"), "print('v2')");
  EXPECT_EQ(content("ui/new.png"), "new");
  EXPECT_EQ(content("README"), "no extension");
  // The place recorded for each entry tells changed content, served by the update, from content
  // that ships in the package.
  EXPECT_EQ(am()->getFileItem("main.lua")->where(), config::FS_UPDATE);
  EXPECT_EQ(am()->getFileItem("README")->where(), config::FS_PACKAGE);

  // After the application itself is upgraded the packaged list takes over again.
  g_packageVersion = 8;
  // The update's list still says 7, so it is set aside though its files remain on disk. The
  // packaged list points main.lua to the v1 hash again and does not know ui/new.png.
  ASSERT_TRUE(am()->Load());
  EXPECT_EQ(content("main.lua"), "print('v1')");
  EXPECT_FALSE(am()->fileExists("ui/new.png"));

  // A missing output directory, a version that is not a number and an older package that does not
  // exist must each end in a nonzero exit code.
  EXPECT_NE(pack(src.string()), 0);
  EXPECT_NE(pack(src.string() + " " + m_rw.string() + " --version x"), 0);
  EXPECT_NE(pack(src.string() + " " + m_rw.string() + " --update-from " + (m_root / "none").string()), 0);
}

// On a terminal the packer draws a bar that ends full, and the summary starts a line of its own.
TEST_F(AssetsTest, PackerDrawsAProgressBarOnATerminal) {
  const std::filesystem::path src = m_root / "src";
  for (const char* name : {"a.lua", "b/c.png", "d.txt"}) writeBytes(src / name, name);
  int master = -1;
  // The child gets a pseudo-terminal as its standard streams, so the packer sees a terminal where
  // the previous test gave it a pipe.
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // If the exec fails, the child must leave at once with 127 and not go on running tests as a
    // second copy of this process; the status check below then fails.
    const std::string s = src.string(), out = (m_root / "out").string();
    ::execl(KIVO_PACK, KIVO_PACK, s.c_str(), out.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string screen;
  char buf[512];
  // The output is drained before waiting for the child, because a packer blocked on a full
  // terminal buffer would not exit. The 20 second limit applies to each silence, not to the whole
  // run.
  for (;;) {
    pollfd p = {master, POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0) break;
    ssize_t n = ::read(master, buf, sizeof buf);  // EIO once the packer has gone
    if (n <= 0) break;
    screen.append(buf, static_cast<size_t>(n));
  }
  ::close(master);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
  // Each redraw starts with a carriage return. The bar is 30 characters wide, so the finished one
  // is 30 "#" followed by 3/3.
  const size_t full = screen.find("\r[" + std::string(30, '#') + "] 3/3");
  ASSERT_NE(full, std::string::npos) << screen;
  // An earlier count must appear as well, which shows that the bar advanced and was not drawn just
  // once at the end.
  EXPECT_NE(screen.find("] 1/3"), std::string::npos) << screen;
  const size_t summary = screen.find("kivo-pack: 3 files listed");
  ASSERT_NE(summary, std::string::npos) << screen;
  EXPECT_GT(summary, full);
  // The terminal turns the newline into "\r\n", so these two characters must stand directly before
  // the summary.
  EXPECT_EQ(screen.substr(summary - 2, 2), "\r\n") << screen;
}

}  // namespace
}  // namespace assets_test
