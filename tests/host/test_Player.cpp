// The player program, run as a child process: options, exit status, headless screenshots of
// the built-in scene and timed input.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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
                          "text", "--effect", "--textures"})
    EXPECT_NE(std::string::npos, out.find(opt)) << opt;
  for (const char* bad : {"--headless", "--headless --package builtin --size 0x10", "--package builtin --frames -3",
                          "--package builtin --bogus", "--package builtin --screenshot a.png@0",
                          "--package builtin --dt 0", "--package builtin --input /nonexistent/in.txt",
                          "--package builtin --recreate-context-at 0", "--headless --effect",
                          "--package builtin --textures /tmp"})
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

// An effect file previewed headless: a still red particle 16 px wide at the effect's origin,
// emitted at the start of a pass of 1.05 s; the file says the effect does not loop. Its
// texture is found only through --textures.
TEST(Player, EffectPreviewIsCentredLoopsAndDrawsWhatFxRenderDraws) {
  const std::string dir = outDir();
  std::system(("mkdir -p " + dir + "art").c_str());
  std::vector<unsigned char> png;
  const std::vector<unsigned char> white(4 * 4 * 4, 255);
  ASSERT_TRUE(engine::Image::encodePNG(white.data(), 4, 4, png));
  std::ofstream(dir + "art/dot.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  auto one = [](double v) { return "{\"keys\": [[0, " + std::to_string(v) + "]]}"; };
  std::ofstream(dir + "probe.json")
      << "{\"name\": \"probe\", \"loop\": false, \"generators\": [{\"spaces\": [{\"kind\": \"point\"}],"
         " \"behaviour\": {\"number\": 1, \"duration\": 0.05, \"loop\": false, \"lists\": {\"rate\": "
      << one(1000) << ", \"life\": " << one(10) << ", \"speed\": " << one(0) << ", \"alpha\": " << one(1)
      << ", \"color\": {\"keys\": [[0, 1, 0, 0]]}, \"size\": " << one(0.5) << ", \"scale_x\": " << one(1)
      << ", \"scale_y\": " << one(1) << ", \"tex_scale_u\": " << one(1) << ", \"tex_scale_v\": " << one(1)
      << ", \"rotation\": " << one(0) << ", \"spin\": " << one(0) << ", \"weight\": " << one(0) << "}},"
      << " \"particle_behaviour\": {\"life_span\": 1},"
         " \"render\": {\"texture\": \"fx/dot.png\", \"source_blend\": 770, \"dest_blend\": 771}}]}";
  const std::string effect = dir + "probe.par";
  ASSERT_EQ(0, std::system((std::string(KIVO_FX) + " encode " + dir + "probe.json " + effect + " >/dev/null").c_str()));

  // One step a frame: frame 1 is the first step, 45 is inside the second pass, 150 the fifth.
  std::string out;
  ASSERT_EQ(0, runPlayer("--headless --effect " + effect + " --textures " + dir + "art --size 64x48 --dt 0.0333333333"
                         " --frames 150 --screenshot " + dir + "f1.png@1 --screenshot " + dir + "f45.png@45"
                         " --screenshot " + dir + "f150.png",
                         &out))
      << out;
  const uint32_t red = 0xFF0000FF, background = 0x181820FF;
  for (const char* name : {"f1.png", "f45.png", "f150.png"}) {
    SCOPED_TRACE(name);
    engine::Image img;
    ASSERT_TRUE(img.initWithImageFile(dir + name));
    ASSERT_EQ(64, img.getWidth());
    ASSERT_EQ(48, img.getHeight());
    // The quad covers columns 24 to 39 and rows 16 to 31: centred in the frame.
    for (int x : {24, 32, 39}) EXPECT_EQ(red, img.pixelAt(x, 24)) << x;
    for (int y : {16, 31}) EXPECT_EQ(red, img.pixelAt(32, y)) << y;
    for (int x : {23, 40}) EXPECT_EQ(background, img.pixelAt(x, 24)) << x;
    for (int y : {15, 32}) EXPECT_EQ(background, img.pixelAt(32, y)) << y;
  }

  // kivo-fx render draws the same frame through the same path.
  const std::string rendered = dir + "fx45.png";
  ASSERT_EQ(0, std::system((std::string(KIVO_FX) + " render " + effect + " " + rendered + " --size 64x48 --time 1.5"
                            " --textures " + dir + "art >/dev/null")
                               .c_str()));
  engine::Image a, b;
  ASSERT_TRUE(a.initWithImageFile(dir + "f45.png"));
  ASSERT_TRUE(b.initWithImageFile(rendered));
  ASSERT_EQ(a.getDataLen(), b.getDataLen());
  EXPECT_TRUE(std::equal(a.getData(), a.getData() + a.getDataLen(), b.getData()));

  // Without the texture folder nothing is drawn and the texture is named; no file, no run.
  EXPECT_EQ(0, runPlayer("--headless --effect " + effect + " --size 64x48 --frames 2 --screenshot " + dir + "bare.png",
                         &out));
  EXPECT_NE(std::string::npos, out.find("particles/textures/dot.png not found")) << out;
  engine::Image bare;
  ASSERT_TRUE(bare.initWithImageFile(dir + "bare.png"));
  EXPECT_EQ(background, bare.pixelAt(32, 24));
  EXPECT_EQ(1, runPlayer("--headless --effect " + dir + "missing.par --frames 1", &out));
  EXPECT_NE(std::string::npos, out.find("cannot read")) << out;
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

TEST(Player, AWindowWithoutVsyncStillRunsSixtyFramesASecond) {
  // The offscreen driver's swap returns at once, as on a virtual display: half a second of
  // frames (30) must not be over before about half a second has passed.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  std::string out;
  const auto start = std::chrono::steady_clock::now();
  const int rc = runPlayer("--package builtin --size 64x64 --seconds 0.5", &out);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (rc == 1 && out.find("no window") != std::string::npos) GTEST_SKIP() << out;
  ASSERT_EQ(0, rc) << out;
  EXPECT_GE(took, 0.45) << "30 frames in " << took << " s";
}

