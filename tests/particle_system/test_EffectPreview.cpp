// The preview of an effect file from outside a package: textures found beside it, a change of
// the file shown at once, and kivo-fx render drawing the same frame to a PNG.
#include <cstdlib>

#include "particle/system/EffectPreview.h"
#include "tests/particle_system/PSysFixture.h"

namespace psystest {
namespace {

class EffectPreviewTest : public PSysTest {
 protected:
  void SetUp() override {
    PSysTest::SetUp();
    dir = fs::temp_directory_path() / ("kivo-psys-preview-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "textures");
    std::ofstream(dir / "textures" / "white.png", std::ios::binary) << png(4, 4, [](int, int) { return kWhite; });
    copy("blends.par");
  }
  void TearDown() override {
    PSysTest::TearDown();
    fs::remove_all(dir);
  }
  void copy(const char* fixture) {
    std::ofstream(dir / "effect.par", std::ios::binary) << readAll(fs::path(PSYS_FIXTURES) / fixture);
  }
  fs::path dir;
};

TEST_F(EffectPreviewTest, FindsTexturesBesideTheFileAndReloadsWhenItChanges) {
  std::string error;
  EffectPreview* p = EffectPreview::create((dir / "effect.par").string(), {}, error);
  ASSERT_NE(p, nullptr) << error;
  p->setPosition(engine::Point(80, 60));
  scene->addChild(p);
  EXPECT_TRUE(p->getMissingTextures().empty());
  frame(1.0f / 30);
  EXPECT_TRUE(kivotest::near(pixel(35, 60), RGBA{128, 0, 0, 255})) << pixel(35, 60);
  // The artist saves another effect under the same name: shown within the watch interval.
  copy("spaces.par");
  fs::last_write_time(dir / "effect.par", fs::last_write_time(dir / "effect.par") + std::chrono::seconds(2));
  for (int i = 0; i < 20; ++i) frame(1.0f / 30);
  EXPECT_EQ(p->getGeneration(), 2u);
  EXPECT_EQ(p->getSystem()->getTextureCount(), 2);
  EXPECT_EQ(pixel(35, 60), (RGBA{0, 0, 0, 255}));
  EXPECT_EQ(pixel(70, 65), kRed) << "the local particle of the new effect, over the world-space one";
  // A texture edited on its own shows too.
  std::ofstream(dir / "textures" / "white.png", std::ios::binary) << png(4, 4, [](int, int) { return RGBA{128, 128, 128, 255}; });
  fs::last_write_time(dir / "textures" / "white.png",
                      fs::last_write_time(dir / "textures" / "white.png") + std::chrono::seconds(3));
  for (int i = 0; i < 20; ++i) frame(1.0f / 30);
  EXPECT_EQ(p->getGeneration(), 3u);
  EXPECT_TRUE(kivotest::near(pixel(70, 65), RGBA{128, 0, 0, 255})) << "red through the grey texture: " << pixel(70, 65);
  // A broken save keeps the last good effect.
  std::ofstream(dir / "effect.par", std::ios::binary) << "no effect";
  fs::last_write_time(dir / "effect.par", fs::last_write_time(dir / "effect.par") + std::chrono::seconds(4));
  for (int i = 0; i < 20; ++i) frame(1.0f / 30);
  EXPECT_EQ(p->getGeneration(), 3u);
  EXPECT_TRUE(p->getSystem()->isPlaying());
  EXPECT_TRUE(logged("effect preview:"));
}

TEST_F(EffectPreviewTest, NoEffectFileGivesTheReason) {
  std::string error;
  EXPECT_EQ(EffectPreview::create((dir / "missing.par").string(), {}, error), nullptr);
  EXPECT_NE(error.find("cannot read"), std::string::npos);
}

TEST_F(EffectPreviewTest, FxRenderDrawsTheFrameToAPng) {
  const fs::path out = dir / "frame.png";
  const std::string cmd = std::string(KIVO_FX) + " render '" + (dir / "effect.par").string() + "' '" + out.string() +
                          "' --size 160x120 --time 0.1 > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  engine::Image image;
  ASSERT_TRUE(image.initWithImageFile(out.string()));
  ASSERT_EQ(image.getWidth(), 160);
  // The normally blended particle over the preview's background (24, 24, 32), from the top.
  const RGBA c = kivotest::toRGBA(image.pixelAt(35, 60));
  EXPECT_TRUE(kivotest::near(c, RGBA{140, 12, 16, 255}, 4)) << c;
}

}  // namespace
}  // namespace psystest
