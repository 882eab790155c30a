// The engine's own script bindings driven by scripts: scenes, nodes, actions with script
// call-backs, the scheduler entry, value copies and proxies of destroyed nodes.
#include <string>

#include "bindings/ApiBinding.h"
#include "engine/Director.h"
#include "engine/Object.h"
#include "engine/KeypadDispatcher.h"
#include "engine/Scheduler.h"
#include "engine/Touch.h"
#include "engine/TouchDispatcher.h"
#include "engine/script/LuaEngine.h"
#include "engine/audio/AudioEngine.h"
#include "tests/app/ScriptTestSupport.h"

using testsupport::ScriptTest;

class EngineBindingsTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    tolua_api_open(L);
    lua_settop(L, 0);
  }
  // The director is reset first and one frame is run so that the pool can let go of the scene's
  // nodes. The script's globals are then cleared and collected while the interpreter still exists,
  // which the base TearDown comes after.
  void TearDown() override {
    engine::Director::getInstance()->reset();
    frames(1);
    run("scene = nil; layer = nil; sprite = nil; node = nil; collectgarbage()");
    ScriptTest::TearDown();
  }
  // Advances the engine by a fixed step of 1/60 s, so the timings in the tests do not depend on
  // the real clock.
  void frames(int n) {
    for (int i = 0; i < n; ++i) engine::Director::getInstance()->mainLoop(1.0f / 60);
  }
  // A global that was never set reads as false, so EXPECT_TRUE also fails when the script did not
  // get as far as setting it.
  bool globalBool(const char* name) {
    lua_getglobal(L, name);
    bool v = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return v;
  }
};

