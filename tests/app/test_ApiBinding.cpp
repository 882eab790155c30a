// The generated script API module: global constants, the image class's alignment codes, the
// launch's global functions and the binding's argument checks.
#include <string>

#include "app/DebugLog.h"
#include "bindings/ApiBinding.h"
#include "tests/app/ScriptTestSupport.h"


using testsupport::ScriptTest;

// Opens the API module once per test and then empties the stack, so that index -1 in a test refers
// to what the test itself has just pushed.
class ApiBindingTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    EXPECT_EQ(tolua_api_open(L), 1);
    lua_settop(L, 0);
  }
};

TEST_F(ApiBindingTest, GlobalConstants) {
  // Some values are sums of others: 513 is 1 + 512, 577 is 1 + 64 + 512 and 49 is 1 + 32 + 16.
  // Changing a flag therefore means changing the window kinds built from it.
  struct Case {
    const char* name;
    int value;
  } cases[] = {
      {"TL_RICH_STRING_FLAG_AUTO_WRAP", 0},   {"TL_RICH_STRING_FLAG_ONE_LINE_DOTDOTDOT", 2},
      {"TL_WINDOW_FLAG_ENABLE", 1},           {"TL_WINDOW_FLAG_TOUCH_OFF_DROP_DRAG", 16},
      {"TL_WINDOW_FLAG_CONTAINER", 512},      {"TL_WINDOW_UNIVARSAL", 1},
      {"TL_WINDOW_CONTAINER", 513},           {"TL_WINDOW_SCROLL", 577},
      {"TL_WINDOW_INPUT", 385},               {"TL_WINDOW_DRAG_DROP", 49},
      {"TL_EVENT_BUTTON_DOWN", 0},            {"TL_EVENT_BUTTON_CLICK", 4},
      {"TL_EVENT_SCROLL_CALCULATE_SCROLL_MAX_LENGTH", 12},
      {"TL_EVENT_ENCHANGED", 16},             {"TL_EVENT_DESTORY", 18},
      {"TL_EVENT_RESULT_NOT_SET_EVENT", -1},  {"TL_EVENT_RESULT_BUBLE_UP", 6},
      {"TL_EVENT_RESULT_DEFAULT_PROCESS", 7}, {"TL_SCROLL_TYPE_FREE", 3},
      {"TL_BUTTON_LOCATION_BOTTOM", 4},       {"TL_INPUT_TEXT_MODEL_ENGLISHNUMBER", 4},
      {"TL_INPUT_TEXT_MODEL_PASSWORD", 3},    {"TL_ACTION_TYPE_BLINK", 3},
  };
  for (const auto& c : cases) {
    lua_getglobal(L, c.name);
    // The type is checked as well as the value because lua_tonumber gives 0 for nil. Without it, a
    // missing constant whose expected value is 0, such as TL_EVENT_BUTTON_DOWN, would pass.
    EXPECT_EQ(lua_type(L, -1), LUA_TNUMBER) << c.name;
    EXPECT_EQ(lua_tonumber(L, -1), c.value) << c.name;
    lua_pop(L, 1);
  }
  // The window kinds are their flag combinations.
  run("ok = TL_WINDOW_SCROLL == TL_WINDOW_FLAG_ENABLE + TL_WINDOW_FLAG_SCROLL + TL_WINDOW_FLAG_CONTAINER"
      " and TL_WINDOW_DRAG_DROP == TL_WINDOW_FLAG_ENABLE + TL_WINDOW_FLAG_RECEIVE_DROP_DRAG + TL_WINDOW_FLAG_TOUCH_OFF_DROP_DRAG");
  lua_getglobal(L, "ok");
  EXPECT_TRUE(lua_toboolean(L, -1));
  lua_pop(L, 1);
}

// In hexadecimal the codes are two independent digits. The high digit is 1 for the top names, 2
// for the bottom names and 3 otherwise; the low digit is 1 for left, 2 for right and 3 otherwise.
// So 18 is 0x12, top right, and 51 is 0x33, centre on both axes.
TEST_F(ApiBindingTest, AlignmentCodesLiveInTheImageClass) {
  struct Case {
    const char* name;
    int value;
  } cases[] = {{"kAlignCenter", 51},      {"kAlignTop", 19},    {"kAlignTopRight", 18},
               {"kAlignRight", 50},       {"kAlignBottomRight", 34}, {"kAlignBottom", 35},
               {"kAlignBottomLeft", 33},  {"kAlignLeft", 49},   {"kAlignTopLeft", 17}};
  for (const auto& c : cases) {
    // Reading an undefined global in Lua gives nil instead of raising an error, so the same chunk
    // can fetch the class member and probe for a global of that name.
    std::string code = std::string("v = Image.") + c.name + "; g = " + c.name;
    run(code.c_str());
    EXPECT_EQ(globalNumber("v"), c.value) << c.name;
    lua_getglobal(L, "g");
    EXPECT_TRUE(lua_isnil(L, -1)) << c.name << " must not be global";
    lua_pop(L, 1);
  }
}

