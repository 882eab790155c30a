// File lookup and whole-file reads over a temporary package tree.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/FileUtils.h"

using namespace engine;

namespace {

// Builds a small package tree in a new temporary directory for each test. Copies of the same file
// name hold different text naming their place, so the content read tells which copy the lookup
// chose. FileUtils is one shared instance, so its package root and search paths are saved first
// and put back afterwards.
class Files : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/kivo-files-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = std::string(tmpl) + "/";
    fu = FileUtils::getInstance();
    savedRoot = fu->getPackageRoot();
    savedPaths = fu->getSearchPaths();
    fu->setSearchPaths({});
    fu->setPackageRoot(root + "pkg");
    write("pkg/a.txt", "root a");
    write("pkg/only-root.txt", "root only");
    write("pkg/patch/a.txt", "patch a");
    write("pkg/hd/a.txt", "hd a");
    // The length is given because the content has a zero byte in it; built from the literal alone,
    // the string would end after "b".
    write("pkg/hd/b.bin", std::string("b\0c\xff", 4));
    write("pkg/empty.txt", "");
    write("other/a.txt", "other a");
    ::mkdir((root + "pkg/dir.txt").c_str(), 0755);
  }
  void TearDown() override {
    fu->setSearchPaths({});
    fu->setPackageRoot(savedRoot);
    // Added back in the saved order, since the order decides which path wins.
    for (const std::string& p : savedPaths) fu->addSearchPath(p);
    std::string cmd = "rm -rf '" + root + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void write(const std::string& rel, const std::string& content) {
    std::string path = root + rel;
    // Creates each parent in turn: for "pkg/patch/a.txt" first pkg, then pkg/patch. A directory
    // that already exists makes mkdir fail, which is harmless here. The scan starts after the
    // root, which is already there.
    for (size_t i = root.size(); i < path.size(); ++i)
      if (path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
    // The stream is a temporary, so the file is written out and closed by the end of this
    // statement and can be read straight away.
    std::ofstream(path, std::ios::binary) << content;
  }
  std::string read(const std::string& name, bool* ok = nullptr) {
    // Starts at a value other than 0, so the check below proves that a failed read sets the size
    // itself.
    unsigned long size = 99;
    unsigned char* data = fu->getFileData(name.c_str(), "rb", &size);
    if (ok) *ok = data != nullptr;
    // Uses the reported size instead of looking for a terminator, so zero bytes are kept. An empty
    // file and a failure both give "", and only ok tells them apart.
    std::string out = data ? std::string(reinterpret_cast<char*>(data), size) : "";
    if (!data) EXPECT_EQ(size, 0u);
    // The buffer belongs to the caller and is freed as an array; on failure it is null, which
    // delete[] accepts.
    delete[] data;
    return out;
  }
  FileUtils* fu = nullptr;
  std::string root, savedRoot;
  std::vector<std::string> savedPaths;
};

}  // namespace

