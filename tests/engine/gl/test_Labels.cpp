// Text labels: the TrueType label's texture and tint, and the bitmap-font label's parsing,
// layout, alignment and wrapping, drawn headless.
#include <fstream>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "engine/FileUtils.h"
#include "engine/gl/GLStateCache.h"
#include "engine/gl/Image.h"
#include "engine/gl/LabelBMFont.h"
#include "engine/gl/LabelTTF.h"
#include "engine/gl/Texture2D.h"
#include "engine/gl/TextureCache.h"

using namespace engine;
using kivotest::GLTest;
using kivotest::RGBA;

namespace {

// A bitmap font: a 16 x 8 page with "A" (4 x 8, red) at x 0 and "B" (4 x 8, green) at x 4.
const char* kFnt =
    "info face=\"Test\" size=8 bold=0 italic=0 charset=\"\" unicode=1\n"
    "common lineHeight=10 base=8 scaleW=16 scaleH=8 pages=1 packed=0\n"
    "page id=0 file=\"testfont_0.png\"\n"
    "chars count=3\n"
    "char id=65 x=0 y=0 width=4 height=8 xoffset=0 yoffset=1 xadvance=5 page=0 chnl=15\n"
    "char id=66 x=4 y=0 width=4 height=8 xoffset=0 yoffset=1 xadvance=5 page=0 chnl=15\n"
    "char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=3 page=0 chnl=15\n"
    "kerning first=65 second=65 amount=-1\n";

class LabelTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    // Tests run in parallel processes: each writes its own files.
    dir = std::string(KIVO_BINARY_DIR) + "/label_fonts/" +
          testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    std::system(("mkdir -p " + dir).c_str());
    std::vector<unsigned char> px(16 * 8 * 4, 0);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        unsigned char* p = &px[(y * 16 + x) * 4];
        p[x < 4 ? 0 : 1] = 255;
        p[3] = 255;
      }
    ASSERT_TRUE(Image::writePNG(dir + "testfont_0.png", px.data(), 16, 8));
    std::ofstream(dir + "testfont.fnt") << kFnt;
    BMFontConfig::purgeCache();
  }
  void TearDown() override {
    GLTest::TearDown();
    TextureCache::purgeSharedTextureCache();
  }
  // Left edge of the first red column on a row, or -1.
  int firstRed(int y) {
    for (int x = 0; x < kivotest::kFrameW; ++x)
      if (pixel(x, y).r > 200 && pixel(x, y).g < 50) return x;
    return -1;
  }
  std::string dir;
};

}  // namespace

TEST_F(LabelTest, TrueTypeLabelShowsTintedTextOfItsSize) {
  LabelTTF* label = LabelTTF::create("HH", KIVO_TEST_FONT, 30);
  ASSERT_NE(nullptr, label);
  EXPECT_EQ(2, label->getNodeType());
  ASSERT_NE(nullptr, label->getTexture());
  const Size size = label->getContentSize();
  EXPECT_EQ(float(label->getTexture()->getPixelsWide()), size.width);
  EXPECT_GT(size.height, 30.0f);
  label->setColor(Color3B(255, 0, 0));
  label->setPosition(80, 60);
  scene->addChild(label);
  frame();
  int lit = 0;
  for (int x = int(80 - size.width / 2); x < int(80 + size.width / 2); ++x) {
    RGBA p = pixel(x, 60);
    if (p.r > 200) ++lit;
    EXPECT_LE(p.g, 2);
    EXPECT_LE(p.b, 2);
  }
  EXPECT_GT(lit, 4);  // the strokes of both H
  EXPECT_EQ(RGBA({0, 0, 0, 255}), pixel(int(80 + size.width / 2) + 2, 60));

  // A box fixes the size; an empty string draws nothing.
  label->setDimensions(Size(100, 50));
  EXPECT_EQ(Size(100, 50), label->getContentSize());
  label->setString("");
  EXPECT_EQ(nullptr, label->getTexture());
  frame();
  EXPECT_EQ(RGBA({0, 0, 0, 255}), pixel(80, 60));
}

