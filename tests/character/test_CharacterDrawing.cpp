// A crowd of named, walking characters drawn with their models and name labels merged into
// few draw calls gives the very pixels of every batch drawn alone, also with an invisible
// character, a character whose name holds an icon and nodes of other kinds on the object
// node drawn in their places between the batches.
#include <vector>

#include "UI/text/TLFontTex.h"
#include "UI/text/TLLabelRichTex.h"
#include "character/TLMoveObject.h"
#include "engine/LayerColor.h"
#include "engine/gl/GLStateCache.h"
#include "engine/gl/QuadMerger.h"
#include "engine/gl/Sprite.h"
#include "engine/gl/TextureCache.h"
#include "tests/character/CharacterFixture.h"

namespace chartest {
namespace {

class CharacterDrawingTest : public CharacterTest {
 protected:
  void SetUp() override {
    CharacterTest::SetUp();
    previous_ = g_pTLFontTex;
    TLFontTex::setFontName("fonts/Lolita.ttf");
    font_ = new TLFontTex();
    g_pTLFontTex = font_;
    ASSERT_TRUE(font_->createFontTexture());
  }
  void TearDown() override {
    engine::QuadMerger::setEnabled(true);
    for (TLMoveObject* o : objects_) TLMoveObject::releaseTLMoveObject(o);
    objects_.clear();
    engine::Director::getInstance()->reset();  // labels go before their glyph atlas
    engine::AutoreleasePool::current()->drain();
    g_pTLFontTex = previous_;
    delete font_;
    CharacterTest::TearDown();
  }
  TLMoveObject* walker(float x, float y, const char* name) {
    TLMoveObject* o = TLMoveObject::newTLMoveObject(scene, 2);
    EXPECT_NE(o->LoadAction(0, "stand"), nullptr);
    o->SetDefaultAction(0, -1);
    o->SetPosition(engine::Point(x, y));
    o->PlayAction(0, -1);
    o->SetName(name);
    o->SetDir(engine::Point(x + (int(x) % 2 ? 30.0f : -30.0f), y));
    o->MoveToByTime(engine::Point(160 - x, y + 3.3f), 5.0f, 0, 0);
    objects_.push_back(o);
    return o;
  }
  std::vector<uint8_t> draw(bool merged, unsigned* calls) {
    engine::QuadMerger::setEnabled(merged);
    frame(0.0f);
    *calls = engine::GLStateCache::getInstance()->getLastFrameDrawCalls();
    return view->getContext()->readPixels(0, 0, kivotest::kFrameW, kivotest::kFrameH);
  }
  TLFontTex* font_ = nullptr;
  TLFontTex* previous_ = nullptr;
  std::vector<TLMoveObject*> objects_;
};

TEST_F(CharacterDrawingTest, ANamedCrowdDrawsTheSamePixelsInFewCalls) {
  for (int i = 0; i < 12; ++i) walker(10.0f + 11.7f * i, 5.0f + 6.1f * (i % 5), i % 3 ? "Hero" : "Wyn");
  TLMoveObject::ms_fNameOffsetY = -60;  // labels over the figures of the crowd
  walker(70.3f, 12.8f, "Ada");
  TLMoveObject::ms_fNameOffsetY = 20;
  objects_[4]->SetIsVisible(false);
  // Drawn alone in their places: a veil over the figures drawn before one, a sprite in front of another.
  engine::LayerColor* layer = engine::LayerColor::create(engine::Color4B(40, 90, 200, 160), 400, 300);
  layer->setPosition(engine::Point(-200, -150));  // over the figures drawn before it
  objects_[6]->GetObjectNode()->addChild(layer, -1);
  engine::Sprite* badge = engine::Sprite::createWithSpriteFrame(MCLoader::sharedMCLoader()->loadSpriteFrame("alien"));
  ASSERT_NE(badge, nullptr);
  badge->setPosition(engine::Point(4.5f, 10.25f));
  objects_[7]->GetObjectNode()->addChild(badge, 2);
  // A name holding an icon: that label draws alone.
  engine::Sprite* icon = engine::Sprite::createWithSpriteFrame(MCLoader::sharedMCLoader()->loadSpriteFrame("head"));
  objects_[9]->GetNameLabel()->appendSpriteToCurrentLine(icon, 8, 8);

  unsigned mergedCalls = 0, separateCalls = 0;
  const std::vector<uint8_t> separate = draw(false, &separateCalls);
  const std::vector<uint8_t> merged = draw(true, &mergedCalls);
  ASSERT_EQ(merged.size(), separate.size());
  size_t differ = 0, glyphs = 0;
  for (size_t i = 0; i < merged.size(); i += 4) {
    for (int c = 0; c < 4; ++c) differ += merged[i + c] != separate[i + c] ? 1 : 0;
    glyphs += separate[i] > 200 && separate[i + 1] > 200 && separate[i + 2] > 200;  // white text
  }
  EXPECT_EQ(differ, 0u) << "bytes that differ between merged and separate drawing";
  EXPECT_GT(glyphs, 100u) << "the names should be drawn";
  // Separately: 12 models and 12 labels; merged: the runs between what draws alone.
  EXPECT_EQ(separateCalls, 24u + 1 + 1 + 1);
  EXPECT_LE(mergedCalls, 10u);
}

}  // namespace
}  // namespace chartest
