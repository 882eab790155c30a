// kivo-player --clip: a symbol of the test package centred on the design screen, looping,
// written to screenshots headless; an unknown symbol fails the run.
#include <sys/wait.h>

#include <cstdlib>

#include "tests/anim/movieclip/MovieClipFixture.h"

namespace mctest {
namespace {

class ClipPreviewTest : public MovieClipTest {
 protected:
  int runPlayer(const std::string& args, std::string* out) {
    const fs::path log = packageDir() / "player.log";
    const std::string cmd = std::string(KIVO_PLAYER) + " --headless --package " + packageDir().string() +
                            " --writable " + (packageDir() / "player-rw").string() + " " + args + " >" +
                            log.string() + " 2>&1";
    const int rc = std::system(cmd.c_str());
    *out = readAll(log);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
};

TEST_F(ClipPreviewTest, ShowsTheClipCentredAndLooping) {
  const fs::path shot0 = packageDir() / "frame0.png", shot1 = packageDir() / "frame1.png",
                 shotLoop = packageDir() / "loop.png";
  std::string out;
  // 10 frames a second at the default 1/60 s a frame: frame 1 of the clip from player frame
  // 7, and after the 3 frames of the clip it starts again.
  ASSERT_EQ(runPlayer("--size 640x960 --clip pixels --frames 40 --screenshot " + shot0.string() + "@1 --screenshot " +
                          shot1.string() + "@8 --screenshot " + shotLoop.string() + "@38",
                      &out),
            0)
      << out;
  EXPECT_NE(out.find("clip pixels: 3 frames at 10 per second"), std::string::npos) << out;
  // The 160 x 120 box is centred: the clip's origin at (240, 420) of the design screen,
  // which is the screenshot's pixels here. Rows of the image count from the top.
  auto at = [](const engine::Image& img, int x, int y) { return kivotest::toRGBA(img.pixelAt(x, img.getHeight() - 1 - y)); };
  engine::Image f0, f1, loop;
  ASSERT_TRUE(f0.initWithImageFile(shot0.string()));
  ASSERT_TRUE(f1.initWithImageFile(shot1.string()));
  ASSERT_TRUE(loop.initWithImageFile(shotLoop.string()));
  const kivotest::RGBA red{255, 0, 0, 255}, green{0, 255, 0, 255}, grey{48, 48, 48, 255};
  EXPECT_TRUE(kivotest::near(at(f0, 255, 435), red)) << at(f0, 255, 435);
  EXPECT_TRUE(kivotest::near(at(f0, 280, 450), green)) << at(f0, 280, 450);
  EXPECT_TRUE(kivotest::near(at(f0, 100, 100), grey)) << at(f0, 100, 100);
  EXPECT_TRUE(kivotest::near(at(f1, 280, 450), red)) << at(f1, 280, 450);
  EXPECT_TRUE(kivotest::near(at(f1, 320, 450), green)) << at(f1, 320, 450);
  EXPECT_TRUE(kivotest::near(at(loop, 280, 450), green)) << at(loop, 280, 450);
}

TEST_F(ClipPreviewTest, AnUnknownSymbolFailsAndTheHelpNamesTheOption) {
  std::string out;
  EXPECT_EQ(runPlayer("--clip nobody --frames 5", &out), 1);
  EXPECT_NE(out.find("no symbol \"nobody\""), std::string::npos) << out;
  EXPECT_EQ(runPlayer("--clip", &out), 2);
  EXPECT_EQ(runPlayer("--help", &out), 0);
  EXPECT_NE(out.find("--clip NAME"), std::string::npos);
}

}  // namespace
}  // namespace mctest
