#pragma once
// TextTest plus the script engine with the text classes bound (generated from the real
// packages), the on-demand atlas set up, and helpers to run script code.
extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "TextFixture.h"
#include "UI/text/TLLabelRichTex.h"
#include "UI/text/TLRichTexVerbatim.h"
#include "engine/script/BindingSupport.h"
#include "engine/script/LuaEngine.h"

TOLUA_API int tolua_textapi_open(lua_State* L);

namespace texttest {

class LabelTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    engine_ = engine::LuaEngine::defaultEngine();
    engine::ScriptEngineManager::shared()->setScriptEngine(engine_);
    L = engine_->getLuaState();
    static bool opened = false;
    if (!opened) {
      tolua_textapi_open(L);
      opened = true;
    }
    ASSERT_TRUE(font_->createFontTexture());
    handlers_ = engine_->getHandlerCount();
    run("calls = {}");
  }
  void TearDown() override {
    run("TLFontTex:setParseRichTextHandler(function() end) calls = nil label = nil");
    if (TLFontTex::ms_nParseHandle) engine_->removeScriptHandler(TLFontTex::ms_nParseHandle);
    TLFontTex::ms_nParseHandle = 0;
    EXPECT_EQ(lua_gettop(L), 0) << "script stack left unbalanced";
    lua_settop(L, 0);
    TextTest::TearDown();
    lua_gc(L, LUA_GCCOLLECT, 0);
  }

  void run(const std::string& code) {
    if (luaL_dostring(L, code.c_str()) != 0) ADD_FAILURE() << "script failed: " << lua_tostring(L, -1);
    lua_settop(L, 0);
  }
  // The label a script left in the global "label".
  template <typename T = TLLabelRichTex>
  T* global(const char* name = "label") {
    lua_getglobal(L, name);
    T* p = lua_isuserdata(L, -1) ? *static_cast<T**>(lua_touserdata(L, -1)) : nullptr;
    lua_settop(L, 0);
    return p;
  }
  std::string str(const std::string& expr) {
    luaL_dostring(L, ("return tostring(" + expr + ")").c_str());
    std::string s = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    lua_settop(L, 0);
    return s;
  }

  // Width and height of a glyph as a label of that size shows it.
  float advance(const char* ch, float size = 22) { return font_->getChatTextInfo(ch)->rect.size.width * size / 22; }
  float height(const char* ch, float size = 22) { return font_->getChatTextInfo(ch)->rect.size.height * size / 22; }

  engine::LuaEngine* engine_ = nullptr;
  lua_State* L = nullptr;
  int handlers_ = 0;
};

}  // namespace texttest
