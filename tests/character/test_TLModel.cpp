// The model: building on one batch and atlas, layer rebuilds, keyframe-script catch-up with
// the pre-call handlers, shortest-arc skew, colour and opacity tweens, queries, end calls.
#include "character/TLModel.h"

#include "anim/loader/NodeCasts.h"
#include "character/TLSprite.h"
#include "engine/gl/GLStateCache.h"
#include "engine/gl/Texture2D.h"
#include "tests/character/CharacterFixture.h"

namespace chartest {
namespace {

using TLModelTest = CharacterTest;

TLModel* make(const char* name) { return TLModel::createWithName(name, false, 1.0f); }

TEST_F(TLModelTest, BuildsSpritesOnTheTextureOfItsFirstPicture) {
  TLModel* m = make("walker");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->getNodeType(), 12);
  EXPECT_EQ(toTLModel(m), m);
  EXPECT_EQ(m->getTexture(), MCLoader::sharedMCLoader()->loadTexture("atlas/hero.png"));
  EXPECT_EQ(m->mcBoundingBox, engine::Rect(-8, 0, 16, 40));
  EXPECT_EQ(m->getContentSize(), engine::Size(16, 40));
  EXPECT_EQ(m->getFrameRate(), 12);
  EXPECT_FLOAT_EQ(m->getTimeLength(), 0.25f);
  EXPECT_FLOAT_EQ(m->getTimeLength(6), 0.5f);
  // The body layer shows its picture; the head layer pairs its three elements with three
  // sprites, of which only the picture is drawn.
  ASSERT_EQ(m->getLayerNodes(0).size(), 1u);
  EXPECT_EQ(m->getLayerNodes(0)[0]->getInstanceName(), "torso");
  ASSERT_EQ(m->getLayerNodes(1).size(), 3u);
  EXPECT_EQ(m->getLayerNodes(1)[0]->getParent(), nullptr);
  EXPECT_EQ(m->getLayerNodes(1)[1]->getParent(), nullptr);
  EXPECT_EQ(m->getLayerNodes(1)[2]->getParent(), m);
  EXPECT_EQ(m->getLayerNodes(1)[2]->getZOrder(), 1 - 100);
  EXPECT_EQ(m->getChildrenCount(), 2u);
  EXPECT_EQ(m->getTextureName(), "atlas/hero.png");

  TLModel* alien = make("alienfirst");
  ASSERT_NE(alien, nullptr);
  EXPECT_EQ(alien->getTexture(), MCLoader::sharedMCLoader()->loadTexture("atlas/other.png"));
  EXPECT_EQ(alien->getTextureName(), "atlas/other.png");

