// Labels rendered headless and compared with reference images in data/golden/ within a small
// tolerance (rasteriser and driver versions move single pixels by a few levels). After a
// deliberate change, regenerate every reference with
//   KIVO_REGEN_GOLDEN=1 build/tests/text/test_text_label --gtest_filter='Golden*'
// and look at the new images before committing them.
#include <cstdlib>
#include <filesystem>

#include "LabelFixture.h"
#include "engine/Scene.h"
#include "engine/gl/GLResources.h"
#include "engine/gl/Image.h"
#include "engine/gl/Sprite.h"
#include "engine/gl/SpriteBatchNode.h"
#include "engine/gl/Texture2D.h"

using texttest::LabelTest;

namespace {

// Makes the texture reachable from makeIcon: a lambda passed to Lua as a plain C function cannot
// capture anything, so it has to read a global. It must be set before a script calls makeIcon.
engine::Texture2D* g_icon = nullptr;

// Draws one frame per test and checks it against a stored image. SetUp puts a backdrop at order
// -10 and box() adds panels at -5, so labels, added without an order, lie above both.
class GoldenTest : public LabelTest {
 protected:
  void SetUp() override {
    LabelTest::SetUp();
    engine::LayerColor* bg = engine::LayerColor::create(engine::Color4B(60, 70, 90, 255));
    scene->addChild(bg, -10);
  }
  engine::LayerColor* box(float x, float y, float w, float h) {
    engine::LayerColor* b = engine::LayerColor::create(engine::Color4B(90, 100, 120, 255), w, h);
    b->setPosition(engine::Point(x, y));
    scene->addChild(b, -5);
    return b;
  }
  // A label whose box has its bottom-left corner at (x, y).
  void place(TLLabelRichTex* l, float x, float y) {
    // The label's position is its centre, so half the size is added: a 48 x 35 label at (4, 82) is
    // positioned at (28, 99.5). The content size has to be final before this call.
    const engine::Size s = l->getContentSize();
    l->setPosition(engine::Point(x + s.width / 2, y + s.height / 2));
    scene->addChild(l);
  }

  // A failed ASSERT leaves only this function, and the calling test carries on after it.
  void compare(const std::string& name) {
    frame();
    const std::string actual = (root_ / (name + ".png")).string();
    ASSERT_TRUE(view->getContext()->saveScreenshot(actual));
    const std::string golden = std::string(KIVO_TEST_DATA) + "/golden/" + name + ".png";
    // Being set is enough, whatever the value. The new screenshot then replaces the reference and
    // nothing is compared.
    if (std::getenv("KIVO_REGEN_GOLDEN")) {
      std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
      std::filesystem::copy_file(actual, golden, std::filesystem::copy_options::overwrite_existing);
      return;
    }
    engine::Image want, got;
    ASSERT_TRUE(want.initWithImageFile(golden)) << "no reference image " << golden;
    ASSERT_TRUE(got.initWithImageFile(actual));
    // The loop below indexes both images with the length of the first, so the sizes have to match
    // before it runs.
    ASSERT_EQ(want.getWidth(), got.getWidth());
    ASSERT_EQ(want.getHeight(), got.getHeight());
    int far = 0;
    long long total = 0;
    const size_t n = want.getDataLen();
    // Steps four bytes per pixel and reads three of them, so alpha never counts as a difference.
    for (size_t i = 0; i < n; i += 4) {
      int worst = 0;
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(int(want.getData()[i + c]) - int(got.getData()[i + c]));
        worst = std::max(worst, d);
        total += d;
      }
      far += worst > 24;
    }
    const int pixels = int(n / 4);
    // Two limits work together. This one allows half a percent of pixels to have a channel off by
    // more than 24: 96 of the 19200 in a 160 x 120 image. The mean below catches a slight shift
    // across the whole picture that no single pixel would reveal.
    EXPECT_LE(far, pixels / 200) << name << ": pixels far from the reference; see " << actual;
    EXPECT_LE(double(total) / (pixels * 3), 1.5) << name << ": mean difference; see " << actual;
  }
};

