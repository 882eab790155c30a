// The module loader: name to path rules, the script path prefix, manifest and file-system
// reads, its messages and chunk names.
#include <string>

#include "app/LuaLoader.h"
#include "assets/AssetsManager.h"
#include "engine/FileUtils.h"
#include "tests/app/PackageFixture.h"
#include "tests/app/ScriptTestSupport.h"

using testsupport::logged;
using testsupport::ScriptTest;

namespace {

// The directory is made on first use and the name kept, so set-up, tests and tear-down all work on
// the same one.
const std::string& tempRoot() {
  static const std::string root = testsupport::processTempDir("loader");
  return root;
}

}  // namespace

class LuaLoaderTest : public ScriptTest {
 protected:
  // Each file returns a different text, so the value of a require tells which file was read.
  // "a/b/c.lua" exists both in the manifest and as a plain file to show which of the two wins, and
  // "a/b.lua" is cut short so that it cannot compile.
  static void SetUpTestSuite() {
    std::string root = tempRoot();
    testsupport::PackageFixture pkg(root + "package");
    pkg.add("a/b/c.lua", "return 'manifest a.b.c'");
    pkg.add("dev/a/b/c.lua", "return 'dev a.b.c'");
    pkg.add("deva/b/c.lua", "return 'no slash added'");
    pkg.add("only/plain.lua", "return 'unprefixed only'");
    pkg.add("a/b.lua", "return {");
    pkg.add("dev/err/chunk.lua", "error('raised here')");
    pkg.addPlain("a/b/c.lua", "return 'plain file, not the manifest'");
    pkg.finish();
    testsupport::writeFile(root + "abs/work/a/b/c.lua", "return 'file system a.b.c'");
    testsupport::writeFile(root + "abs/x.y.lua", "return 'dot kept'");
    engine::FileUtils::getInstance()->setPackageRoot(root + "package");
    engine::FileUtils::getInstance()->setWritablePath(root + "writable");
    // The manifest is loaded only after the package is finished and the roots point at it.
    ASSERT_TRUE(AssetsManager::sharedAssetsManager()->Load());
  }
  static void TearDownTestSuite() { std::system(("rm -rf '" + tempRoot() + "'").c_str()); }
  void SetUp() override {
    ScriptTest::SetUp();
    // The loader is added once for the whole suite; adding it in every set-up would put further
    // copies in package.loaders.
    static bool installed = false;
    if (!installed) {
      engine_->addLuaLoader(lua_loader);
      installed = true;
    }
    set_lua_prefix(nullptr);
    // Forgets modules whose names hold a dot or slash, because require returns a cached module
    // without asking any loader. Clearing existing fields during a pairs loop is allowed in Lua.
    run("for k in pairs(package.loaded) do if k:find('[./]') then package.loaded[k] = nil end end");
  }
  void TearDown() override {
    set_lua_prefix(nullptr);
    ScriptTest::TearDown();
  }
  // Failures come back with "error: " in front, so they cannot be mistaken for a module's value.
  std::string requireValue(const std::string& module) {
    std::string code = "value = require('" + module + "')";
    std::string err = errorOf(code.c_str());
    if (!err.empty()) return "error: " + err;
    return globalString("value");
  }
};

TEST_F(LuaLoaderTest, LoaderSitsRightAfterThePreloadLoader) {
  run("second = package.loaders[2]");
  lua_getglobal(L, "second");
  EXPECT_EQ(lua_tocfunction(L, -1), &lua_loader);
  lua_pop(L, 1);
}

