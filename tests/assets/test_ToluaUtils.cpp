// The script file globals over a real interpreter.
#include "AssetsFixture.h"

#include <cstring>

extern "C" {
#include <lauxlib.h>
#include <lualib.h>
}

#include "app/utils/ToluaUtils.h"

namespace assets_test {
namespace {

// Gives each test a fresh interpreter on top of the asset fixture, so globals set by one test's
// scripts cannot reach another.
class ToluaUtilsTest : public AssetsTest {
 protected:
  void SetUp() override {
    AssetsTest::SetUp();
    L = luaL_newstate();
    luaL_openlibs(L);
    EXPECT_EQ(tolua_utils_open(L), 0);
    // Opening must leave the stack empty, since run() counts everything on it as results of the
    // chunk.
    EXPECT_EQ(lua_gettop(L), 0);
  }
  void TearDown() override {
    lua_close(L);
    AssetsTest::TearDown();
  }
  // Runs a chunk; returns its error message or "ok:" followed by its results joined by ",".
  std::string run(const std::string& code) {
    std::string out;
    // A compile error and a runtime error both leave their message on top of the stack, so one
    // branch serves both. The "ok:" prefix keeps a returned string from being mistaken for a
    // message.
    if (luaL_loadstring(L, code.c_str()) || lua_pcall(L, 0, LUA_MULTRET, 0)) {
      out = lua_tostring(L, -1);
    } else {
      out = "ok:";
      for (int i = 1; i <= lua_gettop(L); ++i) {
        size_t len = 0;
        // lua_tolstring gives null for booleans, so they are spelled out here. It also reports the
        // length, which keeps embedded zero bytes; other values without a string form, such as
        // nil, fall back to their type name.
        const char* s = lua_isboolean(L, i) ? (lua_toboolean(L, i) ? "true" : "false") : lua_tolstring(L, i, &len);
        if (lua_isboolean(L, i)) len = std::strlen(s);
        out += (i > 1 ? "," : "") + (s ? std::string(s, len) : std::string(luaL_typename(L, i)));
      }
    }
    // Clearing the stack lets the next run() count its results from index 1 again.
    lua_settop(L, 0);
    return out;
  }
  lua_State* L = nullptr;
};

TEST_F(ToluaUtilsTest, ReadersReturnExactContentOrTheirFailure) {
  // The explicit length 5 keeps both zero bytes; a plain C string would end after "a".
  const std::string binary("a\0b\0\xff", 5);
  package(1, {{"data/blob.bin", binary}, {"main.lua", "return 1"}});
  // These two files lie in one directory each and are not among the files given to package(), so
  // the cases below can tell which places each reader searches.
  writeBytes(m_rw / "only_rw.txt", "rw");
  writeBytes(m_pkg / "only_pkg.txt", "pkg");
  ASSERT_TRUE(am()->Load());
  const std::string blobReal = am()->getRealPath("data/blob.bin");

  // select('#', ...) counts return values, which separates returning nothing (0) from returning a
  // nil (1). On a missing file getFileData raises an error, while the other readers return no
  // value.
  const std::pair<std::string, std::string> cases[] = {
      {"return getFileData('data/blob.bin')", "ok:" + binary},
      {"return getFileData('main.lua', 'r')", "ok:return 1"},
      {"return #getFileData('data/blob.bin')", "ok:5"},
      {"return getFileData('missing.lua')", "open file failed"},
      {"return getFileData()", "bad argument #1 to 'getFileData' (string expected, got no value)"},
      {"return getAssetsData('" + blobReal + "')", "ok:" + binary},
      {"return getAssetsData('only_rw.txt')", "ok:rw"},
      {"return getAssetsData('only_pkg.txt')", "ok:pkg"},
      {"return select('#', getAssetsData('missing'))", "ok:0"},
      {"return getExternalData('only_rw.txt')", "ok:rw"},
      {"return select('#', getExternalData('only_pkg.txt'))", "ok:0"},
      {"return getPackageData('only_pkg.txt', 'rb')", "ok:pkg"},
      {"return select('#', getPackageData('only_rw.txt'))", "ok:0"},
      {"return debugAssert(false, 'ignored')", "ok:nil"},
  };
  for (const auto& [code, expected] : cases) {
    // Errors carry the script position in front.
    const std::string got = run(code);
    // Successes must match whole, errors only at their end: for "open file failed" the last 16
    // characters are compared. The min keeps substr in range when the message is shorter than
    // expected, so the case fails normally instead of throwing.
    if (expected.rfind("ok:", 0) == 0) EXPECT_EQ(got, expected) << code;
    else EXPECT_EQ(got.substr(got.size() - std::min(got.size(), expected.size())), expected) << code;
    EXPECT_EQ(lua_gettop(L), 0);
  }
}

}  // namespace
}  // namespace assets_test

// Declared at global scope on purpose: inside the unnamed namespace it would name a different
// function with no definition.
int tolua_assets_binding_open(lua_State* L);

namespace assets_test {
namespace {

TEST_F(ToluaUtilsTest, ScriptClassReturnsContentAndSize) {
  tolua_assets_binding_open(L);
  const std::string binary("\0x\0", 3);
  package(4, {{"a.bin", binary}, {"b.lua", "x"}});
  // The size returned is the content's own and not the third argument: 0 goes in and 3 comes out
  // for a.bin, 9 goes in and 0 comes out for the absent file. The stored path is built from the
  // md5 of b.lua's content, "x".
  const std::pair<std::string, std::string> cases[] = {
      {"local am = AssetsManager:sharedAssetsManager() return am:Load(), am:getVersion(), am:getVersionName()",
       "ok:true,4,v4"},
      {"local s, n = AssetsManager:sharedAssetsManager():getFileContent('a.bin', 'rb', 0) return s, n",
       "ok:" + binary + ",3"},
      {"local s, n = AssetsManager:sharedAssetsManager():getFileContent('none', 'rb', 9) return s, n",
       "ok:nil,0"},
      {"local am = AssetsManager:sharedAssetsManager() return am:fileExists('b.lua'), am:isLuaFileExist('b'),"
       " am:supportAssetsUpgrade(), am:getRealPath('b.lua') == '" + assets::storedPath("b.lua", md5Of("x")) + "'",
       "ok:true,true,true,true"},
  };
  for (const auto& [code, expected] : cases) EXPECT_EQ(run(code), expected) << code;
  // Leaving out the third argument is an error, and its message must name the method.
  EXPECT_NE(run("AssetsManager:sharedAssetsManager():getFileContent('a.bin', 'rb')").find("getFileContent"),
            std::string::npos);
}

}  // namespace
}  // namespace assets_test