TEST_F(ApiBindingTest, LaunchGlobals) {
  run("platform = getPlatform(); version = getPackageVersion(); name = getPackageName()");
  EXPECT_EQ(globalString("platform"), "android");
  EXPECT_EQ(globalNumber("version"), 0) << "no host, no version";
  EXPECT_EQ(globalString("name"), "");
  run("dump_rusage(); dump_texture()");
  EXPECT_TRUE(testsupport::logged("rss: "));
  // The line is logged from C++ and read back through the script function, so both must share one
  // text. It is passed without a line end, and the search expects the log to have added one.
  MyLog("a line for the script");
  run("text = getLogString()");
  EXPECT_NE(globalString("text").find("a line for the script\n"), std::string::npos);
}

TEST_F(ApiBindingTest, ArgumentErrorsAreTheBindingLibrarysExpansion) {
  // The binding raises "#ferror in function '<name>'." and the library expands it into the
  // function, the first bad argument, what was given and what was expected.
  struct Case {
    // A colon call passes the class itself as argument #1, so the nil in LuaCallFunc:create(nil)
    // is #2, while in LuaCallFunc.create(print) the function lands on #1. A missing argument is
    // reported as '[no object]', an explicit nil as 'nil'.
    const char* code;
    const char* error;
  } cases[] = {
      {"getPlatform(1)", "error in function 'getPlatform'.\n     argument #1 is 'number'; '[no object]' expected.\n"},
      {"getLogString(nil, 2)", "error in function 'getLogString'.\n     argument #1 is 'nil'; '[no object]' expected.\n"},
      {"dump_rusage({})", "error in function 'dump_rusage'.\n     argument #1 is 'table'; '[no object]' expected.\n"},
      {"LuaCallFunc:create(nil)", "error in function 'create'.\n     argument #2 is 'nil'; 'LUA_FUNCTION' expected.\n"},
      {"LuaCallFunc:create()", "error in function 'create'.\n     argument #2 is '[no object]'; 'LUA_FUNCTION' expected.\n"},
      {"LuaCallFunc.create(print)", "error in function 'create'.\n     argument #1 is 'function'; 'LuaCallFunc' expected.\n"},
      {"LuaCallFunc:create(print, 1)", "error in function 'create'.\n     argument #3 is 'number'; '[no object]' expected.\n"},
  };
  for (const auto& c : cases) {
    std::string msg = errorOf(c.code);
    std::string expected = c.error;
    // Only the tail is compared, since Lua may put the chunk name and line in front of the
    // message. This length check must stop the test first: on a shorter message the unsigned
    // subtraction below would wrap and substr would throw.
    ASSERT_GE(msg.size(), expected.size()) << c.code << ": " << msg;
    EXPECT_EQ(msg.substr(msg.size() - expected.size()), expected) << c.code;
  }
  // The last case passes a valid function followed by a surplus argument, so an unchanged count
  // also shows that no reference is taken before the whole argument list has been checked.
  EXPECT_EQ(engine_->getHandlerCount(), handlersBefore_) << "no reference issued for a call that failed";
}

TEST_F(ApiBindingTest, ModuleOpenerAndNoCollectorsOnClasses) {
  EXPECT_EQ(luaopen_api(L), 1);
  lua_settop(L, 0);
  // Every registered class metatable: no collector, so scripts never free native objects.
  for (const char* name : {"Image", "LuaCallFunc", "AudioEngine", "TLWindow", "CNetMsg",
                           "CHttpDownloader", "AssetsManager", "MovieClip", "TLModel"}) {
    luaL_getmetatable(L, name);
    // luaL_getmetatable pushes nil for a name that has no metatable, and lua_rawget needs a table.
    // The raw read also keeps an __index on the metatable from answering for a key it does not
    // hold itself.
    if (lua_istable(L, -1)) {
      lua_pushstring(L, ".collector");
      lua_rawget(L, -2);
      EXPECT_TRUE(lua_isnil(L, -1)) << name;
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
}
