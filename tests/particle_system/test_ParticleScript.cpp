// Both particle classes as scripts see them, through the generated script API.
extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "bindings/ApiBinding.h"
#include "engine/script/LuaEngine.h"
#include "tests/particle_system/PSysFixture.h"
#include "tests/support/ScriptApiSupport.h"

namespace psystest {
namespace {

// Script code runs here against the scene of PSysTest, which Lua sees as the global "scene". Tests
// keep a created system in the global "ps", so a later eval can go on with what an earlier one
// made.
class PSysScriptTest : public PSysTest, protected kivotest::ScriptApi {
 protected:
  void SetUp() override {
    PSysTest::SetUp();
    ASSERT_TRUE(openScriptApi());
    // Drops whatever opening the API left on the stack.
    lua_settop(L, 0);
    engine_->getLuaStack()->pushObject(scene, "Scene");
    lua_setglobal(L, "scene");
    // The baseline for handler counts, taken before a test registers anything.
    handlersBefore_ = engine_->getHandlerCount();
  }
  void TearDown() override {
    // Both globals are cleared while the state and the scene still exist. The leak check comes
    // last, once the base fixture has let go of its own objects.
    lua_pushnil(L);
    lua_setglobal(L, "scene");
    lua_pushnil(L);
    lua_setglobal(L, "ps");
    PSysTest::TearDown();
    expectNothingLeaked();
  }
};

TEST_F(PSysScriptTest, SystemOperations) {
  // The two zeros only fill GetPosition's parameters; the position comes back as two results.
  EXPECT_EQ(eval("ps = ParticleSystemManager:sharedParticleSystemManager():createWithNameLua(scene, 80, 60, 'paths', 0)"
                 " ps:SetPosition(3, -4) local x, y = ps:GetPosition(0, 0) return x .. ',' .. y"),
            "3,-4");
  EXPECT_EQ(eval("ps:SetScale(2, 3) return ps:getTimeLength()"), "200");
  EXPECT_EQ(eval("return ps:getTextureCount()"), "4");
  // Stored "x/y.png", "y.png", "fx/smoke/a.png", "fx/none.png".
  EXPECT_EQ(eval("return ps:getTextureName(0) .. ' ' .. ps:getTextureName(1) .. ' ' .. ps:getTextureName(2)"
                 " .. ' ' .. ps:getTextureName(3)"),
            "particles/textures/y.png y.png particles/textures/smoke/a.png particles/textures/none.png");
  // With four textures the valid indexes are 0 to 3, so -1 and 4 lie just outside on either side.
  EXPECT_EQ(eval("return ps:getTextureName(-1) == nil and ps:getTextureName(ps:getTextureCount()) == nil"), "true");
  // SetPosition(3, -4) above did not move the node, which stays where it was created.
  EXPECT_EQ(eval("return ps:getPositionX() .. ',' .. ps:getPositionY()"), "80,60") << "the node's own position";
}

TEST_F(PSysScriptTest, PlayEndHandlerRunsOnceThenTheSystemGoesWithItsHandler) {
  ASSERT_EQ(eval("ended = 0 ps = ParticleSystemManager:sharedParticleSystemManager()"
                 ":createWithNameLua(scene, 0, 0, 'timed', 2)"
                 " ps:registerPlayEndCallbackHandler(function() ended = ended + 1 end)"
                 " ps:registerPlayEndCallbackHandler(function() ended = ended + 10 end)"
                 " return ps:getTimeLength()"),
            "3.5");
  EXPECT_EQ(engine_->getHandlerCount(), handlersBefore_ + 1) << "the replaced handler was released";
  // Two passes of 3.5 s take about 210 frames of 1/30 s; the other ten leave room for clock
  // rounding and for the removal, which comes a frame after the end.
  for (int i = 0; i < 220; ++i) frame(1.0f / 30);
  // The first handler would add 1 and the second adds 10, so 10 means the second alone ran, once:
  // 11 would be both, 20 the second twice.
  EXPECT_EQ(eval("return ended"), "10");
  EXPECT_EQ(scene->getChildrenCount(), 0u);
  EXPECT_EQ(engine_->getHandlerCount(), handlersBefore_) << "released with the system";
}

// At the end the native observer hears first, then the script, both while the system still
// counts as playing; it stops drawing right after.
TEST_F(PSysScriptTest, TheListenerHearsTheEndBeforeTheScriptHandler) {
  // Leaves its mark in a Lua global, which lets the script handler itself tell whether the
  // listener ran before it.
  struct Listener : ParticleSystem::PSListener {
    lua_State* L = nullptr;
    bool playing = false;
    void OnPlayEnd(ParticleSystem* system) override {
      playing = system->isPlaying();
      lua_pushboolean(L, 1);
      lua_setglobal(L, "listenerHeard");
    }
  } listener;
  listener.L = L;
  ASSERT_EQ(eval("listenerHeard = false order = nil ps = ParticleSystemManager:sharedParticleSystemManager()"
                 ":createWithName(scene, Point(0, 0), 0, 'no_such_effect', false, 0)"
                 " ps:registerPlayEndCallbackHandler(function() order = listenerHeard and 'listener first' or"
                 " 'handler first' end) return ps:getTimeLength()"),
            "2");
  // The system is the scene's only child, so front() finds the one the script made.
  ParticleSystem* s = static_cast<ParticleSystem*>(scene->getChildren().front());
  s->SetListener(&listener);
  // The missing effect lasts 2 s, about 60 frames, well within the 100 given here.
  EXPECT_GT(framesUntilEnd(s, 1.0f / 30, 100), 0);
  EXPECT_EQ(eval("return order"), "listener first");
  EXPECT_TRUE(listener.playing);
  EXPECT_FALSE(s->isPlaying());
}

TEST_F(PSysScriptTest, CreateWithNameTakesAPointAndTheLoopFlag) {
  EXPECT_EQ(eval("local m = ParticleSystemManager:sharedParticleSystemManager() m:LoadParticleSystems('x')"
                 " local p = m:createWithName(scene, Point(7, 8), 3, 'timed', false, 1)"
                 " return p:getPositionX() .. ',' .. p:getPositionY() .. ',' .. scene:getChildrenCount()"),
            "7,8,1");
  // A chunk that returns nothing evaluates to an empty string, so this also shows that no error
  // was raised.
  EXPECT_EQ(eval("ParticleSystemManager:sharedParticleSystemManager():cleanupCache()"), "");
}

// One call lacks its last argument, one passes nil as the handler and one has an argument too
// many. The second creates its system properly, so the error comes from the registration.
TEST_F(PSysScriptTest, WrongArgumentsRaiseTheBindingError) {
  for (const char* code : {"ParticleSystemManager:sharedParticleSystemManager():createWithNameLua(scene, 0, 0, 'timed')",
                           "ParticleSystemManager:sharedParticleSystemManager():createWithNameLua(scene, 0, 0, 'timed', 1)"
                           ":registerPlayEndCallbackHandler(nil)",
                           "ParticleSystemManager:sharedParticleSystemManager():cleanupCache(1)"}) {
    const std::string error = errorOf(code);
    EXPECT_NE(error.find("error in function"), std::string::npos) << code << ": " << error;
  }
}

}  // namespace
}  // namespace psystest
