// Movie clips and role clips as scripts see them, through the generated script API: the end
// handler, keyframe scripts (also ones that raise), argument checks and handler ownership.
extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "anim/MainSceneRoleMC.h"
#include "bindings/ApiBinding.h"
#include "engine/gl/SpriteBatchNode.h"
#include "engine/script/LuaEngine.h"
#include "tests/anim/movieclip/MovieClipFixture.h"
#include "tests/support/ScriptApiSupport.h"

namespace mctest {
namespace {

// Exercises clips from Lua and compares what scripts see with expected strings. The fixture opens
// the script API on L, publishes the scene as a global and resets the globals that the test
// scripts write. A test then runs a chunk, lets time pass with frames() and reads the outcome with
// eval(). Objects are destroyed while the script engine still exists, so that the handler count
// can be compared with the one taken in SetUp.
class MovieClipScriptTest : public MovieClipTest, protected kivotest::ScriptApi {
 protected:
  MovieClipScriptTest() : ScriptApi("nil") {}
  void SetUp() override {
    MovieClipTest::SetUp();
    ASSERT_TRUE(openScriptApi());
    lua_settop(L, 0);
    // Taken once the API is open, so that references made while opening it do not count against
    // the test.
    handlersBefore_ = engine_->getHandlerCount();
    // The scene, as scripts reach it.
    engine::LuaStack(L).pushObject(scene, "Scene");
    lua_setglobal(L, "scene");
    // The value -1 is one that select('#', ...) cannot give, so a handler that never ran is told
    // from one called without arguments.
    run("mc_trace = nil mc_after_raise = nil ended = 0 endArgs = -1");
  }
  void TearDown() override {
    engine::Director::getInstance()->reset();  // destroys the scene's clips and their handlers
    // The pool can hold the last reference to an object, so it is drained before anything is
    // counted, and the engine is removed only after the count.
    engine::AutoreleasePool::current()->drain();
    expectNothingLeaked();
    engine::ScriptEngineManager::shared()->removeScriptEngine();
    MovieClipTest::TearDown();
  }
  // Each step is a sixtieth of a second, so frames(60) lets about one second pass.
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame(1.0f / 60);
  }
};

TEST_F(MovieClipScriptTest, EndHandlerRunsOnceWithNoArgumentsAndStaysRegistered) {
  run("clip = MovieClip:createWithName('ten') scene:addChild(clip)"
      " clip:RegisterPlayEndCallbackHandler(function(...) ended = ended + 1 endArgs = select('#', ...) end)"
      " clip:play(0, -1)");
  frames(60);
  EXPECT_EQ(eval("return ended .. ',' .. endArgs"), "1,0");
  // Nothing is registered again here, so a count of 2 shows that the handler outlived its first
  // call.
  run("clip:play(8, -1)");
  frames(20);
  EXPECT_EQ(eval("return ended"), "2");
  // A new handler releases the old one (the teardown counts references).
  run("clip:RegisterPlayEndCallbackHandler(function() ended = 100 end) clip:play(9, 1)");
  frames(20);
  // A result of 3 would mean that the old handler had run in place of the new one.
  EXPECT_EQ(eval("return ended"), "100");
}

TEST_F(MovieClipScriptTest, KeyframeScriptsRunWhenTheirKeyframeIsEntered) {
  run("clip = MovieClip:createWithName('ten') scene:addChild(clip)");
  EXPECT_EQ(eval("return mc_trace"), "0");  // creation enters the first keyframes
  run("clip:play(0, -1, 1)");
  frames(120);
  // Read from the left: 0 from creation, 0 from play, 3 on the first pass, then 0 and 3 on the
  // extra loop.
  EXPECT_EQ(eval("return mc_trace"), "00303");  // play enters frame 0 again; one loop more
}

TEST_F(MovieClipScriptTest, ARaisingKeyframeScriptIsReportedAndTheClipGoesOn) {
  run("clip = MovieClip:createWithName('raise') scene:addChild(clip) clip:play(0, -1)");
  // Checked before any time passes, because the first keyframe is entered at once. Creation and
  // play can both enter it, hence at least one report and not exactly one.
  EXPECT_GE(logCount("boom"), 1);
  frames(20);
  EXPECT_EQ(eval("return mc_after_raise"), "true");
  EXPECT_EQ(eval("return clip:getSymbolInfo() ~= nil"), "true");
}

TEST_F(MovieClipScriptTest, AKeyframeScriptMayRemoveItsOwnClip) {
  // The scene's reference is the last one (the script's proxy does not own the clip); the clip
  // is released when the frame's update is over, not while it runs its layers.
  run("clip = MovieClip:createWithName('leave') scene:addChild(clip) clip:play(0, -1)");
  // Counted after play, so the drop by one has to come from the updates that follow.
  const unsigned children = scene->getChildrenCount();
  frames(12);
  EXPECT_EQ(scene->getChildrenCount(), children - 1);
  EXPECT_EQ(eval("return clip"), "nil");
}

TEST_F(MovieClipScriptTest, ScriptClassOperations) {
  EXPECT_EQ(eval("return MovieClip:createWithName('nobody')"), "nil");
  // Passing false here does not turn auto-clear off, as the next check shows; only setAutoClear
  // does.
  run("clip = MovieClip:createWithName('ten', false) scene:addChild(clip)");
  EXPECT_EQ(eval("return clip:getAutoClear()"), "true");
  EXPECT_EQ(eval("clip:setAutoClear(false) return clip:getAutoClear()"), "false");
  EXPECT_EQ(eval("clip:setFrameRate(24) return clip:getFrameRate()"), "24");
  EXPECT_EQ(eval("clip:setResetKeyframe(true) return clip:getResetKeyframe()"), "true");
  EXPECT_EQ(eval("local r = clip.mcBoundingBox return r.origin.x .. ',' .. r.size.height"), "-5,12");
  // Reading the property gives the script a copy: setting 99 on it leaves the clip's own height at
  // 12. Assigning a whole rectangle, as in the next check, does change the clip.
  EXPECT_EQ(eval("local r = clip.mcBoundingBox r.size.height = 99 return clip.mcBoundingBox.size.height"), "12");
  EXPECT_EQ(eval("clip.mcBoundingBox = Rect:new_local(1, 2, 3, 4) return getBoundingBox(clip).size.width"), "3");
  EXPECT_EQ(eval("return toMovieClip(clip) == clip and toMovieClip(MCLoader:sharedMCLoader():loadSprite('red')) == nil"),
            "true");
  // These calls and the playback calls below only have to finish without raising; their effect is
  // not checked here.
  run("local s = MCLoader:sharedMCLoader():loadSprite('white') clip:replaceNode('slot', s) clip:replaceSprite('red', 'blue')");
  run("clip:play(3, 0) clip:start() clip:pause()");
  EXPECT_EQ(eval("return tostring(toMovieClip(clip):getSymbolInfo() ~= nil)"), "true");
}

TEST_F(MovieClipScriptTest, ArgumentsAreChecked) {
  run("clip = MovieClip:createWithName('ten')");
  // Covers missing arguments, wrong types, a nil handler and, with setFrameRate(1, 2), one
  // argument too many.
  for (const char* code : {"clip:play()", "clip:play(1)", "clip:play('a', 'b')", "clip:RegisterPlayEndCallbackHandler(nil)",
                           "clip:replaceNode('slot')", "MovieClip:createWithName()", "clip:setFrameRate(1, 2)"}) {
    const std::string error = errorOf(code);
    EXPECT_NE(error.find("error in function"), std::string::npos) << code << ": " << error;
  }
}

TEST_F(MovieClipScriptTest, ADestroyedClipRaisesInvalidSelf) {
  run("clip = MovieClip:createWithName('ten')");
  // The clip was never added to the scene, so draining the pool destroys it while the Lua global
  // still refers to it.
  engine::AutoreleasePool::current()->drain();
  const std::string error = errorOf("clip:play(0, -1)");
  EXPECT_NE(error.find("invalid 'self' in function 'play'"), std::string::npos) << error;
}

TEST_F(MovieClipScriptTest, RoleClipScriptClass) {
  engine::SpriteBatchNode* batch =
      engine::SpriteBatchNode::createWithTexture(MCLoader::sharedMCLoader()->loadTexture("atlas/mc.png"));
  scene->addChild(batch);
  engine::LuaStack(L).pushObject(batch, "SpriteBatchNode");
  lua_setglobal(L, "batch");
  EXPECT_EQ(eval("return MainSceneRoleMC:createWithName('nobody', nil, batch)"), "nil");
  run("role = MainSceneRoleMC:createWithName('stand', nil, batch)");
  EXPECT_EQ(eval("local r = role.mcBoundingBox return r.origin.x .. ',' .. r.size.height"), "-8,32");
  run("role:setFrameRate(6, 12) role:playStand() role:setFlipX(true) role:setFlipY(false)"
      " role:setRoleSpriteOffsetX(3) role:setRoleSpriteOffsetY(4) role:setPosition(100, 50)");
  EXPECT_EQ(eval("return role:getRoleSpriteOffsetX() .. ',' .. role:getRoleSpriteOffsetY()"), "3,4");
  EXPECT_EQ(eval("return role:getRoleSprite():getPositionX()"), "87");  // 100 - 10 - 3
  // Without the flip, both distances are added once the position is reset: 100 + 10 + 3 = 113.
  EXPECT_EQ(eval("role:setFlipX(false) role:resetRoleSpritePosition() return role:getRoleSprite():getPositionX()"),
            "113");
  EXPECT_EQ(eval("role:resetRoleSpritePosition(true) role:playWalk() return role:getRoleSprite():getPositionY()"),
            "59");  // no walk cycle: left as it was (50 + 5 + 4)
}

}  // namespace
}  // namespace mctest
