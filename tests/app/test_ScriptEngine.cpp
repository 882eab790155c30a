// The engine's script support: tracked proxies, the generated engine bindings, print and
// the engine's module loader.
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "engine/FileUtils.h"
#include "engine/Object.h"
#include "engine/script/BindingSupport.h"
#include "tests/app/ScriptTestSupport.h"

using testsupport::logged;
using testsupport::ScriptTest;

namespace {

// Always allocated at the same address, so address reuse is certain.
struct SlotObject : engine::Object {
  // Each new returns the one static block, so two SlotObjects must not be alive together: the
  // second would be constructed over the first.
  static void* operator new(size_t size) {
    alignas(std::max_align_t) static unsigned char storage[256];
    // The fatal ASSERT form needs a function returning void, so the size check here records a
    // failure and goes on.
    EXPECT_LE(size, sizeof(storage));
    return storage;
  }
  // The storage is static, so there is nothing to free. The destructor has already run by then,
  // and the next new gets the same bytes again.
  static void operator delete(void*) {}
};

}  // namespace

class ProxyTest : public ScriptTest {};

// Follows one address through two lifetimes: proxied, destroyed while a script still holds the
// proxy, then occupied by a second object. The old proxy must stay dead and the new object must
// get a proxy that works.
TEST_F(ProxyTest, OneProxyPerObjectAndNullSelfAfterDestruction) {
  auto* obj = new SlotObject();
  obj->setInstanceName("hero");
  engine::LuaStack* stack = engine_->getLuaStack();
  stack->pushObject(obj, "Object");
  stack->pushObject(obj, "Object");
  // lua_rawequal ignores any __eq metamethod, so true means both pushes gave the very same Lua
  // value, not two proxies that compare equal.
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  // Storing the global pops one of the two copies and the pop below takes the other, which is what
  // lets the later check expect an empty stack.
  lua_setglobal(L, "p");
  lua_pop(L, 1);
  EXPECT_TRUE(obj->isScriptTracked());
  run("name = p:getInstanceName()");
  EXPECT_EQ(globalString("name"), "hero");

  obj->release();  // destroyed natively while the script still holds p
  struct Case {
    const char* code;
    const char* error;
  } cases[] = {
      {"p:getInstanceName()", "invalid 'self' in function 'getInstanceName'"},
      {"p:setInstanceName('x')", "invalid 'self' in function 'setInstanceName'"},
      {"p:retain()", "invalid 'self' in function 'retain'"},
  };
  // Each call must fail with an error that names the method called, so the check on self is made
  // by each binding and not just by the first.
  for (const auto& c : cases) EXPECT_NE(errorOf(c.code).find(c.error), std::string::npos) << c.code;
  EXPECT_EQ(lua_gettop(L), 0);

  // A new object at the very same address gets a fresh, working proxy.
  auto* again = new SlotObject();
  // Fatal, because with different addresses the rest of the test would say nothing about reuse.
  ASSERT_EQ(static_cast<void*>(again), static_cast<void*>(obj));
  again->setInstanceName("second");
  stack->pushObject(again, "Object");
  lua_setglobal(L, "q");
  // p is still held at this point. If the entry for the old address had outlived its object, the
  // push would have handed p back and same would be true.
  run("same = rawequal(p, q); name = q:getInstanceName()");
  EXPECT_EQ(globalString("name"), "second");
  lua_getglobal(L, "same");
  EXPECT_FALSE(lua_toboolean(L, -1));
  lua_pop(L, 1);
  again->release();
  run("p = nil; q = nil");
}

TEST_F(ProxyTest, EveryProxyOfAnObjectIsClearedWhenItGoes) {
  // An object pushed through pointers of two of its bases gets two proxies.
  struct Interface {
    virtual ~Interface() = default;
    int value = 0;
  };
  // Interface comes first and holds data, so the engine::Object part lies further into the object
  // and the two base pointers differ.
  struct Both : Interface, engine::Object {};
  auto* obj = new Both();
  obj->setInstanceName("both");
  engine::Object* asObject = obj;
  // The cast to Interface* must come before the conversion to void*, since it picks the address of
  // that base; from void* no adjustment is possible any more.
  void* asInterface = static_cast<Interface*>(obj);
  ASSERT_NE(asInterface, static_cast<void*>(asObject));
  engine::pushTrackedObject(L, asObject, asObject, "Object");
  lua_setglobal(L, "viaObject");
  // The address being proxied and the object whose end clears the proxy are separate arguments.
  // Here they differ, while the pushes before and after pass the same pointer twice.
  engine::pushTrackedObject(L, asInterface, asObject, "Object");
  lua_setglobal(L, "viaInterface");
  engine::pushTrackedObject(L, asObject, asObject, "Object");
  lua_setglobal(L, "again");
  run("distinct = not rawequal(viaObject, viaInterface); same = rawequal(viaObject, again)");
  lua_getglobal(L, "distinct");
  lua_getglobal(L, "same");
  EXPECT_TRUE(lua_toboolean(L, -1) && lua_toboolean(L, -2));
  lua_settop(L, 0);
  obj->release();
  // viaInterface carries the type name Object but holds the address of another base, so it is
  // called only after the release, when the check on self stops the call before that address is
  // used.
  for (const char* code : {"viaObject:getInstanceName()", "viaInterface:getInstanceName()"})
    EXPECT_NE(errorOf(code).find("invalid 'self' in function 'getInstanceName'"), std::string::npos) << code;
  run("viaObject = nil; viaInterface = nil; again = nil");
}

