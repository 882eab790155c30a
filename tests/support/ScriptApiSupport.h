#pragma once
// The script side of a test fixture: the process's default engine with the generated script
// API opened once per program, and chunks run, evaluated and checked for their error.
#include <gtest/gtest.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <string>

#include "bindings/ApiBinding.h"
#include "engine/script/LuaEngine.h"

namespace kivotest {

class ScriptApi {
 protected:
  // nilResult is what eval gives for a chunk whose first result is nil (or that has none).
  explicit ScriptApi(const char* nilResult = "") : nilResult_(nilResult) {}

  // Makes the default engine the script engine and opens the API on its state; false when
  // opening failed (the first time, which is the only time it is tried).
  bool openScriptApi() {
    engine_ = engine::LuaEngine::defaultEngine();
    engine::ScriptEngineManager::shared()->setScriptEngine(engine_);
    L = engine_->getLuaState();
    static bool opened = tolua_api_open(L) == 1;
    return opened;
  }
  // No handler reference made since handlersBefore_ was taken is still held; the stack is empty.
  void expectNothingLeaked() {
    EXPECT_EQ(engine_->getHandlerCount(), handlersBefore_) << "handler references leaked";
    EXPECT_EQ(lua_gettop(L), 0);
  }

  // Runs a chunk that must succeed.
  void run(const std::string& code) {
    if (luaL_dostring(L, code.c_str()) != 0) ADD_FAILURE() << "script failed: " << lua_tostring(L, -1);
    lua_settop(L, 0);
  }
  // Runs a chunk that must succeed; its first result as a string.
  std::string eval(const std::string& code) {
    std::string out;
    if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
      ADD_FAILURE() << "script failed: " << lua_tostring(L, -1);
    } else if (lua_isnil(L, -1)) {
      out = nilResult_;
    } else {
      lua_getglobal(L, "tostring");
      lua_pushvalue(L, -2);
      lua_call(L, 1, 1);
      out = lua_tostring(L, -1);
    }
    lua_settop(L, 0);
    return out;
  }
  // The error message of a chunk that must fail ("" when it succeeded).
  std::string errorOf(const std::string& code) {
    std::string msg;
    if (luaL_dostring(L, code.c_str()) != 0) msg = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    lua_settop(L, 0);
    return msg;
  }

  engine::LuaEngine* engine_ = nullptr;
  lua_State* L = nullptr;
  int handlersBefore_ = 0;

 private:
  const char* nilResult_;
};

}  // namespace kivotest