TEST_F(EngineBindingsTest, ScriptBuildsAndRunsAScene) {
  // The 7 in addChild is the tag that getChildByTag looks up, and the lookup has to return the
  // same userdata the script already holds. 128.9 is passed as the opacity to show that the
  // fraction is dropped.
  run("scene = Scene:create()\n"
      "layer = LayerColor:create(Color4B(255, 0, 0, 255), 100, 50)\n"
      "scene:addChild(layer, 1, 7)\n"
      "Director:getInstance():runWithScene(scene)\n"
      "sameProxy = rawequal(scene:getChildByTag(7), layer)\n"
      "running = layer:isRunning()\n"
      "layer:setPosition(10, 20)\n"
      "x = layer:getPositionX()\n"
      "layer:setOpacity(128.9)\n"
      "opacity = layer:getOpacity()\n"
      "w = Director:getInstance():getWinSize().width\n");
  EXPECT_TRUE(globalBool("sameProxy"));
  EXPECT_TRUE(globalBool("running"));
  EXPECT_EQ(globalNumber("x"), 10);
  EXPECT_EQ(globalNumber("opacity"), 128) << "the opacity byte is a number, truncated";
  EXPECT_EQ(engine::Director::getInstance()->getRunningScene() != nullptr, true);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(EngineBindingsTest, GeometryResultsAreCopies) {
  // The box and the position are changed after being fetched, and the node must still report a
  // width of 30 and an x of 0. The edges of a Rect belong to it: (10, 10) is inside a 10 by 10
  // box, and 10.5 is outside.
  run("node = Node:create()\n"
      "node:setContentSize(Size(30, 40))\n"
      "local r = node:boundingBox()\n"
      "r.size = Size(1, 1)\n"
      "local p = node:getPosition(); p.x = 99\n"
      "unchanged = node:boundingBox().size.width == 30 and node:getPositionX() == 0\n"
      "local a = Rect(0, 0, 10, 10)\n"
      "inside = a:containsPoint(Point(10, 10)) and not a:containsPoint(Point(10.5, 0))\n");
  EXPECT_TRUE(globalBool("unchanged"));
  EXPECT_TRUE(globalBool("inside"));
}

TEST_F(EngineBindingsTest, SequenceWithScriptCallbackPassesTheNode) {
  // Builds one sequence from a table and one from separate arguments. The callbacks add 1 and 10,
  // so a total of 11 shows that each ran exactly once.
  run("scene = Scene:create()\n"
      "node = Node:create()\n"
      "scene:addChild(node)\n"
      "Director:getInstance():runWithScene(scene)\n"
      "hits = 0\n"
      "node:runAction(Sequence:create({ DelayTime:create(0.05),\n"
      "  LuaCallFunc:create(function(n) hits = hits + 1; same = rawequal(n, node) end) }))\n"
      "node:runAction(Sequence:create(DelayTime:create(0.01), LuaCallFunc:create(function() hits = hits + 10 end)))\n");
  // Taken after both sequences exist, so their two handlers are already included; that is why the
  // count ends two lower.
  int before = engine_->getHandlerCount();
  // Eight frames make about 0.133 s, well past the longer delay of 0.05 s.
  frames(8);
  EXPECT_EQ(globalNumber("hits"), 11);
  EXPECT_TRUE(globalBool("same"));
  frames(2);  // finished sequences are dropped with their handlers
  EXPECT_EQ(engine_->getHandlerCount(), before - 2);
  EXPECT_NE(errorOf("Sequence:create({ 1 })").find("not an action"), std::string::npos);
}

TEST_F(EngineBindingsTest, SchedulerEntryCallsUntilRemoved) {
  int before = engine_->getHandlerCount();
  // With an interval of 0 the function is called once per frame, so three frames give three ticks
  // and a total of 3/60. The total is compared with a tolerance because the step is a float.
  run("ticks = 0; total = 0\n"
      "id = Director:getInstance():getScheduler():scheduleScriptFunc("
      "  function(dt) ticks = ticks + 1; total = total + dt end, 0, false)");
  EXPECT_EQ(engine_->getHandlerCount(), before + 1);
  frames(3);
  EXPECT_EQ(globalNumber("ticks"), 3);
  EXPECT_NEAR(globalNumber("total"), 3.0 / 60, 1e-6);
  run("Director:getInstance():getScheduler():unscheduleScriptEntry(id)");
  // Two more frames pass after the removal: the tick count must stay at 3, and the function's
  // reference must be gone.
  frames(2);
  EXPECT_EQ(globalNumber("ticks"), 3);
  EXPECT_EQ(engine_->getHandlerCount(), before);
  EXPECT_NE(errorOf("Director:getInstance():getScheduler():scheduleScriptFunc(nil, 0, false)")
                .find("error in function 'scheduleScriptFunc'"),
            std::string::npos);
}

TEST_F(EngineBindingsTest, CallsThroughAProxyOfADestroyedNodeRaise) {
  // The script's variable does not keep the layer alive. Once it has left its parent, only the
  // pool still holds it, and the next frame ends that.
  run("scene = Scene:create()\n"
      "layer = Layer:create()\n"
      "scene:addChild(layer)\n"
      "Director:getInstance():runWithScene(scene)\n"
      "layer:removeFromParentAndCleanup(true)\n");
  frames(1);  // the pool lets go of the layer: nothing owns it any more
  struct Case {
    const char* code;
    const char* error;
  } cases[] = {
      {"layer:getTag()", "invalid 'self' in function 'getTag'"},
      {"layer:setTouchEnabled(true)", "invalid 'self' in function 'setTouchEnabled'"},
      {"scene:addChild(layer)", ""},  // a null child is refused by the engine, not a crash
  };
  for (const auto& c : cases) {
    std::string err = errorOf(c.code);
    // An empty text asks for no particular message: the case is there to show that the call comes
    // back, and the stack check below covers it as well.
    if (*c.error) {
      EXPECT_NE(err.find(c.error), std::string::npos) << c.code << ": " << err;
    }
  }
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(EngineBindingsTest, StopAllEffectsComesFromTheApiModule) {
  // The script and the C++ checks use the same AudioEngine instance, so what the script starts and
  // stops can be read back here.
  run("audio = AudioEngine:getInstance(); audio:playEffect('a.ogg', true); audio:playEffect('b.ogg')");
  EXPECT_EQ(engine::AudioEngine::getInstance()->getPlayingEffectCount(), 2u);
  run("audio:stopAllEffects(); audio = nil");
  EXPECT_EQ(engine::AudioEngine::getInstance()->getPlayingEffectCount(), 0u);
  EXPECT_EQ(engine::AudioEngine::getInstance()->getRequests().back(), "stopAllEffects");
}

// A layer's script touch handler sees every phase of a touch it claimed, and none of one it
// let go; its keypad handler hears the back and menu keys.
TEST_F(EngineBindingsTest, LayerScriptHandlersReceiveTouchesAndKeys) {
  // claim is a global that the handler reads on each call, so the test can change the answer
  // between touches without registering again. The coordinate is rounded because it may come back
  // with a small float error, and the text is compared exactly.
  run("scene = Scene:create()\n"
      "layer = Layer:create()\n"
      "seen = {}\n"
      "claim = true\n"
      "layer:registerScriptTouchHandler(function(phase, x, y)\n"
      "  seen[#seen + 1] = phase .. ' ' .. math.floor(x + 0.5)\n"
      "  return claim\n"
      "end)\n"
      "keys = {}\n"
      "layer:registerScriptKeypadHandler(function(event) keys[#keys + 1] = event end)\n"
      "layer:setTouchEnabled(true)\n"
      "layer:setKeypadEnabled(true)\n"
      "scene:addChild(layer)\n"
      "Director:getInstance():runWithScene(scene)\n");
  engine::Director* d = engine::Director::getInstance();
  // Takes the phase as a member function pointer, so that one helper can send all three phases.
  // The same Touch object is passed for a whole touch, and only its position changes.
  auto touchAt = [&](int id, float x, void (engine::TouchDispatcher::*phase)(const std::vector<engine::Touch*>&),
                     engine::Touch* t) {
    t->setTouchInfo(id, x, 100);
    (d->getTouchDispatcher()->*phase)({t});
  };
  auto* first = new engine::Touch();
  touchAt(1, 10, &engine::TouchDispatcher::touchesBegan, first);
  touchAt(1, 20, &engine::TouchDispatcher::touchesMoved, first);
  touchAt(1, 30, &engine::TouchDispatcher::touchesEnded, first);
  first->release();
  // From here the handler returns false for the began phase, so the moves to 50 and 60 must not
  // arrive and the list ends with 'began 40'.
  run("claim = false");
  auto* second = new engine::Touch();
  touchAt(2, 40, &engine::TouchDispatcher::touchesBegan, second);
  touchAt(2, 50, &engine::TouchDispatcher::touchesMoved, second);
  touchAt(2, 60, &engine::TouchDispatcher::touchesEnded, second);
  second->release();
  d->getKeypadDispatcher()->dispatchKeypad(engine::kKeypadBack);
  d->getKeypadDispatcher()->dispatchKeypad(engine::kKeypadMenu);
  run("phases = table.concat(seen, ','); keyText = table.concat(keys, ',')");
  lua_getglobal(L, "phases");
  EXPECT_STREQ(lua_tostring(L, -1), "began 10,moved 20,ended 30,began 40");
  lua_getglobal(L, "keyText");
  EXPECT_STREQ(lua_tostring(L, -1), "backClicked,menuClicked");
  // The stack is cleared only after both comparisons, since the pointers from lua_tostring are
  // guaranteed only while the strings are on it.
  lua_settop(L, 0);
  const int handlersBefore = engine::LuaEngine::defaultEngine()->getHandlerCount();
  run("layer:unregisterScriptTouchHandler(); layer:unregisterScriptKeypadHandler()");
  // The touch and the keypad function each held one reference, so unregistering both must lower
  // the count by two.
  EXPECT_EQ(engine::LuaEngine::defaultEngine()->getHandlerCount(), handlersBefore - 2);
  EXPECT_EQ(lua_gettop(L), 0);
}
