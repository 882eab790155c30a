/*
 * Gives each test a new font atlas whose files come from a package loaded through the real assets
 * manager. SetUp points the file utilities at the test's own directories, packs the font, loads
 * the manifest and only then creates the atlas, shared through g_pTLFontTex. addFile just collects
 * entries in memory; writeManifest turns the whole collection into files and a manifest.
 */
#pragma once
// A headless GL view, a package of our own (manifest, the test font as "fonts/Lolita.ttf",
// whatever files a test adds) and a writable directory per test, with the log captured.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../engine/gl/GLTestSupport.h"
#include "UI/text/TLFontTex.h"
#include "assets/AssetsManager.h"
#include "assets/ContentHash.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/gl/TextureCache.h"

namespace texttest {

inline std::vector<std::string>& LogLines() {
  static std::vector<std::string> lines;
  return lines;
}
inline void CaptureLog(const char* line) { LogLines().push_back(line); }
inline int LogCount(const std::string& part) {
  int n = 0;
  // The comparison adds 0 or 1, so a line holding the text twice counts once.
  for (const auto& l : LogLines()) n += l.find(part) != std::string::npos;
  return n;
}

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class TextTest : public kivotest::GLTest {
 protected:
  void SetUp() override {
    kivotest::GLTest::SetUp();
    // Suite and test name keep tests apart, as in
    // text_tests/LoginTest/ListOrderWithAmpersandAndNewline.
    root_ = std::filesystem::path(KIVO_BINARY_DIR) / "text_tests" /
            testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() /
            testing::UnitTest::GetInstance()->current_test_info()->name();
    // Clears what an earlier run left. Only pkg_ is created again below, so rw_ does not exist
    // yet.
    std::filesystem::remove_all(root_);
    pkg_ = root_ / "pkg";
    rw_ = root_ / "rw";
    std::filesystem::create_directories(pkg_);
    engine::FileUtils::getInstance()->setPackageRoot(pkg_.string());
    engine::FileUtils::getInstance()->setSearchPaths({});
    engine::FileUtils::getInstance()->setWritablePath(rw_.string());
    addFile("fonts/Lolita.ttf", ReadFile(KIVO_TEST_FONT));
    writeManifest();
    LogLines().clear();
    engine::setLogHook(&CaptureLog);
    // Statics outlive a test, and some tests change the size (to 23 or 260), so it is set again
    // each time.
    TLFontTex::ms_fFontOriginSize = 22.0f;
    TLFontTex::ms_strFontName = "fonts/Lolita.ttf";
    font_ = new TLFontTex();
    g_pTLFontTex = font_;
  }
  void TearDown() override {
    engine::Director::getInstance()->reset();  // labels of the test go before their atlas
    // Releases deferred to the pool happen here, while font_ still exists.
    engine::AutoreleasePool::current()->drain();
    delete font_;
    g_pTLFontTex = nullptr;
    engine::setLogHook(nullptr);
    engine::TextureCache::purgeSharedTextureCache();
    kivotest::GLTest::TearDown();
  }

  // Adds a packaged file under its logical name (call writeManifest afterwards).
  void addFile(const std::string& name, const std::string& content) {
    entries_.push_back({name, content});
  }
  // Starts from an empty list and writes every entry again, so a test can add files and call it
  // repeatedly.
  void writeManifest() {
    config::FileList list;
    list.set_version(1);
    list.set_version_name("v1");
    for (const auto& e : entries_) {
      const std::string md5 = assets::md5Hex(reinterpret_cast<const unsigned char*>(e.second.data()), e.second.size());
      config::FileItem* item = list.add_files();
      item->set_url(e.first);
      item->set_md5(md5);
      item->set_size(int(e.second.size()));
      item->set_where(config::FS_PACKAGE);
      const auto path = pkg_ / assets::storedPath(e.first, md5);
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary | std::ios::trunc) << e.second;
    }
    // The temporary stream closes at the end of the statement, so the manifest is fully written
    // before Load runs.
    std::ofstream(pkg_ / "filelist", std::ios::binary | std::ios::trunc) << list.SerializeAsString();
    ASSERT_TRUE(AssetsManager::sharedAssetsManager()->Load());
  }

  std::filesystem::path root_, pkg_, rw_;
  std::vector<std::pair<std::string, std::string>> entries_;
  TLFontTex* font_ = nullptr;
};

}  // namespace texttest
