// The moving object: actions with the return to the default one, the final action and death,
// moves and path motions, facing, the name label, the resource id, and a walking, turning
// figure checked by its pixels.
#include "character/TLMoveObject.h"

#include <cmath>

#include "UI/text/TLLabelRichTex.h"
#include "character/TLAnimation.h"
#include "character/TLModel.h"
#include "character/TLMoveToEx.h"
#include "engine/gl/GLStateCache.h"
#include "engine/script/BindingSupport.h"
#include "tests/character/CharacterFixture.h"

namespace chartest {
namespace {

class TLMoveObjectTest : public CharacterTest {
 protected:
  void TearDown() override {
    for (TLMoveObject* o : objects_) TLMoveObject::releaseTLMoveObject(o);
    objects_.clear();
    CharacterTest::TearDown();
  }
  // stand in slot 0 (the default, looping), strike in slot 1, strike in slot 2.
  TLMoveObject* make(int count = 3) {
    TLMoveObject* o = TLMoveObject::newTLMoveObject(scene, count);
    objects_.push_back(o);
    return o;
  }
  TLMoveObject* makeLoaded() {
    TLMoveObject* o = make();
    EXPECT_NE(o->LoadAction(0, "stand"), nullptr);
    EXPECT_NE(o->LoadAction(1, "strike"), nullptr);
    EXPECT_NE(o->LoadAction(2, "strike"), nullptr);
    o->SetDefaultAction(0, -1);
    return o;
  }
  void frames(float seconds, float dt = 1.0f / 24) {
    for (float t = 0; t < seconds - 1e-4f; t += dt) frame(dt);
  }
  std::vector<TLMoveObject*> objects_;
};

TEST_F(TLMoveObjectTest, StartsWithTheDocumentedFields) {
  TLMoveObject* o = make(2);
  EXPECT_EQ(o->GetObjectNode()->getParent(), scene);
  EXPECT_EQ(o->GetActionCount(), 2);
  EXPECT_EQ(o->GetCurLoops(), -2);
  EXPECT_EQ(o->GetCurMode(), -2);
  EXPECT_EQ(o->GetDefaultLoops(), -1);
  EXPECT_FLOAT_EQ(o->GetMoveSpeed(), 400);
  EXPECT_EQ(o->GetShadowSprite(), nullptr);
  EXPECT_EQ(o->GetCurrentMC(), nullptr);
  EXPECT_EQ(o->GetCollideRect(), engine::Rect(0, 0, 64, 128));
  EXPECT_EQ(o->LoadAction(2, "stand"), nullptr);  // outside the slots
  EXPECT_EQ(o->LoadAction(0, "nobody"), nullptr);
  EXPECT_FLOAT_EQ(o->GetActionTime(5), 0);
  EXPECT_EQ(o->GetActionSymbol(-1), nullptr);
  ASSERT_NE(o->LoadAction(1, "strike"), nullptr);
  EXPECT_EQ(o->GetCollideRect(), engine::Rect(-10, 0, 20, 50));  // the first loaded slot's box
  EXPECT_FLOAT_EQ(o->GetActionTime(1), 0.25f);
  EXPECT_EQ(o->GetActionSymbol(1)->name(), "strike");
}

TEST_F(TLMoveObjectTest, AnActionReturnsToTheDefaultWhenItEnds) {
  TLMoveObject* o = makeLoaded();
  o->PlayAction(0, -1);
  TLModel* stand = o->GetCurrentMC();
  ASSERT_EQ(stand, o->GetActionModel(0));
  o->PlayAction(1, 0);
  EXPECT_EQ(o->GetCurrentMC(), o->GetActionModel(1));
  EXPECT_EQ(stand->getParent(), nullptr);
  frames(0.4f);
  EXPECT_EQ(o->GetCurrentMC(), stand);
  EXPECT_TRUE(stand->getIsPlaying());
  EXPECT_EQ(o->GetCurAction(), 0);
  EXPECT_EQ(o->GetCurMode(), -1);
  // An index outside the slots takes the figure away.
  o->PlayAction(9, 0);
  EXPECT_EQ(o->GetCurrentMC(), nullptr);
  EXPECT_EQ(stand->getParent(), nullptr);
}

TEST_F(TLMoveObjectTest, TheDefaultActionPlayedOnceWithLoopsZeroDoesNotRestart) {
  TLMoveObject* o = makeLoaded();
  o->SetDefaultAction(0, 0);
  o->PlayAction(0, 0);
  frames(0.5f);
  EXPECT_EQ(o->GetCurrentMC(), o->GetActionModel(0));
  EXPECT_FALSE(o->GetCurrentMC()->getIsPlaying());
}

TEST_F(TLMoveObjectTest, AFinalActionLocksThenTheObjectFadesOutOverASecondAndHides) {
  TLMoveObject* o = makeLoaded();
  o->PlayAction(2, 0, 0);
  TLModel* strike = o->GetCurrentMC();
  ASSERT_EQ(strike, o->GetActionModel(2));
  EXPECT_TRUE(o->IsLocked());
  o->PlayAction(1, -1);  // refused
  EXPECT_EQ(o->GetCurrentMC(), strike);
  frames(0.3f);  // the strike ends at 0.25 s: no return to the default, the fade begins
  EXPECT_EQ(o->GetCurrentMC(), strike);
  EXPECT_TRUE(o->GetIsVisible());
  frames(0.5f);
  const int half = strike->getOpacity();
  EXPECT_GT(half, 60);
  EXPECT_LT(half, 200);
  EXPECT_TRUE(o->GetIsVisible());
  frames(0.6f);
  EXPECT_EQ(strike->getOpacity(), 0);
  EXPECT_FALSE(o->GetIsVisible());
}

TEST_F(TLMoveObjectTest, AFinalActionThatIsTheDefaultStillEndsInDeath) {
  TLMoveObject* o = makeLoaded();
  o->SetDefaultAction(1, 0);
  o->PlayAction(1, 0, 0);
  frames(1.5f);
  EXPECT_FALSE(o->GetIsVisible());
}

// A keyframe script may release the object while its action's last update runs: the action's
// end then reports to nobody.
TEST_F(TLMoveObjectTest, AnObjectReleasedByTheLastKeyframeScriptOfItsActionIsNotCalledBack) {
  TLMoveObject* o = TLMoveObject::newTLMoveObject(scene, 1);
  ASSERT_NE(o->LoadAction(0, "walker"), nullptr);
  frame(0);  // only the scripts' reference is left
  engine::pushUserType(L, static_cast<engine::Object*>(o), "TLMoveObject");
  lua_setglobal(L, "victim");
  run("function trace(s) if s == 'k2' and victim then TLMoveObject:releaseTLMoveObject(victim) victim = nil end end");
  o->PlayAction(0, 0);
  frame(0.3f);  // crosses the end: the last keyframe's script runs in the same update
  EXPECT_EQ(eval("return victim"), "nil");
}

TEST_F(TLMoveObjectTest, AMoveIsRetargetedFromWhereTheObjectIs) {
  TLMoveObject* o = make();
  o->SetPosition(engine::Point(0, 0));
  o->MoveToByTime(engine::Point(100, 0), 1.0f, 0, 0);
  TLMoveToEx* move = o->GetMoveAction();
  move->retain();  // kept to tell it from the next move
  frames(0.5f, 0.125f);
  EXPECT_NEAR(o->GetPosition().x, 50, 1e-3);
  o->MoveToByTime(engine::Point(50, 100), 1.0f, 0, 0);
  EXPECT_EQ(o->GetMoveAction(), move);  // the same move, reset in place
  frame(0.125f);
  EXPECT_NEAR(o->GetPosition().x, 50, 1e-3);
  EXPECT_NEAR(o->GetPosition().y, 12.5, 1e-3);
  frames(1.0f, 0.125f);
  EXPECT_NEAR(o->GetPosition().y, 100, 1e-3);
  // Finished: the next move is a new action.
  o->MoveToByTime(engine::Point(0, 0), 1.0f, 0, 0);
  EXPECT_NE(o->GetMoveAction(), move);
  EXPECT_TRUE(move->hasEnded());
  move->release();
  o->StopMoving();
  EXPECT_EQ(o->GetMoveAction(), nullptr);
  EXPECT_EQ(o->GetObjectNode()->numberOfRunningActions(), 0u);
}

TEST_F(TLMoveObjectTest, APathMotionFollowsTheSourcesPathFromTheSourcesPosition) {
  TLMoveObject* source = makeLoaded();
  source->SetPosition(engine::Point(100, 50));
  TLMoveObject* o = make();
  o->PlayAnimationFromMoveObject(source, 1, 1.0f, 0, 0);
  ASSERT_NE(o->GetPathAction(), nullptr);
  frames(0.5f, 0.125f);
  EXPECT_NEAR(o->GetPosition().x, 112, 1e-3);
  EXPECT_NEAR(o->GetPosition().y, 56, 1e-3);
  TLAnimation* path = o->GetPathAction();
  o->PlayAnimationFromMoveObject(source, 1, 1.0f, 0, 0);  // running: reset in place
  EXPECT_EQ(o->GetPathAction(), path);
  // No symbol or no path: nothing happens, and the handlers given are released.
  o->PlayAnimationFromMoveObject(source, 0, 1.0f, handler("function() end"), handler("function() end"));
  o->PlayAnimationFromMoveObject(nullptr, 1, 1.0f, handler("function() end"), handler("function() end"));
  EXPECT_EQ(o->GetPathAction(), path);
}

TEST_F(TLMoveObjectTest, FacingMirrorsTheFigure) {
  TLMoveObject* o = makeLoaded();
  o->SetPosition(engine::Point(50, 50));
  o->PlayAction(0, -1);
  const struct {
    engine::Point to;
    float scaleX;
  } cases[] = {{{80, 50}, 1}, {{20, 50}, -1}, {{50, 90}, -1}, {{51, 0}, 1}};
  for (const auto& c : cases) {
    o->SetDir(c.to);
    EXPECT_FLOAT_EQ(o->GetMCScaleX(), c.scaleX) << c.to.x << "," << c.to.y;
    EXPECT_FLOAT_EQ(o->GetCurrentMC()->getScaleX(), c.scaleX);
  }
  // Later actions start with it.
  o->PlayAction(1, 0);
  EXPECT_FLOAT_EQ(o->GetCurrentMC()->getScaleX(), 1);
  o->SetMCScaleY(0.5f);
  EXPECT_FLOAT_EQ(o->GetCurrentMC()->getScaleY(), 0.5f);
}

TEST_F(TLMoveObjectTest, TheNameLabelIsMadeOnceAboveTheFigure) {
  TLMoveObject* o = make();
  o->SetName("Aria");
  TLLabelRichTex* label = o->GetNameLabel();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->getParent(), o->GetObjectNode());
  EXPECT_FLOAT_EQ(label->getPositionX(), 0);
  EXPECT_FLOAT_EQ(label->getPositionY(), 128 + TLMoveObject::ms_fNameOffsetY);
  const unsigned children = o->GetObjectNode()->getChildrenCount();
  o->SetName("Brand");
  EXPECT_EQ(o->GetNameLabel(), label);
  EXPECT_EQ(o->GetObjectNode()->getChildrenCount(), children);
  EXPECT_STREQ(label->getString(), "Brand");
  EXPECT_STREQ(o->GetName(), "Brand");

