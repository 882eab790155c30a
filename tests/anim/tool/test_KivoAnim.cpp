// kivo-anim run as a program: what it writes is what the loader's decoder reads, text format
// survives a round trip, mistakes in the text are reported with their place, and atlases keep
// every picture whole, apart and in the orientation the engine draws.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "anim/loader/MCLoader.h"

namespace {

namespace fs = std::filesystem;

// Runs the kivo-anim program as a child process and judges it by its exit code, its messages and
// the files it leaves. Binary output is read back through the loader's decodeAnimBytes, and
// atlases are compared pixel by pixel with the pictures that went in. Inputs and outputs live in a
// temporary directory that the fixture creates for each test and removes afterwards.
struct ToolRun {
  int status;
  std::string output;  // stdout and stderr
};

// The command goes through the shell, which splits args at spaces, so paths passed in must not
// contain any. Error output is merged into the same string, in which tests look for messages.
ToolRun run(const std::string& args) {
  const std::string command = std::string(KIVO_ANIM) + " " + args + " 2>&1";
  ToolRun r{-1, ""};
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int raw = pclose(p);
  // A tool ended by a signal reports -1, which no real exit code can equal, since those run from 0
  // to 255.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

// A file that cannot be opened reads as an empty string.
std::string readAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
void writeAll(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

struct Pixels {
  int w = 0, h = 0;
  std::vector<uint32_t> rgba;  // 0xRRGGBBAA, top row first
  // Rows follow one another, so in a picture 8 wide the point (3, 2) is entry 2 * 8 + 3 = 19.
  // Nothing checks the range; callers keep x and y inside the picture.
  uint32_t at(int x, int y) const { return rgba[size_t(y) * w + x]; }
};

// Returns void because ASSERT_TRUE needs it. A failed write marks the test as failed but leaves
// only this helper.
void savePng(const fs::path& path, const Pixels& px) {
  std::vector<uint8_t> bytes;
  // Shifting takes the bytes out in R, G, B, A order whatever the machine's byte order: 0x01020304
  // becomes 1, 2, 3, 4.
  for (uint32_t v : px.rgba)
    for (int s : {24, 16, 8, 0}) bytes.push_back(uint8_t(v >> s));
  png_image image;
  // libpng's simplified interface expects the structure cleared, with the version set, before its
  // first use.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(px.w);
  image.height = png_uint_32(px.h);
  image.format = PNG_FORMAT_RGBA;
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr)) << path;
}

// A file whose header cannot be read gives an empty picture of width 0, which the atlas test
// checks for before it looks at pixels.
Pixels loadPng(const fs::path& path) {
  Pixels px;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return px;
  // Has to be set before the buffer is sized, since PNG_IMAGE_SIZE depends on the format.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
  png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr);
  px.w = int(image.width);
  px.h = int(image.height);
  for (size_t i = 0; i + 3 < bytes.size(); i += 4)
    px.rgba.push_back(uint32_t(bytes[i]) << 24 | uint32_t(bytes[i + 1]) << 16 | uint32_t(bytes[i + 2]) << 8 | bytes[i + 3]);
  return px;
}

