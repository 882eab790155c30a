// Merged batch draws: quads of consecutive batches over two textures and several matrices go
// out in one call and give the very pixels of the separate draws, in the same order; a third
// texture, another blend function, another program or a sprite drawn alone in between end a
// merged call at the right place; merged draws survive a lost context and rebuilt programs.
#include <GLES2/gl2.h>

#include <cmath>
#include <vector>

#include "engine/gl/GLResources.h"
#include "engine/gl/GLStateCache.h"
#include "engine/gl/QuadMerger.h"
#include "engine/gl/ShaderCache.h"
#include "engine/gl/Sprite.h"
#include "engine/gl/SpriteBatchNode.h"
#include "engine/gl/Texture2D.h"
#include "tests/engine/gl/GLTestSupport.h"

using namespace engine;
using kivotest::GLTest;

namespace {

// Draws its children inside one merge scope.
class MergeNode : public Node {
 public:
  static MergeNode* create() {
    MergeNode* n = new MergeNode();
    n->autorelease();
    return n;
  }
  void visit() override {
    QuadMerger::begin();
    Node::visit();
    QuadMerger::end();
  }
};

class QuadMergerTest : public GLTest {
 protected:
  void TearDown() override {
    QuadMerger::setEnabled(true);
    GLTest::TearDown();
    for (Texture2D* t : textures_) t->release();
    textures_.clear();
  }
  // w x h with smooth, different colour ramps (filtered, so that where a quad samples shows).
  Texture2D* ramp(int w, int h, int seed) {
    std::vector<unsigned char> px;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        px.push_back((unsigned char)((x * 255 / w + seed * 60) & 255));
        px.push_back((unsigned char)((y * 255 / h + seed * 90) & 255));
        px.push_back((unsigned char)((x * y * 7 + seed * 30) & 255));
        px.push_back((unsigned char)(80 + (x + y + seed) * 175 / (w + h)));
      }
    Texture2D* t = new Texture2D();
    EXPECT_TRUE(t->initWithData(px.data(), w, h));
    textures_.push_back(t);
    return t;
  }
  // A batch of three overlapping, turned, scaled, tinted sprites at fractional places.
  SpriteBatchNode* batch(Texture2D* t, float x, float y, int seed) {
    SpriteBatchNode* b = SpriteBatchNode::createWithTexture(t);
    for (int i = 0; i < 3; ++i) {
      const float w = t->getContentSize().width, h = t->getContentSize().height;
      Sprite* s = Sprite::createWithTexture(t, Rect(w * 0.1f * i, h * 0.05f, w * 0.6f, h * 0.7f));
      s->setPosition(Point(x + 9.37f * i, y + 5.21f * i));
      s->setRotation(11.0f * (i + seed));
      s->setScale(0.73f + 0.31f * i);
      s->setColor(Color3B(255, (unsigned char)(200 + 20 * i), (unsigned char)(150 + 40 * i)));
      s->setOpacity((unsigned char)(255 - 50 * i));
      b->addChild(s);
    }
    b->setPosition(Point(3.3f * seed, 1.7f * seed));
    b->setScale(1.0f + 0.07f * seed);
    return b;
  }
  // The frame drawn with merging on and off: pixels and draw calls of each.
  struct Drawn {
    std::vector<uint8_t> pixels;
    unsigned calls;
  };
  Drawn draw(bool merged) {
    QuadMerger::setEnabled(merged);
    frame();
    frame();
    Drawn d{view->getContext()->readPixels(0, 0, kivotest::kFrameW, kivotest::kFrameH),
            GLStateCache::getInstance()->getLastFrameDrawCalls()};
    return d;
  }
  // Number of pixels that differ and the calls of both ways.
  void expectSamePixels(unsigned mergedCalls, unsigned separateCalls) {
    const Drawn m = draw(true), s = draw(false);
    ASSERT_EQ(m.pixels.size(), s.pixels.size());
    size_t differ = 0, lit = 0;
    for (size_t i = 0; i < m.pixels.size(); i += 4) {
      differ += m.pixels[i] != s.pixels[i] || m.pixels[i + 1] != s.pixels[i + 1] || m.pixels[i + 2] != s.pixels[i + 2] ||
                m.pixels[i + 3] != s.pixels[i + 3];
      lit += s.pixels[i] || s.pixels[i + 1] || s.pixels[i + 2];
    }
    EXPECT_EQ(differ, 0u) << "pixels that differ between merged and separate draws";
    EXPECT_GT(lit, 2000u) << "the scene should cover much of the frame";
    EXPECT_EQ(m.calls, mergedCalls);
    EXPECT_EQ(s.calls, separateCalls);
  }
  std::vector<Texture2D*> textures_;
};

