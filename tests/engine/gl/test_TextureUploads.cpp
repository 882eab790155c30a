// Held-back sub-image uploads: a texture that sends its changed rectangles when it is next
// drawn must show exactly what one uploading every block at once shows, whichever way GL reads
// the rectangles, after a lost context too, and must leave GL's unpacking as it found it.
#include <GLES2/gl2.h>

#include <vector>

#include "GLTestSupport.h"
#include "engine/gl/GLResources.h"
#include "engine/gl/Sprite.h"
#include "engine/gl/Texture2D.h"

using namespace engine;
using kivotest::GLTest;

namespace {

constexpr int kW = 48, kH = 40;

std::vector<unsigned char> pattern(int w, int h, int seed) {
  std::vector<unsigned char> px(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &px[(size_t(y) * w + x) * 4];
      p[0] = (unsigned char)(37 * x + 11 * y + seed);
      p[1] = (unsigned char)(23 * y + 3 * seed);
      p[2] = (unsigned char)(200 - 17 * x + seed);
      p[3] = 255;
    }
  return px;
}

struct Block {
  int x, y, w, h;
};

// Glyph-like runs along rows (which merge), a new row, an overlap, more separate rectangles
// than are held at once, a whole-width band and the far corner.
const std::vector<Block>& blocks() {
  static const std::vector<Block> b = [] {
    std::vector<Block> v = {{0, 0, 5, 6}, {5, 0, 7, 4}, {12, 1, 3, 3}, {0, 6, 9, 5}, {2, 2, 4, 4}};
    for (int i = 0; i < 11; ++i) v.push_back({(i * 7) % 40, 12 + (i % 3) * 5, 3 + i % 4, 2 + i % 3});
    v.push_back({0, 30, kW, 3});
    v.push_back({kW - 4, kH - 4, 4, 4});
    return v;
  }();
  return b;
}

class TextureUploads : public GLTest {
 protected:
  void TearDown() override {
    Texture2D::forceUnpackRowLength(-1);
    GLTest::TearDown();
  }
  Texture2D* make(bool deferred) {
    Texture2D* t = new Texture2D();
    std::vector<unsigned char> base = pattern(kW, kH, 5);
    EXPECT_TRUE(t->initWithData(base.data(), kW, kH));
    t->setAliasTexParameters();
    t->setDeferredSubImageUploads(deferred);
    Sprite* s = Sprite::createWithTexture(t);
    s->setPosition(deferred ? 110 : 40, 60);
    scene->addChild(s);
    t->release();  // the sprite keeps it
    return t;
  }
  void apply(Texture2D* t, size_t first, size_t last) {
    for (size_t i = first; i < last; ++i) {
      const Block& b = blocks()[i];
      ASSERT_TRUE(t->updateSubImage(b.x, b.y, b.w, b.h, pattern(b.w, b.h, int(40 * i)).data()));
    }
  }
  // The two sprites' pixels, immediate then held back.
  std::vector<uint8_t> shown(bool deferred) {
    return view->getContext()->readPixels(deferred ? 110 - kW / 2 : 40 - kW / 2, 60 - kH / 2, kW, kH);
  }
};

}  // namespace

TEST_F(TextureUploads, HeldBackUploadsDrawExactlyLikeImmediateOnes) {
  for (int rowLength : {1, 0}) {
    SCOPED_TRACE(rowLength ? "rectangles read out of the kept rows" : "rectangles packed first");
    scene->removeAllChildrenWithCleanup(true);
    Texture2D::forceUnpackRowLength(rowLength);
    Texture2D* now = make(false);
    Texture2D* held = make(true);
    frame();
    const std::vector<uint8_t> untouched = shown(true);
    apply(now, 0, blocks().size());
    apply(held, 0, blocks().size());
    EXPECT_FALSE(now->hasPendingSubImageUploads());
    EXPECT_TRUE(held->hasPendingSubImageUploads());
    frame();
    EXPECT_FALSE(held->hasPendingSubImageUploads()) << "drawing sends them";
    EXPECT_NE(untouched, shown(true));
    EXPECT_EQ(shown(false), shown(true));
    // Uploads after a flush, immediate ones included, still land where they should: the
    // flush left GL's row length as it was.
    apply(now, 2, 5);
    apply(held, 2, 5);
    frame();
    EXPECT_EQ(shown(false), shown(true));
  }
}

TEST_F(TextureUploads, HeldBackUploadsSurviveALostContextAndAKeptCopyDropped) {
  Texture2D* now = make(false);
  Texture2D* held = make(true);
  apply(now, 0, blocks().size());
  apply(held, 0, blocks().size());
  ASSERT_TRUE(held->hasPendingSubImageUploads());
  // Never drawn before the context goes: the rebuild from the kept copy has every block.
  ASSERT_TRUE(view->recreateContext());
  GLResources::contextRecreated();
  EXPECT_FALSE(held->hasPendingSubImageUploads());
  frame();
  EXPECT_EQ(shown(false), shown(true));
  // A texture that gives up its kept copy sends what it held back first.
  apply(now, 0, 4);
  apply(held, 0, 4);
  held->setRebuildCallback([](Texture2D*) {});
  EXPECT_FALSE(held->keepsPixels());
  EXPECT_FALSE(held->hasPendingSubImageUploads());
  frame();
  EXPECT_EQ(shown(false), shown(true));
}
