// The model's sprite: half-texel inset and scaled texture coordinates, and skew by turning the
// axes in the batch instead of a skew matrix.
#include "character/TLSprite.h"

#include "anim/loader/MCLoader.h"
#include "engine/gl/GLStateCache.h"
#include "engine/gl/SpriteBatchNode.h"
#include "engine/gl/SpriteFrame.h"
#include "engine/gl/Texture2D.h"
#include "tests/character/CharacterFixture.h"

namespace chartest {
namespace {

using TLSpriteTest = CharacterTest;

struct TexCase {
  const char* name;
  engine::Rect rect;
  bool rotated, flipX, flipY;
  float scale;
  // bl, br, tl, tr as (u, v) in 128ths of the 64-texel atlas, before the scale.
  float uv[8];
};

TEST_F(TLSpriteTest, TextureCoordinatesAreInsetByHalfATexelAndScaled) {
  engine::Texture2D* atlas = MCLoader::sharedMCLoader()->loadTexture("atlas/hero.png");
  ASSERT_NE(atlas, nullptr);
  ASSERT_EQ(atlas->getPixelsWide(), 64u);
  const TexCase cases[] = {
      {"32x32 at the origin", engine::Rect(0, 0, 32, 32), false, false, false, 1.0f, {1, 63, 63, 63, 1, 1, 63, 1}},
      {"flip x", engine::Rect(0, 0, 32, 32), false, true, false, 1.0f, {63, 63, 1, 63, 63, 1, 1, 1}},
      {"flip y", engine::Rect(0, 0, 32, 32), false, false, true, 1.0f, {1, 1, 63, 1, 1, 63, 63, 63}},
      {"scale 1.5", engine::Rect(0, 0, 32, 32), false, false, false, 1.5f, {1, 63, 63, 63, 1, 1, 63, 1}},
      // Displays 30 x 10; its region is 10 wide and 30 high at (32, 0).
      {"rotated", engine::Rect(32, 0, 30, 10), true, false, false, 1.0f, {65, 1, 65, 59, 83, 1, 83, 59}},
      {"rotated, flip x", engine::Rect(32, 0, 30, 10), true, true, false, 1.0f, {65, 59, 65, 1, 83, 59, 83, 1}},
      {"rotated, flip y", engine::Rect(32, 0, 30, 10), true, false, true, 1.0f, {83, 1, 83, 59, 65, 1, 65, 59}},
  };
  for (const TexCase& c : cases) {
    SCOPED_TRACE(c.name);
    engine::SpriteFrame* frame =
        engine::SpriteFrame::createWithTexture(atlas, c.rect, c.rotated, engine::Point(0, 0), c.rect.size);
    TLSprite* s = TLSprite::createWithSpriteFrame(frame, c.scale);
    ASSERT_NE(s, nullptr);
    s->setFlipX(c.flipX);
    s->setFlipY(c.flipY);
    const engine::V3F_C4B_T2F_Quad& q = s->getQuad();
    const engine::Tex2F got[4] = {q.bl.texCoords, q.br.texCoords, q.tl.texCoords, q.tr.texCoords};
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(got[i].u, c.uv[2 * i] / 128.0f * c.scale, 1e-6) << "corner " << i;
      EXPECT_NEAR(got[i].v, c.uv[2 * i + 1] / 128.0f * c.scale, 1e-6) << "corner " << i;
    }
  }
  EXPECT_EQ(TLSprite::createWithSpriteFrame(nullptr, 1.0f), nullptr);
}

TEST_F(TLSpriteTest, SkewTurnsTheAxesInsteadOfShearing) {
  engine::Texture2D* atlas = MCLoader::sharedMCLoader()->loadTexture("atlas/hero.png");
  engine::SpriteFrame* frame = engine::SpriteFrame::createWithTexture(atlas, engine::Rect(0, 0, 16, 10));
  TLSprite* s = TLSprite::createWithSpriteFrame(frame, 1.0f);
  ASSERT_NE(s, nullptr);
  s->setPosition(engine::Point(100, 100));  // anchor (0.5, 0.5): (8, 5) in points
  engine::V3F_C4B_T2F_Quad plain;
  s->updateTransform(s->nodeToParentTransform(), &plain);
  EXPECT_FLOAT_EQ(plain.bl.vertices.x, 92);
  EXPECT_FLOAT_EQ(plain.tl.vertices.y, 105);

  s->setSkewX(90);
  const engine::AffineTransform t = s->nodeToParentTransform();
  // No skew matrix, and the anchor left to updateTransform.
  EXPECT_FLOAT_EQ(t.a, 1);
  EXPECT_FLOAT_EQ(t.c, 0);
  EXPECT_FLOAT_EQ(t.tx, 100);
  EXPECT_FLOAT_EQ(t.ty, 100);
  engine::V3F_C4B_T2F_Quad q;
  s->updateTransform(t, &q);
  // Height 10: the top corners 5 right and 5 down, the bottom ones 5 left and 5 up.
  const float tol = 1e-3f;
  EXPECT_NEAR(q.tl.vertices.x, plain.tl.vertices.x + 5, tol);
  EXPECT_NEAR(q.tl.vertices.y, plain.tl.vertices.y - 5, tol);
  EXPECT_NEAR(q.tr.vertices.x, plain.tr.vertices.x + 5, tol);
  EXPECT_NEAR(q.tr.vertices.y, plain.tr.vertices.y - 5, tol);
  EXPECT_NEAR(q.bl.vertices.x, plain.bl.vertices.x - 5, tol);
  EXPECT_NEAR(q.bl.vertices.y, plain.bl.vertices.y + 5, tol);
  EXPECT_NEAR(q.br.vertices.x, plain.br.vertices.x - 5, tol);
  EXPECT_NEAR(q.br.vertices.y, plain.br.vertices.y + 5, tol);

  // Skew y turns the horizontal axis: width 16 at scale 2 gives hx 16.
  s->setSkewX(0);
  s->setSkewY(90);
  s->setScaleX(2);
  engine::V3F_C4B_T2F_Quad wide;
  s->setSkewY(0);
  s->updateTransform(s->nodeToParentTransform(), &wide);
  s->setSkewY(90);
  s->updateTransform(s->nodeToParentTransform(), &q);
  EXPECT_NEAR(q.tl.vertices.x, wide.tl.vertices.x + 16, tol);
  EXPECT_NEAR(q.tl.vertices.y, wide.tl.vertices.y + 16, tol);
  EXPECT_NEAR(q.br.vertices.x, wide.br.vertices.x - 16, tol);
  EXPECT_NEAR(q.br.vertices.y, wide.br.vertices.y - 16, tol);
}

// Drawn in a batch: skew x 30 turns the vertical axis of the 16 x 32 body (red left half, blue
// right half) about its centre (100, 100), the sides keeping their length 32. The corners go
// to bl (84, 86.14), br (100, 86.14), tl (100, 113.86), tr (116, 113.86). A shear by the same
// angle would keep the height, reaching down to y 84 and up to y 116.
TEST_F(TLSpriteTest, ASkewedSpriteInABatchIsDrawnWithItsAxesTurned) {
  engine::Texture2D* atlas = MCLoader::sharedMCLoader()->loadTexture("atlas/hero.png");
  ASSERT_NE(atlas, nullptr);
  engine::SpriteBatchNode* batch = engine::SpriteBatchNode::createWithTexture(atlas);
  TLSprite* s = TLSprite::createWithSpriteFrame(MCLoader::sharedMCLoader()->loadSpriteFrame("body"), 1.0f);
  ASSERT_NE(s, nullptr);
  s->setPosition(engine::Point(100, 100));
  batch->addChild(s);
  scene->addChild(batch);
  frame();
  EXPECT_TRUE(kivotest::near(pixel(93, 85), {255, 0, 0, 255})) << pixel(93, 85);  // unskewed: inside
  s->setSkewX(30);  // after a first draw: the batch must see the change
  frame();
  const struct {
    int x, y;
    Colour c;
    const char* where;
  } cases[] = {
      {88, 90, kRed, "left half, low"},
      {100, 90, kBlue, "right half, low"},
      {104, 90, {0, 0, 0}, "right of the turned lower edge"},
      {112, 110, kBlue, "right half, high"},
      {95, 110, {0, 0, 0}, "left of the turned upper edge"},
      {112, 115, {0, 0, 0}, "above the top (a shear would reach it)"},
      {93, 85, {0, 0, 0}, "below the bottom (a shear would reach it)"},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(kivotest::near(pixel(c.x, c.y), {c.c.r, c.c.g, c.c.b, 255})) << c.where << ": " << pixel(c.x, c.y);
  EXPECT_EQ(engine::GLStateCache::getInstance()->getLastFrameDrawCalls(), 1u);
}

}  // namespace
}  // namespace chartest
