// A lost GL context: every texture, program and listener's objects come back in a new context,
// and the same scene draws the same pixels; repeating textures on devices that cannot repeat
// sides other than powers of two.
#include <GLES2/gl2.h>

#include <fstream>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "engine/LayerColor.h"
#include "engine/gl/GLProgram.h"
#include "engine/gl/GLResources.h"
#include "engine/gl/Image.h"
#include "engine/gl/LabelBMFont.h"
#include "engine/gl/LabelTTF.h"
#include "engine/gl/ShaderCache.h"
#include "engine/gl/Sprite.h"
#include "engine/gl/SpriteBatchNode.h"
#include "engine/gl/Texture2D.h"
#include "engine/gl/TextureCache.h"

using namespace engine;
using kivotest::GLTest;
using kivotest::RGBA;

namespace {

const char* kFnt =
    "info face=\"Test\" size=8 bold=0 italic=0 charset=\"\" unicode=1\n"
    "common lineHeight=10 base=8 scaleW=16 scaleH=8 pages=1 packed=0\n"
    "page id=0 file=\"lostfont_0.png\"\n"
    "chars count=2\n"
    "char id=65 x=0 y=0 width=4 height=8 xoffset=0 yoffset=1 xadvance=5 page=0 chnl=15\n"
    "char id=66 x=4 y=0 width=4 height=8 xoffset=0 yoffset=1 xadvance=5 page=0 chnl=15\n";

// Distinct colours in a w x h picture, so a wrong rebuild or rescale shows.
std::vector<unsigned char> pattern(int w, int h, int seed) {
  std::vector<unsigned char> px(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &px[(size_t(y) * w + x) * 4];
      p[0] = (unsigned char)(40 * x + seed);
      p[1] = (unsigned char)(60 * y + 2 * seed);
      p[2] = (unsigned char)(255 - 30 * (x + y));
      p[3] = 255;
    }
  return px;
}

class ContextLoss : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    dir = std::string(KIVO_BINARY_DIR) + "/context_loss/" +
          testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    std::system(("mkdir -p " + dir).c_str());
  }
  void TearDown() override {
    GLTest::TearDown();
    Texture2D::forceNonPowerOfTwoRepeat(-1);
    TextureCache::purgeSharedTextureCache();
  }
  std::vector<uint8_t> everything() { return view->getContext()->readPixels(0, 0, kivotest::kFrameW, kivotest::kFrameH); }
  std::string dir;
};

}  // namespace

TEST_F(ContextLoss, TheSameSceneDrawsTheSamePixelsInANewContext) {
  // From a file, through the cache: a sprite and a batch of three.
  std::vector<unsigned char> filePx = pattern(6, 5, 7);
  ASSERT_TRUE(Image::writePNG(dir + "tile.png", filePx.data(), 6, 5));
  Sprite* fromFile = Sprite::create(dir + "tile.png");
  ASSERT_NE(nullptr, fromFile);
  fromFile->setPosition(20, 100);
  fromFile->setScale(3);
  scene->addChild(fromFile);
  SpriteBatchNode* batch = SpriteBatchNode::create(dir + "tile.png");
  scene->addChild(batch);
  for (int i = 0; i < 3; ++i) {
    Sprite* s = Sprite::createWithTexture(batch->getTexture(), Rect(float(i), 0, 3, 3));
    s->setPosition(50.0f + 12 * i, 100);
    s->setScale(3);
    s->setRotation(30.0f * i);
    batch->addChild(s);
  }
  // From pixels given once, and a page made blank and filled by sub-image uploads afterwards.
  Texture2D* fromData = new Texture2D();
  std::vector<unsigned char> dataPx = pattern(5, 3, 90);
  ASSERT_TRUE(fromData->initWithData(dataPx.data(), 5, 3));
  fromData->setAliasTexParameters();
  Sprite* dataSprite = Sprite::createWithTexture(fromData);
  fromData->release();
  dataSprite->setPosition(110, 100);
  dataSprite->setScale(4);
  scene->addChild(dataSprite);
  Texture2D* page = TextureCache::getInstance()->addBlankImage("lost/page", 8, 8);
  std::vector<unsigned char> glyph = pattern(3, 4, 150);
  ASSERT_TRUE(page->updateSubImage(2, 1, 3, 4, glyph.data()));
  ASSERT_TRUE(page->updateSubImage(5, 5, 3, 3, pattern(3, 3, 200).data()));
  page->setAliasTexParameters();
  Sprite* pageSprite = Sprite::createWithTexture(page);
  pageSprite->setPosition(140, 100);
  pageSprite->setScale(2);
  scene->addChild(pageSprite);
  // A texture that redraws itself, and a program with the sprite's four values.
  int rebuilt = 0;
  Texture2D* redrawn = new Texture2D();
  std::vector<unsigned char> redrawnPx = pattern(4, 4, 33);
  redrawn->setRebuildCallback([&](Texture2D* t) {
    ++rebuilt;
    t->updateSubImage(0, 0, 4, 4, redrawnPx.data());
  });
  ASSERT_TRUE(redrawn->initWithData(redrawnPx.data(), 4, 4));
  EXPECT_FALSE(redrawn->keepsPixels());
  Sprite* redrawnSprite = Sprite::createWithTexture(redrawn);
  redrawn->release();
  redrawnSprite->setPosition(20, 60);
  redrawnSprite->setScale(4);
  redrawnSprite->setShaderProgram(ShaderCache::getInstance()->programForKey(kShader_PositionTextureColorCustom));
  redrawnSprite->setCustomValues(0.2f, 0, 0.3f, 0);
  scene->addChild(redrawnSprite);
  // Text: TrueType and a bitmap font whose page is a file.
  LabelTTF* ttf = LabelTTF::create("Hg", KIVO_TEST_FONT, 24);
  ASSERT_NE(nullptr, ttf);
  ttf->setPosition(70, 50);
  ttf->setColor(Color3B(255, 200, 0));
  scene->addChild(ttf);
  std::vector<unsigned char> fontPx(16 * 8 * 4, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      fontPx[(y * 16 + x) * 4 + (x < 4 ? 0 : 1)] = 255;
      fontPx[(y * 16 + x) * 4 + 3] = 255;
    }
  ASSERT_TRUE(Image::writePNG(dir + "lostfont_0.png", fontPx.data(), 16, 8));
  std::ofstream(dir + "lostfont.fnt") << kFnt;
  LabelBMFont* bm = LabelBMFont::create("ABBA", dir + "lostfont.fnt");
  ASSERT_NE(nullptr, bm);
  bm->setPosition(120, 50);
  bm->setScale(2);
  scene->addChild(bm);
  LayerColor* layer = LayerColor::create(Color4B(0, 0, 255, 128), 30, 20);
  layer->setPosition(120, 10);
  scene->addChild(layer);

  int heard = 0;
  const unsigned int listener = GLResources::addListener([&] { ++heard; });
  frame();
  const std::vector<uint8_t> before = everything();
  const unsigned int generation = GLResources::getGeneration();

  // The context goes: nothing the engine made survives, and drawing shows it.
  ASSERT_TRUE(view->recreateContext());
  frame();
  ASSERT_NE(before, everything()) << "the old GL objects must really be gone";

  GLResources::contextRecreated();
  frame();
  EXPECT_EQ(before, everything());
  EXPECT_EQ(1, rebuilt);
  EXPECT_EQ(1, heard);
  EXPECT_EQ(generation + 1, GLResources::getGeneration());
  // A sub-image upload after the rebuild keeps working and is kept for the next one.
  ASSERT_TRUE(page->updateSubImage(0, 0, 1, 1, pattern(1, 1, 0).data()));
  frame();
  const std::vector<uint8_t> changed = everything();
  ASSERT_TRUE(view->recreateContext());
  GLResources::contextRecreated();
  frame();
  EXPECT_EQ(changed, everything());
  GLResources::removeListener(listener);
  EXPECT_EQ(2, heard);
}