// Every pixel different, so a picture placed turned or mirrored the wrong way shows.
Pixels distinct(int w, int h, int seed) {
  // The seed goes into red, x into green and y into blue: distinct(8, 4, 1) has 0x010302ff at (3,
  // 2). The values stay distinct as long as seed, x and y are each below 256.
  Pixels px{w, h, {}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px.rgba.push_back(uint32_t(seed) << 24 | uint32_t(x) << 16 | uint32_t(y) << 8 | 0xff);
  return px;
}

class KivoAnimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time out of each other's
    // files.
    dir = fs::temp_directory_path() / ("kivo-anim-tool-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process id may have left behind.
    fs::remove_all(dir);
    fs::create_directories(dir / "pictures");
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  fs::path dir;
};

TEST_F(KivoAnimTest, CompiledFileDecodesInTheLoaderAndSurvivesARoundTrip) {
  const std::string source = std::string(KIVO_SOURCE_DIR) + "/tests/anim/tool/data/walk.txt";
  ASSERT_EQ(run("compile anim " + source + " " + path("walk.anim")).status, 0);
  const std::string bytes = readAll(dir / "walk.anim");
  kivo::Anim anim;
  ASSERT_TRUE(decodeAnimBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &anim));
  ASSERT_EQ(anim.symbols_size(), 1);
  const kivo::Symbol& walk = anim.symbols(0);
  EXPECT_EQ(walk.framerate(), 24);
  EXPECT_FLOAT_EQ(walk.pausetime(), 0.5f);
  const kivo::Element& leg = walk.layers(0).keyframes(0).elements(0);
  EXPECT_EQ(leg.type(), kivo::Element::ND_BITMAP);
  EXPECT_FLOAT_EQ(leg.rotation(), -12.5f);
  EXPECT_EQ(leg.color().g(), 128);
  EXPECT_EQ(walk.layers(0).keyframes(0).script(), "print('step')");
  EXPECT_EQ(walk.layers(0).keyframes(1).elements(0).alpha(), 0);
  EXPECT_EQ(walk.anis(0).keyframes(1).position().x(), 100);

  const ToolRun dumped = run("dump anim " + path("walk.anim"));
  ASSERT_EQ(dumped.status, 0) << dumped.output;
  // The dump was caught together with the error output, so a stray message would land in this text
  // and upset the second compile.
  writeAll(dir / "walk2.txt", dumped.output);
  ASSERT_EQ(run("compile anim " + path("walk2.txt") + " " + path("walk2.anim")).status, 0);
  // Comparing bytes and not single fields also covers every field that the checks above do not
  // name.
  EXPECT_EQ(readAll(dir / "walk2.anim"), bytes);
}

TEST_F(KivoAnimTest, MistakesAreReportedWithTheirPlace) {
  struct Case {
    const char* what;
    const char* type;
    const char* text;
    const char* flags;
    const char* expected;
  } cases[] = {
      {"unknown field", "frames", "frames { name: \"a\"\n colour: 3 }\n", "", "in.txt:2:"},
      {"bad enum name", "anim", "symbols { layers { keyframes { elements { type: ND_SOUND } } } }", "", "ND_SOUND"},
      {"wrong message type", "index", "frames { name: \"a\" }", "", "frames"},
      {"missing required, strict", "index", "anims { symbols: \"x\" }", "--strict", "name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeAll(dir / "in.txt", c.text);
    const ToolRun r = run(std::string("compile ") + c.flags + " " + c.type + " " + path("in.txt") + " " + path("out.bin"));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
    // All cases share this output name, so a file written by any of them fails the check.
    EXPECT_FALSE(fs::exists(dir / "out.bin"));
  }
  // Without --strict a missing required field is left at its default, as the loader reads it.
  writeAll(dir / "in.txt", "anims { symbols: \"x\" }");
  // The same text as in the strict case above, now accepted.
  EXPECT_EQ(run("compile index " + path("in.txt") + " " + path("out.bin")).status, 0);
  // Exit code 2 marks a type name the tool does not accept, while pictures that do not fit an
  // atlas give 1.
  EXPECT_EQ(run("compile sprites " + path("in.txt") + " " + path("out.bin")).status, 2);
  writeAll(dir / "junk.bin", std::string("\xff\xff\xff", 3));
  EXPECT_NE(run("dump anim " + path("junk.bin")).status, 0);
}

// The decoder's result is not passed on; callers judge the list by its contents.
kivo::FrameList readFrames(const fs::path& p) {
  const std::string bytes = readAll(p);
  kivo::FrameList list;
  decodeAnimBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &list);
  return list;
}

// The pointer leads into the list, so it is good only while that list is alive and unchanged; look
// the frame up again after reading a new list. Gives nullptr when no frame has the name.
const kivo::Frame* frameNamed(const kivo::FrameList& list, const std::string& name) {
  for (const kivo::Frame& f : list.frames())
    if (f.name() == name) return &f;
  return nullptr;
}

