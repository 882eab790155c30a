// The launch: design resolution, the native initialisation through to the launch and main
// scripts, the loader order and modules, background/foreground relays and the debug log.
#include <fstream>
#include <sstream>
#include <string>

#include "app/DebugLog.h"
#include "app/GameApplication.h"
#include "app/LuaLoader.h"
#include "app/NativeInit.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/GLView.h"
#include "engine/Log.h"
#include "engine/script/LuaEngine.h"
#include "tests/app/PackageFixture.h"
#include "tests/app/ScriptTestSupport.h"

namespace {

// One surface size and what it must give: the visible design region, and the factor k by which
// both sides of 640x960 are multiplied before the NoBorder policy is applied.
struct FitCase {
  float w, h;
  float visibleW, visibleH;
  float k;
};

// Reads through its own stream, so it sees only what the writer has already sent to the file. A
// file that cannot be opened gives an empty string, just as an empty file does.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST(DesignResolution, AlwaysKeepsA640By960RegionVisible) {
  // The expected k is the larger of w/640 and h/960 divided by the smaller. For 1080x1920 the
  // ratios are 1.6875 and 2, so k is 1.185185 and the design becomes about 758.5x1137.8. NoBorder
  // then scales by the larger of 1080/758.5 and 1920/1137.8, which is 1.6875, and leaves
  // 640x1137.78 visible. For 2048x1536 the ratios 3.2 and 1.6 give k = 2 and a wider region,
  // 1280x960.
  const FitCase cases[] = {
      {640, 960, 640, 960, 1.0f},
      {1080, 1920, 640, 1137.7778f, 1.1851852f},
      {2048, 1536, 1280, 960, 2.0f},
      {320, 480, 640, 960, 1.0f},
      {0, 0, 640, 960, 1.0f},  // an empty surface does not divide by zero
  };
  for (const auto& c : cases) {
    GameApplication::DesignFit fit = GameApplication::fitDesign(c.w, c.h);
    EXPECT_NEAR(fit.k, c.k, 1e-5) << c.w << "x" << c.h;
    // The empty surface is checked for its factor alone, since a view with no frame has no visible
    // region to compare.
    if (c.w <= 0) continue;
    engine::GLView* view = new engine::GLView();
    view->setFrameSize(c.w, c.h);
    view->setDesignResolutionSize(640 * fit.k, 960 * fit.k, engine::ResolutionPolicy::NoBorder);
    EXPECT_NEAR(view->getVisibleSize().width, c.visibleW, 0.01) << c.w << "x" << c.h;
    EXPECT_NEAR(view->getVisibleSize().height, c.visibleH, 0.01) << c.w << "x" << c.h;
    view->release();
  }
}

// Both tests share one package on disk and the process-wide singletons. The launch test expects no
// application to exist yet, so nothing may start one earlier in the same process.
class LaunchTest : public ::testing::Test {
 protected:
  // The scripts must be on disk and both roots set before the first kivo_native_init, because the
  // launch runs them from there.
  static void SetUpTestSuite() {
    root_ = testsupport::processTempDir("launch");
    testsupport::PackageFixture pkg(root_ + "package");
    // Adds 'L' to order and keeps the second loader as the launch script saw it. With the 'M' from
    // main.lua, "LM" shows that both scripts ran once and in this order; a repeated launch would
    // lengthen the string.
    pkg.add("utils/gameLaunching.lua",
            "order = (order or '') .. 'L'\n"
            "launchLoader = package.loaders[2]\n");
    // Checks the modules while the launch is running and leaves the answers in globals, which the
    // test reads later. The require loop goes through pcall, so a failing module makes sameModules
    // false instead of stopping the script.
    pkg.add("main.lua",
            "order = (order or '') .. 'M'\n"
            "events = ''\n"
            "function enterBackground() events = events .. 'B' end\n"
            "function enterForeground() events = events .. 'F' end\n"
            "modules = type(lfs) == 'table' and type(bit) == 'table' and type(package.loaded['bit']) == 'table'"
            " and type(package.loaded['cmsgpack']) == 'table' and type(package.loaded['struct']) == 'table'"
            " and type(package.loaded['protobuf.c']) == 'table' and type(getFileData) == 'function'"
            " and TL_WINDOW_FLAG_ENABLE == 1 and getPlatform() == 'android'\n"
            // Each module as the launch opened it, taken before any require could load another.
            "local names = {'lfs', 'bit', 'cmsgpack', 'struct', 'protobuf.c'}\n"
            "local opened = {lfs = lfs}\n"
            "for _, name in ipairs(names) do opened[name] = opened[name] or package.loaded[name] end\n"
            "sameModules = true\n"
            "for _, name in ipairs(names) do\n"
            "  local ok, m = pcall(require, name)\n"
            "  if not ok or m == nil or not rawequal(m, opened[name]) then sameModules = false end\n"
            "end\n"
            "sameModules = sameModules and rawequal(lfs, opened.lfs)\n");
    pkg.finish();
    engine::FileUtils::getInstance()->setPackageRoot(root_ + "package");
    engine::FileUtils::getInstance()->setWritablePath(root_ + "writable");
  }
  static void TearDownTestSuite() { std::system(("rm -rf '" + root_ + "'").c_str()); }