TEST_F(QuadMergerTest, BatchesOverTwoTexturesGoOutInOneCallWithTheSamePixels) {
  Texture2D* a = ramp(16, 16, 1);
  Texture2D* b = ramp(64, 32, 2);
  MergeNode* m = MergeNode::create();
  scene->addChild(m);
  // Alternating textures and a different transform for every batch, overlapping.
  for (int i = 0; i < 10; ++i) m->addChild(batch(i % 2 ? b : a, 20.0f + 11.3f * i, 15.0f + 7.9f * i, i));
  m->setRotation(3.5f);
  expectSamePixels(1, 10);
  // Over one texture only (the single-unit program).
  m->removeAllChildrenWithCleanup(true);
  for (int i = 0; i < 4; ++i) m->addChild(batch(b, 30.0f + 20.1f * i, 40.0f + 9.3f * i, i));
  expectSamePixels(1, 4);
}

// One turned, tinted sprite of w x h points of a texture, in a batch of its own at (x, y).
SpriteBatchNode* Panel(Texture2D* t, float x, float y, float w, float h, float turn) {
  SpriteBatchNode* b = SpriteBatchNode::createWithTexture(t);
  Sprite* s = Sprite::createWithTexture(t);
  s->setScaleX(w / t->getContentSize().width);
  s->setScaleY(h / t->getContentSize().height);
  s->setRotation(turn);
  s->setColor(Color3B(250, 220, 190));
  s->setOpacity(200);
  b->addChild(s);
  b->setPosition(Point(x, y));
  return b;
}

TEST_F(QuadMergerTest, LargeQuadsOverTwoTexturesGoOutInLayersOfOneTextureInTheirOrder) {
  Texture2D* a = ramp(16, 16, 1);
  Texture2D* b = ramp(32, 16, 2);
  MergeNode* m = MergeNode::create();
  scene->addChild(m);
  // a b a b, where no a meets a b: one layer of each texture.
  m->addChild(Panel(a, 40, 30, 60, 40, 5));
  m->addChild(Panel(b, 120, 30, 55, 45, -7));
  m->addChild(Panel(a, 40, 90, 58, 42, 12));
  m->addChild(Panel(b, 120, 90, 50, 40, 3));
  expectSamePixels(2, 4);
  // a, then b over it, then a over that b (not over the first a): three layers, so that the
  // second a still covers the b; a fourth quad over nothing joins the first layer of its
  // texture.
  m->removeAllChildrenWithCleanup(true);
  m->addChild(Panel(a, 40, 60, 70, 90, 4));
  m->addChild(Panel(b, 85, 60, 60, 80, -6));
  m->addChild(Panel(a, 130, 60, 60, 90, 9));
  m->addChild(Panel(b, 20, 10, 30, 16, 0));
  expectSamePixels(3, 4);
  // With layers off, one call samples both textures, with the same pixels.
  QuadMerger::setLayersEnabled(false);
  const Drawn both = draw(true), separate = draw(false);
  QuadMerger::setLayersEnabled(true);
  EXPECT_EQ(both.calls, 1u);
  EXPECT_TRUE(both.pixels == separate.pixels);
  // Small quads that overlap much stay one call (layers would cost more calls than the
  // second sample of their few pixels).
  m->removeAllChildrenWithCleanup(true);
  for (int i = 0; i < 8; ++i) m->addChild(Panel(i % 2 ? b : a, 30.0f + 4.0f * i, 40.0f + 3.0f * i, 20, 20, float(i)));
  const Drawn small = draw(true);
  EXPECT_EQ(small.calls, 1u);
}