TEST_F(KivoAnimTest, AtlasKeepsPicturesWholeApartAndTurnedClockwise) {
  // One picture is wider than high, one higher than wide and one square, so that turning applies
  // to just one of them. Different seeds keep their pixels apart as well.
  const std::vector<std::pair<std::string, Pixels>> pictures = {
      {"wide", distinct(8, 4, 1)}, {"tall", distinct(3, 12, 2)}, {"square", distinct(5, 5, 3)}};
  for (const auto& [name, px] : pictures) savePng(dir / "pictures" / (name + ".png"), px);
  for (bool rotate : {false, true}) {
    SCOPED_TRACE(rotate ? "rotate" : "upright");
    const ToolRun r = run(std::string("atlas ") + (rotate ? "--rotate " : "") + "--padding 1 --texture ui/atlas.png " +
                      path("pictures") + " " + path("atlas.png") + " " + path("atlas.frames"));
    ASSERT_EQ(r.status, 0) << r.output;
    const kivo::FrameList list = readFrames(dir / "atlas.frames");
    ASSERT_EQ(list.filenames_size(), 1);
    EXPECT_EQ(list.filenames(0), "ui/atlas.png");
    const Pixels atlas = loadPng(dir / "atlas.png");
    ASSERT_GT(atlas.w, 0);
    // Holds for each atlas pixel the index of the picture that claimed it, or -1 while it is free.
    std::vector<std::vector<int>> owner(atlas.h, std::vector<int>(atlas.w, -1));
    for (size_t i = 0; i < pictures.size(); ++i) {
      const auto& [name, src] = pictures[i];
      const kivo::Frame* f = frameNamed(list, name);
      ASSERT_NE(f, nullptr) << name;
      EXPECT_EQ(f->filename(), 0);
      EXPECT_EQ(f->w(), src.w) << "frames keep their displayed size";
      EXPECT_EQ(f->h(), src.h);
      // Only the picture higher than wide is turned; the square one gains nothing and stays
      // upright.
      EXPECT_EQ(f->rotated(), rotate && name == "tall");
      // The frame stores the displayed size, so the area on the atlas swaps the sides when turned:
      // the 3 x 12 picture takes up 12 x 3.
      const int regionW = f->rotated() ? f->h() : f->w(), regionH = f->rotated() ? f->w() : f->h();
      // The padding of 1 also applies at the atlas's own edges, here on the left and top, below on
      // the right and bottom.
      ASSERT_GE(f->x(), 1);
      ASSERT_GE(f->y(), 1);
      ASSERT_LE(f->x() + regionW + 1, atlas.w);
      ASSERT_LE(f->y() + regionH + 1, atlas.h);
      // Padding: no two regions grown by one pixel on the right and bottom overlap.
      for (int y = f->y(); y <= f->y() + regionH && y < atlas.h; ++y)
        for (int x = f->x(); x <= f->x() + regionW && x < atlas.w; ++x) {
          ASSERT_EQ(owner[y][x], -1) << name << " overlaps at " << x << "," << y;
          owner[y][x] = int(i);
        }
      // Here u and v walk the region on the atlas, not the picture. For the turned 3 x 12 picture,
      // region point (0, 0) must hold source (0, 11), the bottom left, and region point (11, 0)
      // source (0, 0), the top left.
      for (int v = 0; v < regionH; ++v)
        for (int u = 0; u < regionW; ++u) {
          // Turned clockwise: the picture's top row is the region's right-hand column, its
          // left column the region's top row.
          const uint32_t want = f->rotated() ? src.at(v, src.h - 1 - u) : src.at(u, v);
          ASSERT_EQ(atlas.at(f->x() + u, f->y() + v), want) << name << " at " << u << "," << v;
        }
    }
  }
}

TEST_F(KivoAnimTest, PicturesThatDoNotFitAreAClearError) {
  // The height of 6 would fit into 16, but the width of 20 does not.
  savePng(dir / "pictures" / "big.png", distinct(20, 6, 1));
  ToolRun r = run("atlas --max-size 16 " + path("pictures") + " " + path("a.png") + " " + path("a.frames"));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("big.png (20 x 6)"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(dir / "a.png"));

  fs::remove(dir / "pictures" / "big.png");
  // By area the five would fit, 5 * 49 = 245 of 256 pixels, but a side of 16 holds only two
  // pictures of 7, so four is the most.
  for (int i = 0; i < 5; ++i) savePng(dir / "pictures" / ("p" + std::to_string(i) + ".png"), distinct(7, 7, i));
  r = run("atlas --padding 0 --max-size 16 " + path("pictures") + " " + path("a.png") + " " + path("a.frames"));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("5 pictures"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("16 x 16"), std::string::npos) << r.output;
  // Four of them do fit exactly.
  fs::remove(dir / "pictures" / "p4.png");
  // With padding, two in a row need 1 + 7 + 1 + 7 + 1 = 17 pixels, one too many; without it they
  // need 14.
  EXPECT_EQ(run("atlas --padding 1 --max-size 16 " + path("pictures") + " " + path("a.png") + " " + path("a.frames")).status, 1);
  EXPECT_EQ(run("atlas --padding 0 --max-size 16 " + path("pictures") + " " + path("a.png") + " " + path("a.frames")).status, 0);

  fs::remove_all(dir / "pictures");
  fs::create_directories(dir / "pictures");
  writeAll(dir / "pictures" / "broken.png", "not a png");
  r = run("atlas " + path("pictures") + " " + path("a2.png") + " " + path("a2.frames"));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("broken.png"), std::string::npos) << r.output;
}