  // Placed against the object's vertical scale.
  TLMoveObject* tall = makeLoaded();
  tall->SetMoveObjectScaleY(2);
  tall->SetName("Tall");
  const float y0 = 40 + TLMoveObject::ms_fNameOffsetY;  // stand's box is 40 high
  EXPECT_FLOAT_EQ(tall->GetNameLabel()->getPositionY(), y0 - std::fabs(std::trunc(2 * y0 - y0)) * 0.5f);
}

TEST_F(TLMoveObjectTest, ANewResourceIdDropsTheActions) {
  TLMoveObject* o = makeLoaded();
  o->PlayAction(0, -1);
  o->SetResID(0);  // the current id: nothing
  EXPECT_NE(o->GetCurrentMC(), nullptr);
  EXPECT_NE(o->GetActionModel(1), nullptr);
  o->SetResID(7);
  EXPECT_EQ(o->GetResID(), 7);
  EXPECT_EQ(o->GetCurrentMC(), nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(o->GetActionModel(i), nullptr);
  EXPECT_EQ(o->GetObjectNode()->getChildrenCount(), 0u);
}

TEST_F(TLMoveObjectTest, ThePreCallHandlerIsHandedToEveryModel) {
  TLMoveObject* o = make();
  ASSERT_NE(o->LoadAction(0, "stand"), nullptr);
  const int h = handler("function() end");
  o->RegisterPreCallScript(h);
  EXPECT_EQ(o->GetActionModel(0)->getPreCallHandler(), h);
  ASSERT_NE(o->LoadAction(1, "strike"), nullptr);
  EXPECT_EQ(o->GetActionModel(1)->getPreCallHandler(), h);
  o->UnRegisterPreCallScript();
  EXPECT_EQ(o->GetActionModel(0)->getPreCallHandler(), 0);
  EXPECT_EQ(o->GetActionModel(1)->getPreCallHandler(), 0);
}

TEST_F(TLMoveObjectTest, AWalkingTurningFigureIsDrawnWhereItGoesInOneCall) {
  TLMoveObject* o = makeLoaded();
  o->SetPosition(engine::Point(80, 40));
  o->PlayAction(0, -1);
  frame();
  // Facing right: red on the left half of the body (x 72..88, y 40..72), blue on the right.
  EXPECT_TRUE(kivotest::near(pixel(75, 56), {255, 0, 0, 255})) << pixel(75, 56);
  EXPECT_TRUE(kivotest::near(pixel(85, 56), {0, 0, 255, 255})) << pixel(85, 56);
  EXPECT_EQ(engine::GLStateCache::getInstance()->getLastFrameDrawCalls(), 1u);

  o->SetDir(engine::Point(40, 40));  // turns left: mirrored
  o->MoveToByTime(engine::Point(40, 40), 1.0f, 0, 0);
  frame(0.5f);
  EXPECT_NEAR(o->GetPosition().x, 60, 1e-3);
  EXPECT_TRUE(kivotest::near(pixel(55, 56), {0, 0, 255, 255})) << pixel(55, 56);
  EXPECT_TRUE(kivotest::near(pixel(65, 56), {255, 0, 0, 255})) << pixel(65, 56);
  EXPECT_TRUE(kivotest::near(pixel(85, 56), {0, 0, 0, 255})) << pixel(85, 56);
  frame(0.5f);
  frame(0.5f);
  EXPECT_TRUE(kivotest::near(pixel(35, 56), {0, 0, 255, 255})) << pixel(35, 56);
  EXPECT_TRUE(kivotest::near(pixel(45, 56), {255, 0, 0, 255})) << pixel(45, 56);
  EXPECT_TRUE(kivotest::near(pixel(60, 56), {0, 0, 0, 255})) << pixel(60, 56);
}

}  // namespace
}  // namespace chartest