TEST_F(GoldenTest, NineAlignments) {
  // Listed in reading order, so each label's text sits in its box where the box sits in the grid:
  // 17 is top left, 51 the centre, 34 bottom right.
  const int aligns[9] = {17, 19, 18, 49, 51, 50, 33, 35, 34};
  for (int i = 0; i < 9; ++i) {
    // Columns are 52 apart and rows 39, leaving gaps of 4 around the 48 x 35 boxes. For i = 5 the
    // box is at (108, 43).
    const float x = 4 + float(i % 3) * 52, y = 82 - float(i / 3) * 39;
    box(x, y, 48, 35);
    TLLabelRichTex* l = TLLabelRichTex::create("Ab", 14, engine::Size(48, 35), aligns[i], nullptr);
    place(l, x, y);
  }
  compare("alignments");
}

TEST_F(GoldenTest, ColoursAndOpacity) {
  TLLabelRichTex* a = TLLabelRichTex::create("", 22, engine::Size(150, 30), 17, nullptr);
  // Glyphs take the font colour when they are laid out, so it is changed while the label is still
  // empty. The next two labels use setColor instead, which recolours glyphs already placed.
  a->setFontColorG(0);
  a->setFontColorB(0);
  a->setRichString("Red");
  place(a, 5, 85);
  TLLabelRichTex* b = TLLabelRichTex::create("Green", 22, engine::Size(150, 30), 17, nullptr);
  b->setColor(engine::Color3B(0, 255, 0));
  place(b, 5, 50);
  TLLabelRichTex* c = TLLabelRichTex::create("Half", 22, engine::Size(150, 30), 17, nullptr);
  c->setColor(engine::Color3B(80, 160, 255));
  c->setOpacity(128);
  place(c, 5, 15);
  compare("colours");
}

TEST_F(GoldenTest, OutlinedAndPlainGlyphs) {
  box(0, 0, 160, 120)->setColor(engine::Color3B(150, 150, 150));
  // This call and the next differ only in position and in the last argument, which selects
  // outlined or plain glyphs.
  place(TLLabelRichTex::create("Ag", 44, engine::Size(75, 60), 51, nullptr, 0, 0, true), 2, 30);
  place(TLLabelRichTex::create("Ag", 44, engine::Size(75, 60), 51, nullptr, 0, 0, false), 82, 30);
  compare("outline");
}

TEST_F(GoldenTest, SpriteInsideALine) {
  std::vector<unsigned char> px(16 * 16 * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = 230;
    px[i + 1] = 60;
    px[i + 2] = 40;
    px[i + 3] = 255;
  }
  engine::Texture2D* tex = new engine::Texture2D();
  ASSERT_TRUE(tex->initWithData(px.data(), 16, 16));
  g_icon = tex;
  // Lua looks makeIcon up when the handler runs, so registering it further down is early enough as
  // long as that precedes creating the label.
  run("TLFontTex:setParseRichTextHandler(function(k, v, l) if k == 'icon' then l:appendSpriteToCurrentLine(makeIcon()) end end)");
  lua_pushcfunction(L, [](lua_State* s) -> int {
    engine::Sprite* sp = engine::Sprite::createWithTexture(g_icon);
    engine::LuaStack(s).pushObject(sp, "Sprite");
    // Tells Lua that one result, the sprite just pushed, is on the stack.
    return 1;
  });
  lua_setglobal(L, "makeIcon");
  box(5, 40, 150, 40);
  // The markup has two icon tags, and the handler asks for a new sprite at each, since a node can
  // have only one parent.
  run("label = TLLabelRichTex:create('Gem[icon:]x3 [icon:]!', 22, Size(150, 40), 49, nil)");
  TLLabelRichTex* l = global();
  ASSERT_NE(l, nullptr);
  place(l, 5, 40);
  compare("sprite_in_line");
  // Dropped only after compare() has drawn the sprites that use it.
  tex->release();
}

}  // namespace

