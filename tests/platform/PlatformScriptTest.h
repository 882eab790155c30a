#pragma once
// The script host fixture with the platform's script API (its class packages bundled) opened.
#include "tests/app/ScriptTestSupport.h"

int tolua_platform_open(lua_State* L);

class PlatformScriptTest : public testsupport::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    tolua_platform_open(L);
    lua_settop(L, 0);
  }
  // The value of a script expression as "type:value" ("nil" for nil).
  std::string eval(const std::string& expr) {
    const std::string code = "local v = " + expr + "\nreturn v == nil and 'nil' or type(v) .. ':' .. tostring(v)";
    const int top = lua_gettop(L);
    std::string out;
    if (luaL_dostring(L, code.c_str()) != 0)
      out = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
    else
      out = lua_tostring(L, -1);
    lua_settop(L, top);
    return out;
  }
};