TEST_F(Files, SearchPathsComeFirstInOrderThenThePackageRoot) {
  fu->addSearchPath("patch");         // below the package root
  fu->addSearchPath(root + "pkg/hd");  // absolute
  EXPECT_EQ(fu->getSearchPaths(), (std::vector<std::string>{root + "pkg/patch/", root + "pkg/hd/"}));
  // a.txt exists in patch, hd and the root, and the path added first wins. b.bin is only in hd, so
  // the search goes on past patch, and only-root.txt is reached after both paths miss.
  struct Case {
    const char* name;
    std::string full;
  } cases[] = {
      {"a.txt", root + "pkg/patch/a.txt"},
      {"b.bin", root + "pkg/hd/b.bin"},
      {"only-root.txt", root + "pkg/only-root.txt"},
      {"missing.txt", "missing.txt"},       // unknown names come back unchanged
      {"dir.txt", "dir.txt"},               // a directory is not a file
      {"/etc/hostname-nope", "/etc/hostname-nope"},  // absolute names are taken as they are
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(fu->fullPathForFilename(c.name), c.full) << c.name;

  // Relative search paths follow the package root when it moves.
  fu->setPackageRoot(root + "other");
  // The relative "patch" now points below other, where no such directory exists, so a.txt falls
  // through to the absolute hd path, which did not move.
  EXPECT_EQ(fu->getSearchPaths()[0], root + "other/patch/");
  EXPECT_EQ(fu->fullPathForFilename("a.txt"), root + "pkg/hd/a.txt");
  fu->setSearchPaths({});
  EXPECT_EQ(fu->fullPathForFilename("a.txt"), root + "other/a.txt");
}

TEST_F(Files, WholeFileReadsGiveExactBytes) {
  fu->addSearchPath("hd");
  bool ok = false;
  // The zero byte and the 0xff byte must both come through, so reading may neither stop early nor
  // convert anything.
  EXPECT_EQ(read("b.bin", &ok), std::string("b\0c\xff", 4));
  EXPECT_TRUE(ok);
  EXPECT_EQ(read("a.txt"), "hd a");
  EXPECT_EQ(read(root + "pkg/a.txt"), "root a");
  EXPECT_EQ(read("empty.txt", &ok), "");
  EXPECT_TRUE(ok);  // an empty file is a buffer of size 0, not a failure
  for (const char* bad : {"missing.txt", "dir.txt", ""}) {
    read(bad, &ok);
    EXPECT_FALSE(ok) << bad;
  }
  unsigned long size = 5;
  EXPECT_EQ(fu->getFileData(nullptr, "rb", &size), nullptr);
  EXPECT_EQ(size, 0u);
  // A FIFO is refused at once instead of blocking the reader.
  std::string fifo = root + "pkg/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading normally waits for a writer, and there is none here, so a plain
  // open would hang the test.
  read(fifo, &ok);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(fu->isFileExist(fifo));
}

TEST_F(Files, ExistenceAndTheWritableDirectory) {
  struct Case {
    std::string name;
    bool exists;
  } cases[] = {
      {"a.txt", true}, {"patch/a.txt", true}, {"missing.txt", false}, {"dir.txt", false},
      {root + "other/a.txt", true}, {root + "other/none", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(fu->isFileExist(c.name), c.exists) << c.name;

  // None of these three directories exists yet, so setting the path has to create the parents too.
  std::string writable = root + "w/deep/er";
  fu->setWritablePath(writable);
  EXPECT_EQ(fu->getWritablePath(), writable + "/");
  struct stat st;
  ASSERT_EQ(::stat(writable.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // A path that already ends in a slash must not get a second one.
  fu->setWritablePath(writable + "/");
  EXPECT_EQ(fu->getWritablePath(), writable + "/");

  // A relative directory is taken against the working directory, once: a file named from it
  // is found where it was written, not under the package root.
  char cwd[4096];
  // The working directory belongs to the whole process, so it is saved here and put back at the
  // end of the test.
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(root.c_str()), 0);
  char here[4096];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);  // the temporary root, links resolved
  fu->setWritablePath("rel/w");
  const std::string rel = fu->getWritablePath();
  // Compared with what getcwd reported and not with root, because the temporary directory may be
  // reached through a link and the two spellings would then differ.
  EXPECT_EQ(rel, std::string(here) + "/rel/w/");
  write("rel/w/saved.txt", "saved");
  EXPECT_EQ(fu->fullPathForFilename(rel + "saved.txt"), rel + "saved.txt");
  EXPECT_EQ(read(rel + "saved.txt"), "saved");
  // The path handed out is absolute, so setting it again must give the same path and not add the
  // working directory a second time.
  fu->setWritablePath(rel);
  EXPECT_EQ(fu->getWritablePath(), rel);
  ASSERT_EQ(::chdir(cwd), 0);
  EXPECT_EQ(fu->getWritablePath(), rel) << "fixed at setting time";
}