  EXPECT_EQ(make("textonly"), nullptr);  // nothing to take a texture from
  EXPECT_EQ(make("nobody"), nullptr);
  EXPECT_EQ(TLModel::createWithName(nullptr, false, 1.0f), nullptr);
}

TEST_F(TLModelTest, KeyframeScriptsCatchUpInOrderAfterPreCallHandlers) {
  TLModel* m = make("walker");
  ASSERT_NE(m, nullptr);
  m->SetPreCallScript(handler("function(src, name) trace('owner:' .. src .. ':' .. name) end"));
  m->RegisterPreCallScript(handler("function(src, name) trace('own:' .. name) end"));
  m->play(0, -1, 0, false);
  EXPECT_EQ(traces(), "");  // keyframe 0's script waits for the next update
  m->update(2.0f / 12);
  EXPECT_EQ(traces(),
            "owner:trace('k0'):walker own:walker k0 owner:trace('k1'):walker own:walker k1 "
            "owner:trace('k2'):walker own:walker k2");
  EXPECT_FLOAT_EQ(m->getLayerNodes(0)[0]->getPositionX(), 2);
  // The owner's handler is not the model's to release.
  const int owners = m->getPreCallHandler();
  m->UnRegisterPreCallScript();
  EXPECT_EQ(m->getRegisteredPreCallHandler(), 0);
  engine_->removeScriptHandler(owners);
}

TEST_F(TLModelTest, ALoopRunsEveryKeyframeScriptOfEachPassButKeyframeZerosOnce) {
  TLModel* m = make("walker");
  ASSERT_NE(m, nullptr);
  m->play(0, -1, -1, false);
  m->update(1.0f / 12);
  m->update(1.0f / 12);
  EXPECT_EQ(traces(), "k0 k1 k2");
  m->update(1.0f / 12 + 0.01f);  // past the end: back to frame 0
  EXPECT_EQ(m->getLayerKeyframe(0), 0);
  m->update(1.0f / 12);
  m->update(1.0f / 12);
  EXPECT_EQ(traces(), "k1 k2");
  // A pass that starts with a jump over keyframe 1 still runs keyframe 1's script before 2's:
  // the wrap took the record back to keyframe 0.
  m->update(1.0f / 12 + 0.01f);
  EXPECT_EQ(m->getLayerScriptKeyframe(0), 0);
  m->update(2.0f / 12);
  EXPECT_EQ(traces(), "k1 k2");
  EXPECT_TRUE(m->getIsPlaying());
}

TEST_F(TLModelTest, SkewTweensAlongTheShorterArc) {
  const struct {
    float a, b, p, expected;
  } cases[] = {
      {350, 10, 0.5f, 0},  {350, 10, 0.25f, 355}, {10, 350, 0.25f, 5}, {-30, 30, 0.25f, 345},
      {-30, 30, 0.5f, 0},  {0, 90, 0.5f, 45},     {90, 0, 0.25f, 67.5f}, {200, 10, 0.5f, 285},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(TLModelAngle(c.a, c.b, c.p), c.expected, 1e-3) << c.a << " to " << c.b << " at " << c.p;

  TLModel* m = make("skewer");
  ASSERT_NE(m, nullptr);
  m->play(0, -1, 0, false);
  m->update(1.0f / 12);  // a quarter of the way through the motion keyframe
  engine::Node* body = m->getLayerNodes(0)[0];
  EXPECT_NEAR(body->getSkewX(), 355, 1e-3);
  EXPECT_NEAR(body->getSkewY(), 345, 1e-3);
}

TEST_F(TLModelTest, ColourTweensOnlyTheChannelsThatDiffer) {
  TLModel* m = make("tinted");
  ASSERT_NE(m, nullptr);
  m->play(0, -1, 0, false);
  m->update(2.0f / 12);  // half way
  auto* body = static_cast<engine::Sprite*>(m->getLayerNodes(0)[0]);
  EXPECT_EQ(body->getColor(), engine::Color3B(100, 200, 50));
  EXPECT_EQ(body->getOpacity(), 155);
  // 400 and 150 half way: 400 keeps its low 8 bits (144), as the movie clip sets it.
  auto* hot = static_cast<engine::Sprite*>(m->getLayerNodes(1)[0]);
  EXPECT_EQ(hot->getColor(), engine::Color3B(144, 150, 10));
}

TEST_F(TLModelTest, ColourAndOpacityOfTheWholeModel) {
  TLModel* m = make("walker");
  ASSERT_NE(m, nullptr);
  m->setColor(engine::Color3B(10, 20, 30));
  m->setOpacity(77);
  for (engine::Node* child : m->getChildren()) {
    EXPECT_EQ(static_cast<engine::Sprite*>(child)->getColor(), engine::Color3B(10, 20, 30));
    EXPECT_EQ(static_cast<engine::Sprite*>(child)->getOpacity(), 77);
  }
  EXPECT_EQ(m->getColor(), engine::Color3B(10, 20, 30));
  EXPECT_EQ(m->getOpacity(), 77);
  m->clear();
  EXPECT_EQ(m->getColor(), engine::Color3B(255, 255, 255));
  EXPECT_EQ(m->getOpacity(), 255);
}

TEST_F(TLModelTest, LayerFirstNodePositionIsRelativeToTheModel) {
  TLModel* m = make("walker");
  ASSERT_NE(m, nullptr);
  m->setPosition(engine::Point(10, 20));
  const struct {
    const char* layer;
    float x, y;
  } cases[] = {{"body", 10, 36}, {"head", 10, 60}, {"missing", 10, 20}, {nullptr, 10, 20}};
  for (const auto& c : cases) {
    float x = -1, y = -1;
    m->getLayerFirstNodePosition(c.layer, &x, &y);
    EXPECT_FLOAT_EQ(x, c.x) << (c.layer ? c.layer : "null");
    EXPECT_FLOAT_EQ(y, c.y) << (c.layer ? c.layer : "null");
  }
}

TEST_F(TLModelTest, StartAndStopTwiceChangeNothingMore) {
  TLModel* m = make("walker");
  ASSERT_NE(m, nullptr);
  scene->addChild(m);
  m->play(0, -1, -1, false);
  ASSERT_TRUE(m->getIsPlaying());
  m->start();
  EXPECT_TRUE(m->getIsPlaying());
  EXPECT_TRUE(m->isUpdateScheduled());
  m->stop();
  m->stop();
  EXPECT_FALSE(m->getIsPlaying());
  EXPECT_FALSE(m->isUpdateScheduled());
  const float t = m->getCurTime();
  frame(0.5f);
  EXPECT_FLOAT_EQ(m->getCurTime(), t);
}

TEST_F(TLModelTest, EndOfPlayCallsTheHandlerOnceOrTheNativeCallbackInstead) {
  TLModel* m = make("walker");
  ASSERT_NE(m, nullptr);
  scene->addChild(m);
  m->RegisterPlayEndCallbackHandler(handler("function(...) trace('end' .. select('#', ...)) end"));
  m->play(0, -1, 0, false);
  for (int i = 0; i < 6; ++i) frame(1.0f / 12);
  EXPECT_EQ(traces(), "k0 k1 k2 end0");
  EXPECT_FALSE(m->getIsPlaying());

  struct Receiver : engine::Object {
    void ended(unsigned long p) { got.push_back(p); }
    std::vector<unsigned long> got;
  } receiver;
  m->RegisterPlayEndCallback(&receiver, &Receiver::ended, 7ul);
  m->play(0, -1, 1, false);  // two passes
  for (int i = 0; i < 12; ++i) frame(1.0f / 12);
  EXPECT_EQ(receiver.got, std::vector<unsigned long>{7ul});
  EXPECT_EQ(traces(), "k0 k1 k2 k1 k2");
  m->removeFromParentAndCleanup(true);
}

TEST_F(TLModelTest, AllOfAModelDrawsInOneCall) {
  TLModel* m = make("walker");
  ASSERT_NE(m, nullptr);
  m->setPosition(engine::Point(80, 40));
  scene->addChild(m);
  frame();
  EXPECT_EQ(engine::GLStateCache::getInstance()->getLastFrameDrawCalls(), 1u);
  // The body's left half is red, its right half blue; the head is green.
  EXPECT_TRUE(kivotest::near(pixel(76, 56), {255, 0, 0, 255})) << pixel(76, 56);
  EXPECT_TRUE(kivotest::near(pixel(84, 56), {0, 0, 255, 255})) << pixel(84, 56);
  EXPECT_TRUE(kivotest::near(pixel(85, 76), {0, 255, 0, 255})) << pixel(85, 76);
}

}  // namespace
}  // namespace chartest
