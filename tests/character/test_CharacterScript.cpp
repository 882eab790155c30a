// The character classes as scripts see them, through the generated script API.
#include "character/TLModel.h"
#include "character/TLMoveObject.h"
#include "character/TLSprite.h"
#include "engine/script/BindingSupport.h"
#include "tests/character/CharacterFixture.h"

namespace chartest {
namespace {

class CharacterScriptTest : public CharacterTest {
 protected:
  void SetUp() override {
    CharacterTest::SetUp();
    // The cast makes the pointer agree with the type name "Node" under which scripts will see it.
    engine::pushUserType(L, static_cast<engine::Node*>(scene), "Node");
    lua_setglobal(L, "scene");
    lua_settop(L, 0);
  }
  void TearDown() override {
    // Releases the object while the scene still exists and before the base TearDown checks for
    // leaks. Tests that use the global obj can therefore leave it behind, even when an expectation
    // fails.
    run("if obj then TLMoveObject:releaseTLMoveObject(obj) obj = nil end scene = nil");
    CharacterTest::TearDown();
  }
};

TEST_F(CharacterScriptTest, MoveObjectClassVariablesAreReadableAndAssignable) {
  EXPECT_EQ(eval("return TLMoveObject.ms_fIconOffsetY"), "60");
  EXPECT_EQ(eval("return TLMoveObject.ms_fNameOffsetY"), "20");
  EXPECT_EQ(eval("return TLMoveObject.ms_fIconOffsetY"), "60");
  EXPECT_EQ(eval("local o = TLMoveObject:newTLMoveObject(scene, 0) local v = o.ms_fIconOffsetY TLMoveObject:releaseTLMoveObject(o) return v"), "60");
  run("TLMoveObject.ms_fNameOffsetY = 31");
  EXPECT_FLOAT_EQ(TLMoveObject::ms_fNameOffsetY, 31);
  // The variable is a C++ static that outlives this interpreter, so the value 20 has to be put
  // back for later tests.
  run("TLMoveObject.ms_fNameOffsetY = 20");
  // A wrong type is the binding's own assignment error, on the class as on an object.
  for (const char* code : {"TLMoveObject.ms_fNameOffsetY = 'x'",
                           "local o = TLMoveObject:newTLMoveObject(scene, 0) local ok, e = pcall(function() o.ms_fIconOffsetY = {} end)"
                           " TLMoveObject:releaseTLMoveObject(o) error(e, 0)"}) {
    // rfind with position 0 matches only at the start. The second snippet rethrows with level 0,
    // which adds no script position, so the prefix is still first.
    EXPECT_EQ(errorOf(code).rfind("invalid type in variable assignment.\n", 0), 0u) << code;
  }
  EXPECT_FLOAT_EQ(TLMoveObject::ms_fNameOffsetY, 20);
}

TEST_F(CharacterScriptTest, AMoveObjectActsMovesAndChainsMovesFromItsEndHandler) {
  // The first leg's end handler starts the second leg from inside the callback. The legs == 1
  // guard allows the chain once, and the inner handler raises the count to 2.
  run("obj = TLMoveObject:newTLMoveObject(scene, 2)"
      " obj:LoadAction(0, 'stand') obj:SetDefaultAction(0) obj:PlayAction(0, -1)"
      " obj:SetPosition(Point:new(0, 0))"
      " legs = 0"
      " obj:MoveToByTime(Point:new(10, 0), 0.25, function()"
      "   legs = legs + 1"
      "   if legs == 1 then obj:MoveToByTime(Point:new(10, 20), 0.25, function() legs = legs + 1 end, function() end) end"
      " end, function() end)");
  EXPECT_EQ(eval("return obj:GetCurrentMC():getFrameRate()"), "12");
  // Eight frames of 0.125 make 1 second, ample for two legs of 0.25 each.
  for (int i = 0; i < 8; ++i) frame(0.125f);
  EXPECT_EQ(eval("local p = obj:GetPosition() return legs .. ' ' .. p.x .. ' ' .. p.y"), "2 10 20");
  // A rectangle result is the script's own copy.
  EXPECT_EQ(eval("local r = obj:GetCollideRect() r.size.width = 1 return obj:GetCollideRect().size.width"), "16");
  EXPECT_EQ(eval("return obj:GetShadowSprite()"), "nil");
}

// A handler slot takes neither nil, nor a missing argument, nor a number; each must raise a
// binding error, not start a move without its callback.
TEST_F(CharacterScriptTest, HandlersAreRequired) {
  run("obj = TLMoveObject:newTLMoveObject(scene, 1)");
  for (const char* code : {"obj:MoveToByTime(Point:new(1, 1), 1, nil, nil)",
                           "obj:MoveToByTime(Point:new(1, 1), 1, function() end)",
                           "obj:PlayAnimationFromMoveObject(obj, 0, 1, function() end, 5)",
                           "TLMoveToEx:create(1, Point:new(0, 0), nil, function() end)"}) {
    EXPECT_NE(errorOf(code).find("error in function"), std::string::npos) << code;
  }
}

TEST_F(CharacterScriptTest, ModelScriptClass) {
  run("m = TLModel:createWithName('walker')");
  // Default texture-coordinate scale 1.5.
  TLModel* m = static_cast<TLModel*>(tolua_tousertype(L, (lua_getglobal(L, "m"), -1), nullptr));
  // Popping the userdata is harmless here because the global m still refers to it.
  lua_settop(L, 0);
  ASSERT_NE(m, nullptr);
  EXPECT_FLOAT_EQ(static_cast<TLSprite*>(m->getLayerNodes(0)[0])->getTexCoordScale(), 1.5f);
  EXPECT_EQ(eval("m:setPosition(3, 4) local x, y = m:getLayerFirstNodePosition('body') return x .. ',' .. y"),
            "3,20");
  EXPECT_EQ(eval("return m:getTextureName() .. ' ' .. m:getTimeLength() .. ' ' .. m.mcBoundingBox.size.height"),
            "atlas/hero.png 0.25 40");
  // Opacity is kept in one byte, so 300 wraps to 300 - 256 = 44.
  EXPECT_EQ(eval("m:setOpacity(300) return m:getOpacity()"), "44");
  EXPECT_EQ(eval("m:setColor(Color3B:new(1, 2, 3)) local c = m:getColor() return c.r .. c.g .. c.b"), "123");
  // "and" binds tighter than "or": with toMovieClip undefined the first half decides, otherwise
  // toMovieClip must refuse a TLModel by returning nil.
  EXPECT_EQ(eval("return toTLModel(m) ~= nil and toMovieClip == nil or toMovieClip(m) == nil"), "true");
  run("m:RegisterPlayEndCallbackHandler(function() trace('end') end)"
      " m:RegisterPreCallScript(function(src, name) trace(name) end)"
      " m:play(0, -1) m = nil");
  // The script's global was just cleared, so the scene has to take the model before the first
  // frame runs.
  scene->addChild(m);
  for (int i = 0; i < 6; ++i) frame(1.0f / 12);
  // The pre-call handler traces the name before each keyframe's own script traces k0 to k2. Six
  // frames of 1/12 cover 0.5 seconds, twice the model's length of 0.25, yet one pass and one "end"
  // are expected.
  EXPECT_EQ(traces(), "walker k0 walker k1 walker k2 end");
  EXPECT_EQ(eval("return TLModel:createWithName('textonly')"), "nil");
  m->removeFromParentAndCleanup(true);
}

}  // namespace
}  // namespace chartest