namespace {

// The pages are filled by sub-image uploads; after a lost context they come back whole, and
// glyphs added afterwards land on the rebuilt pages.
TEST_F(GoldenTest, PagesSurviveALostContext) {
  place(TLLabelRichTex::create("Ag", 44, engine::Size(75, 60), 51, nullptr, 0, 0, true), 2, 30);
  place(TLLabelRichTex::create("Ag", 44, engine::Size(75, 60), 51, nullptr, 0, 0, false), 82, 30);
  frame();
  const std::vector<uint8_t> before = view->getContext()->readPixels(0, 0, kivotest::kFrameW, kivotest::kFrameH);
  ASSERT_TRUE(view->recreateContext());
  // Has to run between recreating the context and the next frame, so that the pages are restored
  // before the labels draw from them.
  engine::GLResources::contextRecreated();
  frame();
  // Both frames come from the same run and driver, so they can be compared byte for byte, without
  // the tolerance the reference images need.
  EXPECT_EQ(before, view->getContext()->readPixels(0, 0, kivotest::kFrameW, kivotest::kFrameH));
  TLLabelRichTex* later = TLLabelRichTex::create("\xC3\xA9", 22, engine::Size(30, 30), 17, nullptr);
  // The text is two UTF-8 bytes but a single character, hence one node.
  ASSERT_EQ(later->getNodeCount(), 1);
  place(later, 120, 85);
  frame();
  EXPECT_NE(before, view->getContext()->readPixels(0, 0, kivotest::kFrameW, kivotest::kFrameH));
}

}  // namespace

namespace {

// New glyphs reach their page's texture when the page is next drawn: a label made in the
// frame it is drawn shows them exactly as glyphs uploaded one by one do.
TEST_F(GoldenTest, ALabelDrawnRightAfterItsNewGlyphsShowsThem) {
  frame();
  const std::vector<uint8_t> empty = view->getContext()->readPixels(0, 0, kivotest::kFrameW, kivotest::kFrameH);
  std::vector<uint8_t> shown[2];
  for (bool held : {true, false}) {
    SCOPED_TRACE(held ? "held back until drawn" : "uploaded one by one");
    scene->removeAllChildrenWithCleanup(true);
    // Each pass sets up the pages first, then the upload mode, then the labels, because creating a
    // label is what adds glyphs to a page.
    ASSERT_TRUE(font_->createFontTexture());
    for (int p = 0; p < TLFontTex::kPageCount; ++p) {
      font_->m_pTexture[p]->setDeferredSubImageUploads(held);
      font_->m_pTextureNoEdge[p]->setDeferredSubImageUploads(held);
    }
    // Characters no label has shown, outlined and plain, on lines of their own.
    place(TLLabelRichTex::create("\xC3\x86\xC3\x98\xC3\x9F\xC4\xA6\xC5\x81", 30, engine::Size(150, 40), 17, nullptr,
                                 0, 0, true),
          5, 70);
    place(TLLabelRichTex::create("\xC5\x92\xC5\xBD\xC3\xB0\xC3\xBE", 30, engine::Size(150, 40), 17, nullptr, 0, 0,
                                 false),
          5, 20);
    // Glyphs wait only in the held pass. After the frame neither pass may have any left, which
    // shows that drawing the page flushed them.
    EXPECT_EQ(held, font_->m_pTexture[1]->hasPendingSubImageUploads());
    frame();
    EXPECT_FALSE(font_->m_pTexture[1]->hasPendingSubImageUploads());
    shown[held ? 0 : 1] = view->getContext()->readPixels(0, 0, kivotest::kFrameW, kivotest::kFrameH);
  }
  EXPECT_NE(empty, shown[0]);
  EXPECT_EQ(shown[1], shown[0]);
}

}  // namespace
