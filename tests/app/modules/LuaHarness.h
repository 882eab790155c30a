#pragma once
// A fresh interpreter with the native modules opened as the launch opens them.
#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <lauxlib.h>
#include <lualib.h>
}

#include "app/modules/LuaModules.h"

namespace modules_test {

class LuaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    open("protobuf.c", luaopen_protobuf_c);
    open("struct", luaopen_struct);
    open("cmsgpack", luaopen_cmsgpack);
    ASSERT_EQ(lua_gettop(L), 0);
  }
  void TearDown() override { lua_close(L); }

  void open(const char* name, lua_CFunction opener) {
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaded");
    lua_pushcfunction(L, opener);
    lua_pushstring(L, name);
    lua_call(L, 1, 1);
    ASSERT_TRUE(lua_istable(L, -1)) << name;
    lua_setfield(L, -2, name);
    lua_pop(L, 2);
  }

  // Runs a chunk: "" when it succeeds, else the error message. The stack is left empty.
  std::string run(const std::string& code) {
    std::string err;
    if (luaL_loadstring(L, code.c_str()) || lua_pcall(L, 0, 0, 0)) err = lua_tostring(L, -1);
    lua_settop(L, 0);
    return err;
  }
  // Expects the chunk to fail with a message containing part.
  void expectError(const std::string& code, const std::string& part) {
    std::string err = run(code);
    EXPECT_NE(err.find(part), std::string::npos) << code << "\n  gave: " << (err.empty() ? "no error" : err);
  }

  lua_State* L = nullptr;
};

}  // namespace modules_test

namespace modules_test {
// Script helpers: same(a, b) compares deeply; check(got, want, what) raises when they differ;
// hex(s) shows bytes.
inline const char* kPrelude = R"lua(
local function same(a, b)
  if type(a) ~= type(b) then return false end
  if type(a) ~= "table" then return a == b or (a ~= a and b ~= b) end
  for k, v in pairs(a) do if not same(v, b[k]) then return false end end
  for k in pairs(b) do if rawget(a, k) == nil then return false end end
  return true
end
local function show(v)
  if type(v) ~= "table" then return type(v) == "string" and string.format("%q", v) or tostring(v) end
  local parts = {}
  for k, x in pairs(v) do parts[#parts + 1] = tostring(k) .. "=" .. show(x) end
  table.sort(parts)
  return "{" .. table.concat(parts, ",") .. "}"
end
function hex(s) return (s:gsub(".", function(c) return string.format("%02x", c:byte()) end)) end
function check(got, want, what)
  if not same(got, want) then error((what or "") .. ": got " .. show(got) .. ", want " .. show(want), 2) end
end
)lua";
}  // namespace modules_test