TEST_F(LuaLoaderTest, PrefixRules) {
  std::string abs = tempRoot() + "abs/work/";
  // The prefix is put in front of the path exactly as given: "dev" and a.b.c make "deva/b/c.lua",
  // while "dev/" makes "dev/a/b/c.lua". When the prefixed file is missing, the plain path is
  // tried. A name that is already an absolute path keeps its dots.
  struct Case {
    const char* prefix;
    std::string module;
    std::string expected;
  } cases[] = {
      {"", "a.b.c", "manifest a.b.c"},
      {"dev/", "a.b.c", "dev a.b.c"},
      {"dev/", "only.plain", "unprefixed only"},
      {"dev", "a.b.c", "no slash added"},
      {abs.c_str(), "a.b.c", "file system a.b.c"},
      {abs.c_str(), "only.plain", "unprefixed only"},
      {"", tempRoot() + "abs/x.y", "dot kept"},
  };
  for (const auto& c : cases) {
    set_lua_prefix(c.prefix);
    EXPECT_EQ(getLuaPrefix(), c.prefix);
    // The asset manager keeps its own copy, ending in "/".
    std::string luaPath = c.prefix;
    if (!luaPath.empty() && luaPath.back() != '/') luaPath += '/';
    EXPECT_EQ(AssetsManager::sharedAssetsManager()->getLuaPath(), luaPath);
    EXPECT_EQ(requireValue(c.module), c.expected) << "prefix '" << c.prefix << "' module " << c.module;
    // Several rows require the same module, so it is unloaded to make the next row reach the
    // loader again.
    std::string unload = "package.loaded['" + c.module + "'] = nil";
    run(unload.c_str());
  }
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaLoaderTest, MissingModuleIsLoggedAndNamedInTheError) {
  std::string err = requireValue("no.such.module");
  EXPECT_TRUE(logged("can not get file data of no/such/module.lua"));
  // The loader's message is the module name, after the preload loader's.
  EXPECT_NE(err.find("module 'no.such.module' not found:"), std::string::npos) << err;
  // The name stands directly after the preload message because the loader adds no line break of
  // its own.
  EXPECT_NE(err.find("package.preload['no.such.module']no.such.module\n"), std::string::npos) << err;
}

TEST_F(LuaLoaderTest, NameWithAZeroByteIsNeverReadAsAShorterName) {
  // (require itself cuts names at a zero byte; the loader is also called directly by code.)
  lua_pushcfunction(L, lua_loader);
  // The length is given as 10: five characters, the zero byte and four more. Read as a C string,
  // the name would end after "a.b.c" and find a real module.
  lua_pushlstring(L, "a.b.c\0tail", 10);
  ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0);
  EXPECT_EQ(lua_type(L, -1), LUA_TSTRING) << "a message, not the chunk of a.b.c";
  lua_settop(L, 0);
}

TEST_F(LuaLoaderTest, CompileErrorNamesModuleAndPath) {
  std::string err = requireValue("a.b");
  // rfind with position 0 matches only at the start, so this checks how the message begins and
  // leaves the compiler's wording open.
  EXPECT_EQ(err.rfind("error: error loading module a.b from file a/b.lua :\n\t", 0), 0u) << err;
}

TEST_F(LuaLoaderTest, ChunkNameIsThePathWithoutPrefix) {
  set_lua_prefix("dev/");
  std::string err = requireValue("err.chunk");
  // The file read is "dev/err/chunk.lua", yet the error names "err/chunk.lua", so script errors
  // look the same under any prefix.
  EXPECT_NE(err.find("[string \"err/chunk.lua\"]:1: raised here"), std::string::npos) << err;
}

TEST_F(LuaLoaderTest, NonStringNameIsAnArgumentError) {
  lua_pushcfunction(L, lua_loader);
  lua_newtable(L);
  ASSERT_NE(lua_pcall(L, 1, 1, 0), 0);
  EXPECT_NE(std::string(lua_tostring(L, -1)).find("bad argument #1"), std::string::npos);
  lua_settop(L, 0);
  // One result, whatever happens.
  lua_pushcfunction(L, lua_loader);
  lua_pushstring(L, "no.such.thing");
  // LUA_MULTRET keeps every result, so a top of 1 proves that the loader returned exactly one.
  ASSERT_EQ(lua_pcall(L, 1, LUA_MULTRET, 0), 0);
  EXPECT_EQ(lua_gettop(L), 1);
  lua_settop(L, 0);
}

TEST_F(LuaLoaderTest, ScriptFullPathComesFromTheSearchPathsOrIsTheNameItself) {
  std::string found = getScriptFullPath("a/b/c.lua");  // a plain file of the package
  EXPECT_EQ(found.front(), '/') << found;
  // The last 17 characters are the length of "package/a/b/c.lua"; the part before it depends on
  // the temporary directory.
  EXPECT_EQ(found.substr(found.size() - 17), "package/a/b/c.lua") << found;
  EXPECT_EQ(getScriptFullPath("utils/gameLaunching"), "utils/gameLaunching");
  EXPECT_EQ(getScriptFullPath(nullptr), "");
}