TEST_F(LabelTest, BitmapFontLabelLaysOutAlignsAndWraps) {
  LabelBMFont* label = LabelBMFont::create("AB", dir + "testfont.fnt");
  ASSERT_NE(nullptr, label);
  EXPECT_EQ(2u, label->getGlyphCount());
  EXPECT_EQ(Size(10, 10), label->getContentSize());  // 5 + 5 advance, one line
  label->setString("AB AB");
  EXPECT_EQ(4u, label->getGlyphCount());  // the space has no picture
  label->setWidth(12);
  EXPECT_EQ(Size(12, 20), label->getContentSize());  // wrapped at the space
  label->setString("AAAAAAAA");
  EXPECT_EQ(Size(12, 40), label->getContentSize());  // a long word breaks inside

  struct Case {
    LabelBMFont::Alignment align;
    int firstRedX;  // on screen, label at x 20 scaled 2, box 30 wide
  } cases[] = {{LabelBMFont::kAlignmentLeft, 20},
               {LabelBMFont::kAlignmentCenter, 20 + (30 - 10)},
               {LabelBMFont::kAlignmentRight, 20 + 2 * (30 - 10)}};
  for (const Case& c : cases) {
    scene->removeAllChildrenWithCleanup(true);
    LabelBMFont* l = LabelBMFont::create("AB", dir + "testfont.fnt", 30, c.align);
    ASSERT_NE(nullptr, l);
    l->setAnchorPoint(Point(0, 0));
    l->setPosition(20, 20);
    l->setScale(2);
    scene->addChild(l);
    frame();
    SCOPED_TRACE(c.align);
    EXPECT_EQ(c.firstRedX, firstRed(30));
    EXPECT_EQ(1u, GLStateCache::getInstance()->getLastFrameDrawCalls());  // one page, one call
  }
  // Colour and opacity reach the glyphs.
  LabelBMFont* tinted = LabelBMFont::create("B", dir + "testfont.fnt");
  tinted->setColor(Color3B(0, 128, 0));
  tinted->setScale(4);
  tinted->setPosition(100, 80);
  scene->addChild(tinted);
  frame();
  EXPECT_TRUE(kivotest::near(RGBA{0, 128, 0, 255}, pixel(100, 80))) << pixel(100, 80);
}

TEST_F(LabelTest, BrokenFontFilesAreRejected) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"no common line", "char id=65 x=0 y=0 width=4 height=8\n"},
      {"no chars", "common lineHeight=10 base=8 pages=1\npage id=0 file=\"x.png\"\n"},
      {"binary", std::string("\0\x01\x02garbage=\"unterminated", 24)},
  };
  for (const Case& c : cases) {
    std::ofstream(dir + "broken.fnt", std::ios::binary) << c.text;
    BMFontConfig::purgeCache();
    EXPECT_EQ(nullptr, LabelBMFont::create("A", dir + "broken.fnt")) << c.name;
  }
  EXPECT_EQ(nullptr, LabelBMFont::create("A", dir + "missing.fnt"));

  // Out-of-range values are clamped, unknown pages and characters are skipped.
  std::ofstream(dir + "odd.fnt") << "common lineHeight=99999999 base=8 pages=999999\n"
                                    "page id=5000 file=\"nowhere.png\"\n"
                                    "page id=0 file=\"testfont_0.png\"\n"
                                    "char id=65 x=-5 y=0 width=999999999 height=8 page=0\n"
                                    "char id=66 x=4 y=0 width=4 height=8 page=40\n"
                                    "char id=67 x=4 y=0 width=4 height=8 page=-3\n";
  LabelBMFont* odd = LabelBMFont::create("ABCD\xff", dir + "odd.fnt");
  ASSERT_NE(nullptr, odd);
  EXPECT_EQ(1u, odd->getGlyphCount());
  scene->addChild(odd);
  frame();
}