TEST_F(QuadMergerTest, WhatCannotJoinEndsTheMergedCallInItsPlace) {
  Texture2D* a = ramp(16, 16, 1);
  Texture2D* b = ramp(32, 32, 2);
  Texture2D* c = ramp(8, 24, 3);
  MergeNode* m = MergeNode::create();
  scene->addChild(m);
  // a b | c a : a third texture starts a new call.
  m->addChild(batch(a, 20, 20, 0));
  m->addChild(batch(b, 30, 25, 1));
  m->addChild(batch(c, 40, 30, 2));
  m->addChild(batch(a, 50, 35, 3));
  // | additive b : another blend function.
  SpriteBatchNode* additive = batch(b, 60, 40, 4);
  additive->setBlendFunc(BlendFunc{GL_SRC_ALPHA, GL_ONE});
  m->addChild(additive);
  // | a sprite drawn alone | b
  Sprite* alone = Sprite::createWithTexture(c);
  alone->setPosition(Point(70, 45));
  alone->setScale(2.5f);
  m->addChild(alone);
  m->addChild(batch(b, 80, 50, 5));
  // | a batch with another program | a
  SpriteBatchNode* own = batch(a, 90, 55, 6);
  own->setShaderProgram(ShaderCache::getInstance()->programForKey(kShader_PositionTextureMaskLayer));
  m->addChild(own);
  m->addChild(batch(a, 100, 60, 7));
  // merged: [a b] [c a] [additive b] sprite [b] own [a]
  expectSamePixels(7, 9);
}

TEST_F(QuadMergerTest, QuadsFoldedToAPointAreLeftOutWithoutLosingTheirNeighbours) {
  Texture2D* a = ramp(16, 16, 1);
  Texture2D* b = ramp(32, 16, 2);
  MergeNode* m = MergeNode::create();
  scene->addChild(m);
  // More batches of nothing but empty sprites than a merged call has matrices, between
  // batches that draw.
  m->addChild(batch(a, 30, 30, 1));
  for (int i = 0; i < 3 * QuadMerger::kMaxMatrices; ++i) {
    SpriteBatchNode* empty = SpriteBatchNode::createWithTexture(i % 2 ? a : b);
    empty->addChild(Sprite::create());
    empty->setPosition(Point(float(i), float(i)));
    m->addChild(empty);
  }
  m->addChild(batch(b, 60, 50, 2));
  const Drawn merged = draw(true), separate = draw(false);
  EXPECT_TRUE(merged.pixels == separate.pixels);
  EXPECT_LE(merged.calls, 4u);
}

TEST_F(QuadMergerTest, MergedDrawsSurviveALostContextAndRebuiltPrograms) {
  Texture2D* a = ramp(16, 16, 1);
  Texture2D* b = ramp(32, 16, 2);
  MergeNode* m = MergeNode::create();
  scene->addChild(m);
  for (int i = 0; i < 6; ++i) m->addChild(batch(i % 2 ? a : b, 25.0f + 14.0f * i, 20.0f + 10.0f * i, i));
  const Drawn before = draw(true);
  ASSERT_TRUE(view->recreateContext());
  GLResources::contextRecreated();
  const Drawn after = draw(true);
  EXPECT_EQ(after.calls, 1u);
  EXPECT_TRUE(after.pixels == before.pixels) << "merged draws differ after the context came back";
  expectSamePixels(1, 6);
  // Programs dropped from the cache and built again draw the same.
  ShaderCache::getInstance()->purge();
  const Drawn rebuilt = draw(true);
  EXPECT_TRUE(rebuilt.pixels == before.pixels) << "merged draws differ after the programs were rebuilt";
}

}  // namespace