TEST_F(ProxyTest, ProxiesPushedInsideCoroutinesAreTrackedToo) {
  // The new thread stays on L's stack while it is in use, which keeps the collector from taking
  // it.
  lua_State* co = lua_newthread(L);  // scripts often call natives from coroutines
  auto* obj = new engine::Object();
  engine::pushTrackedObject(co, obj, obj, "Object");
  // Moves the proxy between the stacks of two threads of one Lua state. Once p is set, the pop
  // removes the coroutine, so clearing the proxy must not depend on the thread that pushed it.
  lua_xmove(co, L, 1);
  lua_setglobal(L, "p");
  lua_pop(L, 1);
  obj->release();
  EXPECT_NE(errorOf("p:getNodeType()").find("invalid 'self' in function 'getNodeType'"), std::string::npos);
  run("p = nil");
}

// A push that cannot make a proxy still has to leave nil. Callers count on one value per push, and
// a push that left nothing would shift the arguments after it.
TEST_F(ProxyTest, PushesOfNullAndUnknownTypesLeaveOneValue) {
  engine::LuaStack* stack = engine_->getLuaStack();
  auto* obj = new engine::Object();
  stack->pushObject(nullptr, "Object");
  stack->pushObject(obj, "NoSuchRegisteredType");
  EXPECT_EQ(lua_gettop(L), 2);
  EXPECT_TRUE(lua_isnil(L, 1));
  EXPECT_TRUE(lua_isnil(L, 2));
  lua_settop(L, 0);
  obj->release();
}

// Objects that were never pushed must add no proxy entry and leave nothing on the stack when they
// go, so the count is compared with its value before the loop.
TEST_F(ProxyTest, DestroyingUntrackedObjectsTouchesNoScriptState) {
  int before = engine::trackedProxyCount(L);
  for (int i = 0; i < 100; ++i) (new engine::Object())->release();
  EXPECT_EQ(engine::trackedProxyCount(L), before);
  EXPECT_EQ(lua_gettop(L), 0);
}

class EngineScriptTest : public ScriptTest {};