  // Asked for on each use, so the fixture holds no interpreter pointer from before the launch.
  lua_State* L() { return engine::ScriptEngineManager::shared()->getScriptEngine()->getLuaState(); }
  // Copies the text before the pop, since Lua guarantees the pointer only while the value is on
  // the stack. Numbers come back as text; nil, booleans and tables come back as "<nil>".
  std::string global(const char* name) {
    lua_getglobal(L(), name);
    std::string v = lua_tostring(L(), -1) ? lua_tostring(L(), -1) : "<nil>";
    lua_pop(L(), 1);
    return v;
  }
  // Follows Lua truth: only nil and false give false, so a global that was never set counts as a
  // failed check.
  bool globalBool(const char* name) {
    lua_getglobal(L(), name);
    bool v = lua_toboolean(L(), -1);
    lua_pop(L(), 1);
    return v;
  }
  static std::string root_;
};
std::string LaunchTest::root_;

TEST_F(LaunchTest, NativeInitialisationLaunchesOnceAndRelaysLifecycle) {
  // Without this the later checks could pass on an application left by an earlier launch.
  EXPECT_EQ(getGameApplication(), nullptr);
  kivo_native_init(1080, 1920);
  GameApplication* app = getGameApplication();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->getMainScript(), "main");
  EXPECT_EQ(global("order"), "LM") << getLogString();
  EXPECT_TRUE(globalBool("modules"));
  EXPECT_TRUE(globalBool("sameModules")) << "require gives the launch's copy of each module";
  lua_getglobal(L(), "launchLoader");
  // Comparing the C function pointers proves which loader holds the second place, right after the
  // preload loader.
  EXPECT_EQ(lua_tocfunction(L(), -1), &lua_loader);
  lua_pop(L(), 1);
  EXPECT_EQ(lua_gettop(L()), 0);

  // The whole loader list, told apart by what each says about a module nobody has.
  ASSERT_EQ(luaL_dostring(L(), "answers = {}\n"
                               "for i, loader in ipairs(package.loaders) do\n"
                               "  local r = loader('nobody.has')\n"
                               "  answers[i] = type(r) == 'string' and r or type(r)\n"
                               "end\n"
                               "answers = table.concat(answers, '|')"), 0);
  struct LoaderCase {
    const char* says;
  } loaders[] = {
      {"\n\tno field package.preload['nobody.has']"},         // preload
      {"nobody.has"},                                           // ours, through the manifest
      {"\n\tno file 'nobody/has.lua' in the engine's search paths"},  // the engine's
      {"/has.lua'"},                                            // the interpreter's Lua files
      {"/has.so'"},                                             // its C libraries
      {"\n\tno file "},                                         // its C library roots
  };
  // The answers are joined with '|' in loader order, and the loop below walks them in step with
  // the table.
  std::string answers = global("answers");
  size_t at = 0;
  for (const auto& c : loaders) {
    size_t end = answers.find('|', at);
    std::string answer = answers.substr(at, end == std::string::npos ? std::string::npos : end - at);
    EXPECT_NE(answer.find(c.says), std::string::npos) << "loader says: " << answer;
    // After the last answer the position is the end of the text. With a loader too few, the next
    // row gets an empty answer and fails; with one too many, the position stops short of the end
    // and the check after the loop fails.
    at = end == std::string::npos ? answers.size() : end + 1;
  }
  EXPECT_EQ(at, answers.size()) << "no loader beyond the standard ones: " << answers;

  engine::Director* director = engine::Director::getInstance();
  ASSERT_NE(director->getOpenGLView(), nullptr);
  EXPECT_NEAR(director->getVisibleSize().width, 640, 0.01);
  EXPECT_NEAR(director->getVisibleSize().height, 1137.78, 0.01);
  std::string log = getLogString();
  // The figures follow from the surface: 1080/640 = 1.6875, 1920/960 = 2 and 2/1.6875 = 1.185185.
  EXPECT_NE(log.find("x: 1.687500; y: 2.000000; scale: 1.185185\n"), std::string::npos) << log;
  // The debug log file holds the same lines.
  std::string path = engine::FileUtils::getInstance()->getWritablePath() + "debug.log";
  EXPECT_NE(readFile(path).find("x: 1.687500; y: 2.000000; scale: 1.185185\n"), std::string::npos);

  // A second initialisation with the view in place changes nothing.
  kivo_native_init(640, 960);
  // Three signs that the second call was ignored: the same application object, no second "LM" from
  // the scripts, and a frame still 1080 wide instead of 640.
  EXPECT_EQ(getGameApplication(), app);
  EXPECT_EQ(global("order"), "LM");
  EXPECT_NEAR(director->getOpenGLView()->getFrameSize().width, 1080, 0.01);

  kivo_enter_background();
  EXPECT_TRUE(director->isPaused());
  EXPECT_FALSE(director->isAnimating());
  kivo_enter_foreground();
  EXPECT_FALSE(director->isPaused());
  EXPECT_TRUE(director->isAnimating());
  EXPECT_EQ(global("events"), "BF");

  // Without the script functions only the engine's log line appears.
  luaL_dostring(L(), "enterBackground = nil");
  // With enterBackground gone no 'B' is added, but the foreground function still exists, so events
  // grows from "BF" to "BFF".
  kivo_enter_background();
  EXPECT_NE(getLogString().find("enterBackground"), std::string::npos);
  kivo_enter_foreground();
  EXPECT_EQ(global("events"), "BFF");
  EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_F(LaunchTest, DebugLogKeepsEveryLineAndTruncatesAtEachLaunch) {
  initLog();
  std::string path = engine::FileUtils::getInstance()->getWritablePath() + "debug.log";
  // The text in memory may already hold lines from an earlier launch, so the test compares only
  // what is added after this point.
  std::string before = getLogString();
  std::string expected;
  for (int i = 0; i < 10; ++i) {
    engine::log("line %d", i);
    expected += "line " + std::to_string(i) + "\n";
  }
  std::string text = getLogString();
  ASSERT_EQ(text.substr(0, before.size()), before) << "the text only grows";
  EXPECT_EQ(text.substr(before.size()), expected);
  // The log is still open here, so the lines must reach the file as they are written and not only
  // when it is closed.
  std::string file = readFile(path);
  EXPECT_EQ(file.substr(file.size() - expected.size()), expected);
  // A fresh file begins with its own path on a line, followed by the ten logged lines and nothing
  // older.
  EXPECT_EQ(file, path + "\n" + expected) << "initLog truncated the file";

  finiLog();
  // Closing stops only the file: the line is still added to the text in memory.
  engine::log("after close");
  EXPECT_NE(getLogString().find("after close\n"), std::string::npos);
  EXPECT_EQ(readFile(path).find("after close"), std::string::npos);
  initLog();  // the next launch starts the file again
  EXPECT_EQ(readFile(path), path + "\n");
}