TEST_F(KivoAnimTest, AppendedAtlasesShareOneFrameList) {
  fs::create_directories(dir / "hud");
  fs::create_directories(dir / "items");
  savePng(dir / "hud" / "life.png", distinct(4, 4, 1));
  savePng(dir / "hud" / "mana.png", distinct(4, 4, 2));
  savePng(dir / "items" / "sword.png", distinct(6, 2, 3));
  // Each folder gets its own atlas picture, while all calls add to the same all.frames.
  auto pack = [&](const std::string& folder, const std::string& texture) {
    return run("atlas --append --texture " + texture + " " + path(folder) + " " + path(folder + ".png") + " " +
               path("all.frames"));
  };
  ASSERT_EQ(pack("hud", "atlas/hud.png").status, 0);
  ASSERT_EQ(pack("items", "atlas/items.png").status, 0);
  kivo::FrameList list = readFrames(dir / "all.frames");
  ASSERT_EQ(list.filenames_size(), 2);
  EXPECT_EQ(list.filenames(1), "atlas/items.png");
  ASSERT_NE(frameNamed(list, "sword"), nullptr);
  // A frame names its atlas by index into the list's file names, so the order of packing shows:
  // hud is 0, items is 1.
  EXPECT_EQ(frameNamed(list, "sword")->filename(), 1);
  EXPECT_EQ(frameNamed(list, "life")->filename(), 0);

  // Packing an atlas again replaces its frames and keeps the others.
  fs::remove(dir / "hud" / "mana.png");
  // The repeated texture name tells the tool which frames to replace. Life comes back, mana is
  // gone and sword stays, which leaves two frames and both indices as they were.
  ASSERT_EQ(pack("hud", "atlas/hud.png").status, 0);
  list = readFrames(dir / "all.frames");
  EXPECT_EQ(list.filenames_size(), 2);
  EXPECT_EQ(list.frames_size(), 2);
  EXPECT_EQ(frameNamed(list, "mana"), nullptr);
  EXPECT_EQ(frameNamed(list, "sword")->filename(), 1);

  // A frame name on two atlases is worth a warning.
  savePng(dir / "items" / "life.png", distinct(2, 2, 4));
  const ToolRun r = pack("items", "atlas/items.png");
  // The duplicate is only warned about; packing still succeeds.
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("warning: frame life is also on atlas/hud.png"), std::string::npos) << r.output;
}

TEST_F(KivoAnimTest, TextFrameListCompilesToTheBinaryOne) {
  savePng(dir / "pictures" / "dot.png", distinct(2, 2, 9));
  ASSERT_EQ(run("atlas --text " + path("pictures") + " " + path("t.png") + " " + path("t.txt")).status, 0);
  ASSERT_EQ(run("atlas " + path("pictures") + " " + path("b.png") + " " + path("b.frames")).status, 0);
  ASSERT_EQ(run("compile frames " + path("t.txt") + " " + path("t.frames")).status, 0);
  kivo::FrameList fromText = readFrames(dir / "t.frames");
  kivo::FrameList binary = readFrames(dir / "b.frames");
  ASSERT_EQ(fromText.frames_size(), 1);
  // Without --texture the list takes the name of the atlas picture itself.
  EXPECT_EQ(fromText.filenames(0), "t.png");
  EXPECT_EQ(binary.filenames(0), "b.png");
  // The two runs wrote differently named atlases, so the names are dropped before the rest is
  // compared byte for byte.
  fromText.clear_filenames();
  binary.clear_filenames();
  EXPECT_EQ(fromText.SerializeAsString(), binary.SerializeAsString());
}

}  // namespace