TEST_F(ContextLoss, RepeatingASideThatIsNoPowerOfTwoWorksWhereTheDeviceCannot) {
  // A 3 x 3 picture repeated twice each way over a 60 x 60 sprite: each 30-pixel tile shows
  // the whole picture, so the centre texel's colour sits at the centre of each tile.
  std::vector<unsigned char> px = pattern(3, 3, 11);
  auto texel = [&](int x, int y) {
    const unsigned char* p = &px[(size_t(y) * 3 + x) * 4];
    return RGBA{p[0], p[1], p[2], p[3]};
  };
  ASSERT_TRUE(Image::writePNG(dir + "npot.png", px.data(), 3, 3));
  struct Case {
    const char* name;
    int supported;
    bool fromFile;
  } cases[] = {{"device repeats", 1, false}, {"rescaled kept pixels", 0, false}, {"rescaled from its file", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene->removeAllChildrenWithCleanup(true);
    TextureCache::getInstance()->removeAllTextures();
    Texture2D::forceNonPowerOfTwoRepeat(c.supported);
    Texture2D* tex = nullptr;
    if (c.fromFile) {
      tex = TextureCache::getInstance()->addImage(dir + "npot.png");
      tex->retain();
    } else {
      tex = new Texture2D();
      ASSERT_TRUE(tex->initWithData(px.data(), 3, 3));
    }
    tex->setTexParameters(GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_REPEAT);
    EXPECT_EQ(unsigned(GL_REPEAT), tex->getWrapS());
    EXPECT_EQ(c.supported ? 3 : 4, tex->getStoredPixelsWide());
    EXPECT_EQ(3, tex->getPixelsWide());
    Sprite* s = Sprite::createWithTexture(tex);
    s->setTextureRect(Rect(0, 0, 6, 6));  // twice the picture: texture coordinates 0..2
    s->setScale(10);
    s->setPosition(40, 40);
    scene->addChild(s);
    frame();
    // Tile centres and corners of the tiles; the top-left tile holds texel row 0 at its top.
    for (int tx = 0; tx < 2; ++tx)
      for (int ty = 0; ty < 2; ++ty) {
        const int x0 = 10 + 30 * tx, top = 70 - 30 * ty;
        EXPECT_EQ(texel(1, 1), pixel(x0 + 15, top - 15)) << tx << ty;
        EXPECT_EQ(texel(0, 0), pixel(x0 + 2, top - 2)) << tx << ty;
        EXPECT_EQ(texel(2, 2), pixel(x0 + 27, top - 27)) << tx << ty;
      }
    // A sub-image upload lands in the picture, also when it is stored rescaled.
    const unsigned char white[4] = {255, 255, 255, 255};
    ASSERT_TRUE(tex->updateSubImage(1, 1, 1, 1, white));
    frame();
    EXPECT_EQ((RGBA{255, 255, 255, 255}), pixel(25, 55));
    tex->release();
  }
  // Without pixels to rescale, the texture clamps instead and says so.
  Texture2D::forceNonPowerOfTwoRepeat(0);
  Texture2D* drawnByOwner = new Texture2D();
  drawnByOwner->setRebuildCallback([](Texture2D*) {});
  ASSERT_TRUE(drawnByOwner->initWithData(px.data(), 3, 3));
  drawnByOwner->setWrapMode(GL_REPEAT, GL_REPEAT);
  EXPECT_EQ(unsigned(GL_CLAMP_TO_EDGE), drawnByOwner->getWrapS());
  drawnByOwner->release();
}