// The rows cover an argument too many, a dot call without self, an argument left out, and a table
// where a string is declared. Each must raise an error naming the function.
TEST_F(EngineScriptTest, GeneratedBindingChecksArgumentsBeforeWork) {
  struct Case {
    const char* code;
    const char* error;
  } cases[] = {
      {"FileUtils:getInstance(1)", "error in function 'getInstance'"},
      {"FileUtils.getInstance()", "error in function 'getInstance'"},
      {"FileUtils:getInstance():isFileExist()", "error in function 'isFileExist'"},
      {"FileUtils:getInstance():isFileExist({})", "error in function 'isFileExist'"},
  };
  for (const auto& c : cases) EXPECT_NE(errorOf(c.code).find(c.error), std::string::npos) << c.code;
  // A number where a string is declared is accepted.
  run("ok = FileUtils:getInstance():isFileExist(12)");
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(EngineScriptTest, PrintGoesToTheLog) {
  struct Case {
    const char* code;
    std::string line;
  } cases[] = {
      {"print('a', 1, nil, true)", "a\t1\tnil\ttrue"},
      {"print()", ""},
      // Past the interpreter's string buffer, in one argument and across several.
      {"print(string.rep('a', 10000))", std::string(10000, 'a')},
      {"print(string.rep('a', 5000), string.rep('b', 5000), 3)",
       std::string(5000, 'a') + "\t" + std::string(5000, 'b') + "\t3"},
  };
  for (const auto& c : cases) {
    // Cleared for each row, so a size of 1 proves that one print makes one log line, even for
    // print() with its empty text. The last row's line is 5000 + 1 + 5000 + 2 = 10003 characters
    // long.
    testsupport::logLines().clear();
    run(c.code);
    ASSERT_EQ(testsupport::logLines().size(), 1u) << c.code;
    EXPECT_EQ(testsupport::logLines()[0], c.line) << c.code;
  }
  // A __tostring that returns a table gives print nothing to write, so print must raise an error.
  EXPECT_NE(errorOf("print(setmetatable({}, {__tostring = function() return {} end}))")
                .find("'tostring' must return a string to 'print'"), std::string::npos);
}

TEST_F(EngineScriptTest, EngineLoaderReadsThroughSearchPaths) {
  std::string dir = testsupport::processTempDir("engine-loader");
  // Joined without a separator, so the directory name has to end in a slash for pkg to land inside
  // it.
  std::string sub = dir + "pkg";
  ASSERT_EQ(system(("mkdir -p " + sub).c_str()), 0);
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before require reads it.
  std::ofstream(sub + "/mod.lua") << "return { value = 'from engine loader' }";
  std::ofstream(sub + "/broken.lua") << "return {";
  engine::FileUtils::getInstance()->addSearchPath(dir);
  run("m = require('pkg.mod'); v = m.value");
  EXPECT_EQ(globalString("v"), "from engine loader");
  // A module that is found but does not compile must be reported as a loading error, distinct from
  // the message below for a file that is not found.
  EXPECT_NE(errorOf("require('pkg.broken')").find("error loading module 'pkg.broken'"), std::string::npos);
  std::string missing = errorOf("require('pkg.none')");
  EXPECT_NE(missing.find("no file 'pkg/none.lua' in the engine's search paths"), std::string::npos) << missing;
}

// Newlines, quotes, backslashes and control characters would change or break a name pasted into
// Lua source text, so they show whether the name arrives at require unaltered.
TEST_F(EngineScriptTest, ScriptFileNamesReachRequireAsTheyAre) {
  for (const char* name : {"odd\nname", "quote\"and\\slash", "tab\tand\x01control"}) {
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushstring(L, name);
    // require calls a preload function with the module name as its first argument. The function
    // stores that name in a global, so no file of this name has to exist.
    lua_pushcfunction(L, [](lua_State* s) -> int {
      lua_pushvalue(s, 1);
      lua_setglobal(s, "requiredAs");
      return 0;
    });
    // With package, preload, name and function on the stack, index -3 is the preload table.
    lua_settable(L, -3);
    lua_settop(L, 0);
    run("requiredAs = nil");
    EXPECT_EQ(engine_->executeScriptFile(name), 0) << name;
    EXPECT_EQ(globalString("requiredAs"), name);
    EXPECT_EQ(lua_gettop(L), 0);
  }
}

TEST_F(EngineScriptTest, ExecuteStringAndGlobalFunctionReportAndLeaveNothing) {
  struct Case {
    const char* code;
    bool ok;
    const char* logs;  // nullptr: nothing logged
  } cases[] = {
      {"ran = 1", true, nullptr},
      {"ran = ", false, "[LUA ERROR]"},
      {"error('string failed')", false, "string failed"},
      {nullptr, false, nullptr},
  };
  for (const auto& c : cases) {
    testsupport::logLines().clear();
    // Left on the stack on purpose: the check for an empty stack after the call shows that
    // executeString clears values its caller had pushed as well.
    lua_pushstring(L, "caller's");
    EXPECT_EQ(engine_->executeString(c.code) == 0, c.ok) << (c.code ? c.code : "null");
    EXPECT_EQ(lua_gettop(L), 0);
    if (c.logs) {
      EXPECT_TRUE(logged(c.logs)) << c.code;
    } else {
      EXPECT_TRUE(testsupport::logLines().empty()) << (c.code ? c.code : "null");
    }
  }
  // With a message handler, it alone reports.
  run("seen = nil; __G__TRACKBACK__ = function(e) seen = e; return e end");
  testsupport::logLines().clear();
  EXPECT_NE(engine_->executeString("error('handled')"), 0);
  EXPECT_NE(globalString("seen").find("handled"), std::string::npos);
  EXPECT_TRUE(testsupport::logLines().empty());
  run("__G__TRACKBACK__ = nil");

  run("function answer() return 42 end; notAFunction = 3");
  EXPECT_EQ(engine_->executeGlobalFunction("answer"), 42);
  // A global that is not a function gives 0, just like a function that returns 0, so the log line
  // is what tells the two apart.
  EXPECT_EQ(engine_->executeGlobalFunction("notAFunction"), 0);
  EXPECT_TRUE(logged("name 'notAFunction' does not represent a Lua function"));
  EXPECT_EQ(engine_->executeGlobalFunction(nullptr), 0);
  EXPECT_EQ(lua_gettop(L), 0);
}
