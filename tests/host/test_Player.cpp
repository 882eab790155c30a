// The player program, run as a child process: options, exit status, headless screenshots of
// the built-in scene and timed input.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/gl/Image.h"
#include "host/BuiltinScene.h"

namespace {

std::string outDir() {
  static std::string d = [] {
    // Tests run in parallel processes: each writes its own files.
    std::string p = std::string(KIVO_BINARY_DIR) + "/player_test/" +
                    testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    std::system(("mkdir -p " + p).c_str());
    return p;
  }();
  return d;
}

// Runs the player with args; returns its exit status and fills out with stdout and stderr.
int runPlayer(const std::string& args, std::string* out = nullptr) {
  const std::string log = outDir() + "run.log";
  const int rc = std::system((std::string(KIVO_PLAYER) + " " + args + " >" + log + " 2>&1").c_str());
  if (out) {
    std::ifstream f(log);
    out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// The colour at a design point of a 320 x 480 screenshot (half scale, rows from the top).
uint32_t at(const engine::Image& img, float x, float y) {
  return img.pixelAt(int(x / 2), img.getHeight() - 1 - int(y / 2));
}
uint32_t rgb(const unsigned char c[3]) { return (uint32_t(c[0]) << 24) | (uint32_t(c[1]) << 16) | (uint32_t(c[2]) << 8) | 255; }

}  // namespace

TEST(Player, HelpDocumentsEveryOptionAndBadArgumentsFail) {
  std::string out;
  EXPECT_EQ(0, runPlayer("--help", &out));
  for (const char* opt : {"--headless", "--package", "--writable", "--size", "--frames", "--seconds", "--dt",
                          "--screenshot", "--input", "--lua-prefix", "--jvm", "--recreate-context-at", "touch down", "key back",
                          "text"})
    EXPECT_NE(std::string::npos, out.find(opt)) << opt;
  for (const char* bad : {"--headless", "--headless --package builtin --size 0x10", "--package builtin --frames -3",
                          "--package builtin --bogus", "--package builtin --screenshot a.png@0",
                          "--package builtin --dt 0", "--package builtin --input /nonexistent/in.txt",
                          "--package builtin --recreate-context-at 0"})
    EXPECT_EQ(2, runPlayer(bad)) << bad;
}

TEST(Player, HeadlessRunWritesScreenshotsOfTheBuiltinScene) {
  using L = host::BuiltinLayout;
  const std::string last = outDir() + "last.png", first = outDir() + "first.png";
  std::remove(last.c_str());
  std::remove(first.c_str());
  ASSERT_EQ(0, runPlayer("--headless --package builtin --size 320x480 --frames 5 --screenshot " + last +
                         " --screenshot " + first + "@1"));
  for (const std::string& path : {first, last}) {
    SCOPED_TRACE(path);
    engine::Image img;
    ASSERT_TRUE(img.initWithImageFile(path));
    ASSERT_EQ(320, img.getWidth());
    ASSERT_EQ(480, img.getHeight());
    const float bandX = L::kBand[0] + L::kBand[2] / 2, bandY = L::kBand[1] + L::kBand[3] / 2;
    const float clipX = L::kClip[0] + L::kClip[2] / 2, clipY = L::kClip[1] + L::kClip[3] / 2;
    EXPECT_EQ(rgb(L::kBackground), at(img, 6, 6));
    EXPECT_EQ(rgb(L::kBandColor), at(img, bandX, bandY));
    EXPECT_EQ(rgb(L::kClipColor), at(img, clipX, clipY));
    // The green layer covers the whole screen but shows only inside the scissor box.
    EXPECT_EQ(rgb(L::kBackground), at(img, clipX, L::kClip[1] + L::kClip[3] + 8));
    EXPECT_EQ(rgb(L::kBackground), at(img, L::kClip[0] - 8, clipY));
    EXPECT_EQ(rgb(L::kBackground), at(img, clipX, L::kClip[1] - 8));
    // Sprites and text drew something that is neither background nor black.
    int other = 0;
    for (int x = 0; x < 320; x += 2) {
      uint32_t p = img.pixelAt(x, 480 - 1 - 220);  // through the sprites in the middle
      if (p != rgb(L::kBackground) && (p >> 8) != 0) ++other;
    }
    EXPECT_GT(other, 20);
  }
}

TEST(Player, ARecreatedContextDrawsTheSameFrames) {
  const std::string plain = outDir() + "plain.png", lost = outDir() + "lost.png";
  std::remove(plain.c_str());
  std::remove(lost.c_str());
  ASSERT_EQ(0, runPlayer("--headless --package builtin --size 160x240 --frames 4 --screenshot " + plain + "@3"));
  std::string out;
  ASSERT_EQ(0, runPlayer("--headless --package builtin --size 160x240 --frames 4 --recreate-context-at 2"
                         " --recreate-context-at 3 --screenshot " + lost + "@3", &out));
  EXPECT_NE(std::string::npos, out.find("GL context recreated (2)")) << out;
  engine::Image a, b;
  ASSERT_TRUE(a.initWithImageFile(plain));
  ASSERT_TRUE(b.initWithImageFile(lost));
  ASSERT_EQ(a.getDataLen(), b.getDataLen());
  EXPECT_TRUE(std::equal(a.getData(), a.getData() + a.getDataLen(), b.getData()));
}

TEST(Player, InputFileAndSecondsRunToTheEnd) {
  const std::string input = outDir() + "input.txt";
  std::ofstream(input) << "# replay\n1 touch down 10 10\n2 touch move 20 20\n3 touch up 20 20\n"
                          "3 key back\n3 key menu\n4 text \"abc\"\n4 delete\n5 pause\n7 resume\n";
  const std::string shot = outDir() + "seconds.png";
  std::remove(shot.c_str());
  EXPECT_EQ(0, runPlayer("--headless --package builtin --size 64x96 --seconds 0.2 --dt 0.02 --input " + input +
                         " --screenshot " + shot));
  engine::Image img;
  EXPECT_TRUE(img.initWithImageFile(shot));
  EXPECT_EQ(64, img.getWidth());
  std::string out;
  EXPECT_EQ(0, runPlayer("--headless --package builtin --size 64x96 --frames 2 --screenshot " + shot + "@9", &out));
  EXPECT_NE(std::string::npos, out.find("never ran"));
}

TEST(Player, ScreenshotNamesMayHoldAnAtSign) {
  struct Case {
    const char* arg;   // after the output directory
    const char* file;  // written
  } cases[] = {{"shot@home.png", "shot@home.png"}, {"at@2x.png@1", "at@2x.png"}};
  for (const Case& c : cases) {
    const std::string file = outDir() + c.file;
    std::remove(file.c_str());
    EXPECT_EQ(0, runPlayer("--headless --package builtin --size 32x48 --frames 1 --screenshot " + outDir() + c.arg))
        << c.arg;
    engine::Image img;
    EXPECT_TRUE(img.initWithImageFile(file)) << c.arg;
  }
}

TEST(Player, WindowModeDrawsTheSceneAndTakesItsInputFile) {
  // SDL's offscreen video driver stands in for a display.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  const std::string input = outDir() + "input.txt";
  std::ofstream(input) << "1 touch down 10 10\n2 touch up 10 10\n2 key back\n2 text \"a\"\n";
  const std::string shot = outDir() + "window.png";
  std::remove(shot.c_str());
  std::string out;
  const int rc = runPlayer("--package builtin --size 320x480 --frames 3 --input " + input + " --screenshot " + shot,
                           &out);
  if (rc == 1 && out.find("no window") != std::string::npos) GTEST_SKIP() << out;
  ASSERT_EQ(0, rc) << out;
  engine::Image img;
  ASSERT_TRUE(img.initWithImageFile(shot));
  ASSERT_EQ(320, img.getWidth());
  EXPECT_EQ(rgb(host::BuiltinLayout::kBandColor),
            at(img, host::BuiltinLayout::kBand[0] + host::BuiltinLayout::kBand[2] / 2,
               host::BuiltinLayout::kBand[1] + host::BuiltinLayout::kBand[3] / 2));
}
