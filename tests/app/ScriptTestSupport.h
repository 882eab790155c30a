#pragma once
// Shared fixture of the script host tests: the process's default engine, a log capture and
// a check that no handler reference or stack slot leaks out of a test.
#include <gtest/gtest.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <unistd.h>

#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/script/LuaEngine.h"
#include "tests/support/LogCapture.h"

namespace testsupport {

// A directory of this test process alone (tests run in parallel processes).
inline std::string processTempDir(const std::string& name) {
  return "/tmp/kivo-test-" + name + "-" + std::to_string(getpid()) + "/";
}

using kivotest::captureLog;
using kivotest::clearLog;
using kivotest::logLines;
using kivotest::logMutex;
using kivotest::logged;

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = engine::LuaEngine::defaultEngine();
    engine::ScriptEngineManager::shared()->setScriptEngine(engine_);
    L = engine_->getLuaState();
    lua_settop(L, 0);
    handlersBefore_ = engine_->getHandlerCount();
    clearLog();
    engine::setLogHook(captureLog);
    run("__G__TRACKBACK__ = nil");
  }
  void TearDown() override {
    engine::setLogHook(nullptr);
    EXPECT_EQ(engine_->getHandlerCount(), handlersBefore_) << "handler references leaked";
    lua_settop(L, 0);
  }
  // Runs a chunk that must succeed; fails the test with its message otherwise.
  void run(const char* code) {
    int top = lua_gettop(L);
    if (luaL_dostring(L, code) != 0) {
      ADD_FAILURE() << "script failed: " << lua_tostring(L, -1);
    }
    lua_settop(L, top);
  }
  // The error message of a chunk that must fail ("" when it succeeded).
  std::string errorOf(const char* code) {
    int top = lua_gettop(L);
    std::string msg;
    if (luaL_dostring(L, code) != 0) msg = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    lua_settop(L, top);
    return msg;
  }
  double globalNumber(const char* name) {
    lua_getglobal(L, name);
    double v = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return v;
  }
  std::string globalString(const char* name) {
    lua_getglobal(L, name);
    std::string v = lua_tostring(L, -1) ? lua_tostring(L, -1) : "<nil>";
    lua_pop(L, 1);
    return v;
  }
  // A handler reference for the global function name.
  int refGlobal(const char* name) {
    lua_getglobal(L, name);
    int ref = engine::LuaEngine::registerHandler(L, -1);
    lua_pop(L, 1);
    return ref;
  }

  engine::LuaEngine* engine_ = nullptr;
  lua_State* L = nullptr;
  int handlersBefore_ = 0;
};

}  // namespace testsupport
