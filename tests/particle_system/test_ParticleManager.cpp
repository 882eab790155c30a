// The manager's caches and the bundle splitter.
#include <sys/stat.h>

#include "engine/gl/Texture2D.h"
#include "particle/ParticleSystemData.h"
#include "particle/util/InputStream.h"
#include "tests/particle_system/PSysFixture.h"

namespace psystest {
namespace {

// The path is changed in place. Everything up to and including the first slash gives way to the
// texture folder, so "fx/smoke/a.png" keeps "smoke/a.png" and "/a.png" loses an empty folder name.
// A path without a slash stays as it is.
TEST_F(PSysTest, TexturePathsAreRewrittenIntoTheTextureFolder) {
  const struct {
    const char* stored;
    const char* rewritten;
  } cases[] = {{"x/y.png", "particles/textures/y.png"},
               {"y.png", "y.png"},
               {"fx/smoke/a.png", "particles/textures/smoke/a.png"},
               {"/a.png", "particles/textures/a.png"},
               {"", ""}};
  for (const auto& c : cases) {
    particle::CONSTANT_Utf8 path(c.stored);
    ParticleRender::RewriteTexturePath(path);
    EXPECT_STREQ(path.Data(), c.rewritten) << c.stored;
  }
}

TEST_F(PSysTest, GetImageCachesWhatLoadsAndRetainsIt) {
  // With the cache emptied first, the count of 1 below stands for this one texture.
  manager()->cleanupCache();
  engine::Texture2D* t = manager()->GetImage("particles/textures/white.png");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(manager()->GetImage("particles/textures/white.png"), t);
  EXPECT_EQ(manager()->getTextureCount(), 1u);
  EXPECT_EQ(manager()->GetImage("particles/textures/missing.png"), nullptr);
  EXPECT_EQ(manager()->GetImage(nullptr), nullptr);
  // Neither the failed load nor the null name left an entry behind.
  EXPECT_EQ(manager()->getTextureCount(), 1u);
  // Read before the cleanup, because the one reference that goes is the cache's own. Reading t
  // afterwards needs another holder to keep the texture alive.
  const unsigned held = t->retainCount();
  manager()->cleanupCache();
  EXPECT_EQ(t->retainCount(), held - 1);
}

TEST_F(PSysTest, MalformedEffectIsReportedAndRunsAsIfMissing) {
  // "truncated": the first half of "timed".
  ParticleSystem* s = manager()->createWithNameLua(scene, 0, 0, "truncated", 0);
  EXPECT_EQ(s->getData(), nullptr);
  EXPECT_EQ(s->getTimeLength(), 2.0f);
  EXPECT_TRUE(logged("is malformed")) << "the stream's diagnostic is logged";
}

TEST_F(PSysTest, SplitWritesEachBundleRecordByteForByteAndSkipsUnsafeNames) {
  manager()->splitParticls();
  const std::string bundle = readAll(fs::path(PSYS_FIXTURES) / "bundle.bin");
  const fs::path out = writableDir() / "particles";
  const std::string alpha = readAll(out / "alpha.par");
  const std::string beta = readAll(out / "beta.par");
  // An empty file would equal an empty substring, so the comparisons below prove something only
  // after these checks.
  ASSERT_FALSE(alpha.empty());
  ASSERT_FALSE(beta.empty());
  // Two bytes of count precede the first record. The last record is measured from the end, so no
  // offset in between is needed.
  EXPECT_EQ(alpha, bundle.substr(2, alpha.size())) << "the first record follows the count";
  EXPECT_EQ(beta, bundle.substr(bundle.size() - beta.size())) << "the last record ends the bundle";
  // The record named "../escape" would land beside the folder: it is not written anywhere.
  EXPECT_FALSE(fs::exists(writableDir() / "escape.par"));
  EXPECT_TRUE(logged("not a file name"));
  // What was written reads back as the effect it came from.
  particle::InputStream in(reinterpret_cast<const unsigned char*>(alpha.data()), int32_t(alpha.size()),
                           particle::ENDIAN_BIG);
  ParticleSystemData data;
  ASSERT_TRUE(data.LoadFromStream(in));
  EXPECT_STREQ(data.m_strName.Data(), "alpha");
  EXPECT_EQ(data.m_fAnchorX, 1.0f);
  // The loader stops exactly where the record ends.
  EXPECT_EQ(in.Available(), 0);
}

// The length is passed separately so that "a\0b" is judged on three bytes, not on the "a" a C
// string would show. Dots are refused as the whole name, not as a prefix.
TEST(EffectFileName, OnlyPlainNamesAreAccepted) {
  const struct {
    const char* name;
    int length;
    bool ok;
  } cases[] = {{"fire", 4, true},       {"fire.v2", 7, true},  {"", 0, false},      {"a/b", 3, false},
               {"..", 2, false},        {".", 1, false},       {"a\\b", 3, false},  {"a\0b", 3, false},
               {"..hidden", 8, true}};
  for (const auto& c : cases) EXPECT_EQ(isSafeEffectFileName(c.name, c.length), c.ok) << c.name;
}

}  // namespace
}  // namespace psystest
