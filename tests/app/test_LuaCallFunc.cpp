// The script call-back action: what it passes, who owns its handler, what a copy carries.
#include <string>

#include "app/LuaCallFunc.h"
#include "bindings/ApiBinding.h"
#include "engine/Action.h"
#include "engine/Node.h"
#include "tests/app/ScriptTestSupport.h"

using testsupport::ScriptTest;

// Gives each test a script function that records how it was called, so the tests can read the
// outcome from globals.
class LuaCallFuncTest : public ScriptTest {
 protected:
  // The base set-up comes first because it provides L. The stack is emptied after the bindings are
  // opened so that later checks for a top of 0 hold.
  void SetUp() override {
    ScriptTest::SetUp();
    tolua_api_open(L);
    lua_settop(L, 0);
    // nargs starts at -1 to tell "never called" from "called with no arguments", which records 0.
    run("calls = 0; nargs = -1; argId = nil "
        "function record(...) calls = calls + 1; nargs = select('#', ...); "
        "  local n = ...; if n then argId = n:getObjectId() end end");
  }
  // A LuaCallFunc made by the script, retained for the test.
  LuaCallFunc* scriptAction() {
    run("made = LuaCallFunc:create(record)");
    lua_getglobal(L, "made");
    auto* action = static_cast<LuaCallFunc*>(tolua_tousertype(L, -1, nullptr));
    lua_pop(L, 1);
    run("made = nil");
    EXPECT_NE(action, nullptr);
    // The test's own reference keeps the action alive once the script global is cleared; each test
    // must release it.
    action->retain();
    return action;
  }
};

TEST_F(LuaCallFuncTest, InSequencePassesTheTargetNode) {
  int before = engine_->getHandlerCount();
  LuaCallFunc* call = scriptAction();
  EXPECT_EQ(engine_->getHandlerCount(), before + 1);
  engine::Node* node = engine::Node::create();
  node->retain();
  // The delay lasts 0.1 s: after a step of 0.05 the call is still waiting, and 0.05 + 0.06 = 0.11
  // carries the sequence past it.
  engine::Sequence* seq = engine::Sequence::createWithTwoActions(engine::DelayTime::create(0.1f), call);
  seq->retain();
  seq->startWithTarget(node);
  seq->step(0.05f);
  EXPECT_EQ(globalNumber("calls"), 0);
  seq->step(0.06f);
  EXPECT_TRUE(seq->isDone());
  EXPECT_EQ(globalNumber("calls"), 1);
  EXPECT_EQ(globalNumber("nargs"), 1);
  EXPECT_EQ(globalNumber("argId"), node->getObjectId());
  EXPECT_EQ(lua_gettop(L), 0);
  seq->release();
  call->release();
  node->release();
  // The pool may still hold references to the autoreleased objects, so the handler count is
  // compared only after it is drained.
  engine::AutoreleasePool::current()->drain();
  EXPECT_EQ(engine_->getHandlerCount(), before) << "the action releases its handler";
}

TEST_F(LuaCallFuncTest, WithoutTargetPassesNothingAndCopyCarriesNoHandler) {
  LuaCallFunc* call = scriptAction();
  // Updated directly, without startWithTarget, so there is no node to pass.
  call->update(1.0f);
  EXPECT_EQ(globalNumber("calls"), 1);
  EXPECT_EQ(globalNumber("nargs"), 0);
  auto* copy = static_cast<LuaCallFunc*>(call->copy());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->getHandler(), 0);
  // With handler 0 the copy's update calls nothing, and calls stays at 1.
  copy->update(1.0f);
  EXPECT_EQ(globalNumber("calls"), 1);
  call->release();
  engine::AutoreleasePool::current()->drain();
}

TEST_F(LuaCallFuncTest, CreateRequiresAFunction) {
  for (const char* code : {"LuaCallFunc:create(nil)", "LuaCallFunc:create(5)", "LuaCallFunc:create()",
                           "LuaCallFunc:create(record, 1)"}) {
    std::string err = errorOf(code);
    EXPECT_NE(err.find("error in function 'create'"), std::string::npos) << code << ": " << err;
  }
}
