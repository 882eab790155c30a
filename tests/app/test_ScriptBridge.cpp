// Calls from native code into scripts: handler references, handler calls, named calls and
// handler lists, with the script stack checked after every call.
#include <climits>
#include <string>

#include "app/ScriptBridge.h"
#include "dovidiviza/CLuaFuncList.h"
#include "tests/app/ScriptTestSupport.h"

using testsupport::logged;
using testsupport::ScriptTest;

// Covers calls through numbered references, where the native side keeps a number in place of the
// function.
class HandlerTest : public ScriptTest {};

// A number that is never given out again means that a stale reference finds nothing, instead of
// running a function registered later.
TEST_F(HandlerTest, ReferencesCountUpAndAreNeverReused) {
  run("function f() return 1 end");
  int a = refGlobal("f");
  int b = refGlobal("f");  // same function twice: two references
  EXPECT_GT(a, 0);
  EXPECT_EQ(b, a + 1);
  engine_->removeScriptHandler(a);
  // Taken after a was released: the count goes on from b and does not fill the gap.
  int c = refGlobal("f");
  EXPECT_EQ(c, b + 1);
  // b still works after a was released; a is gone.
  EXPECT_EQ(engine_->getLuaStack()->executeFunctionByHandler(b, 0), 1);
  EXPECT_EQ(engine_->getLuaStack()->executeFunctionByHandler(a, 0), 0);
  engine_->removeScriptHandler(b);
  engine_->removeScriptHandler(b);  // twice: no effect beyond the first
  engine_->removeScriptHandler(0);
  engine_->removeScriptHandler(c);
  lua_pushnumber(L, 1);
  EXPECT_EQ(engine::LuaEngine::registerHandler(L, -1), 0) << "only functions get references";
  lua_pop(L, 1);
}

TEST_F(HandlerTest, ResultConversionAndAlwaysEmptyStack) {
  // Fractions are cut toward zero, so 7.9 gives 7 and -3.5 gives -3. A numeric string gives 0
  // here, unlike in the named calls, where '12' gives 12. The row adding a and b receives 1 and 2
  // and shows that the arguments arrive in order.
  struct Case {
    const char* body;
    int expected;
  } cases[] = {
      {"return 7.9", 7},      {"return -3.5", -3},  {"return true", 1},
      {"return false", 0},    {"return '12'", 0},   {"return nil", 0},
      {"error('boom')", 0},   {"return {}", 0},     {"return a + b", 3},
      // Out of range saturates and NaN is 0: converting them directly is undefined.
      {"return 1e20", INT_MAX}, {"return -1e20", INT_MIN}, {"return 0/0", 0},
  };
  for (const auto& c : cases) {
    std::string code = std::string("function h(a, b) ") + c.body + " end";
    run(code.c_str());
    int ref = refGlobal("h");
    // A call by handler empties the whole stack, not just its own arguments, so native callers
    // must not keep values there across it.
    lua_pushstring(L, "caller's value");  // below the call: cleared too
    lua_pushnumber(L, 1);
    lua_pushnumber(L, 2);
    EXPECT_EQ(engine_->getLuaStack()->executeFunctionByHandler(ref, 2), c.expected) << c.body;
    EXPECT_EQ(lua_gettop(L), 0) << c.body;
    engine_->removeScriptHandler(ref);
  }
  // Never-issued and released references.
  lua_pushnumber(L, 1);
  // An unknown reference gives 0, but the argument pushed for it is still cleared.
  EXPECT_EQ(engine_->getLuaStack()->executeFunctionByHandler(999999, 1), 0);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(HandlerTest, ErrorsGoToTracebackOrTheLog) {
  run("function bad() error('handler exploded') end");
  int ref = refGlobal("bad");
  engine_->getLuaStack()->executeFunctionByHandler(ref, 0);
  EXPECT_TRUE(logged("[LUA ERROR]"));
  EXPECT_TRUE(logged("handler exploded"));

  // Earlier lines would hide the result: the last check needs a log that covers only the call made
  // with a script message handler.
  testsupport::logLines().clear();
  run("seen = nil; __G__TRACKBACK__ = function(e) seen = e; return e end");
  EXPECT_EQ(engine_->getLuaStack()->executeFunctionByHandler(ref, 0), 0);
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_NE(globalString("seen").find("handler exploded"), std::string::npos);
  EXPECT_FALSE(logged("[LUA ERROR]")) << "the message handler is the only reporter";
  engine_->removeScriptHandler(ref);
}

// Whatever "__G__TRACKBACK__" holds, and however deep the caller's stack is, the handler sees
// exactly its arguments, its error reaches the right reporter, and the stack ends empty.
TEST_F(HandlerTest, MessageHandlerKindsAndDeepStacks) {
  // One function serves both outcomes: two arguments give a sum, and a third makes it raise.
  run("function add(a, b, c) if c then error('third argument') end return a + b end");
  int ref = refGlobal("add");
  engine::LuaStack* stack = engine_->getLuaStack();
  // A piece of script that sets the global, and whether errors should then reach the script's
  // function. Any value that is not a function must act like nil and send the error to the log.
  struct Case {
    const char* traceback;
    bool reporterIsScript;
  } cases[] = {
      {"__G__TRACKBACK__ = nil", false},
      {"__G__TRACKBACK__ = 'not a function'", false},
      {"__G__TRACKBACK__ = {}", false},
      {"__G__TRACKBACK__ = function(e) seen = e; return e end", true},
  };
  for (const auto& c : cases) {
    // The values below the arguments are 100 and up, so a call that picked the wrong stack
    // positions could not return 4 + 5 = 9.
    for (int below : {0, 3, 40}) {
      run("seen = nil");
      run(c.traceback);
      testsupport::logLines().clear();
      for (int i = 0; i < below; ++i) lua_pushnumber(L, 100 + i);
      lua_pushnumber(L, 4);
      lua_pushnumber(L, 5);
      EXPECT_EQ(stack->executeFunctionByHandler(ref, 2), 9) << c.traceback << " below " << below;
      EXPECT_EQ(lua_gettop(L), 0);
      for (int i = 0; i < below; ++i) lua_pushnumber(L, 100 + i);
      // The third value makes c true, so the same reference now fails; the result must be 0 and
      // the stack still end empty.
      for (int i = 0; i < 3; ++i) lua_pushnumber(L, 1);
      EXPECT_EQ(stack->executeFunctionByHandler(ref, 3), 0) << c.traceback << " below " << below;
      EXPECT_EQ(lua_gettop(L), 0);
      // Exactly one reporter gets the error: either the log has the line or the script's seen has
      // the text, never both.
      EXPECT_EQ(logged("[LUA ERROR]"), !c.reporterIsScript) << c.traceback << " below " << below;
      EXPECT_EQ(globalString("seen").find("third argument") != std::string::npos, c.reporterIsScript)
          << c.traceback << " below " << below;
    }
  }
  // Put back so that the last row's message handler does not take part in later tests.
  run("__G__TRACKBACK__ = nil");
  engine_->removeScriptHandler(ref);
}

TEST_F(HandlerTest, MiscountedArgumentsNeverMoveTheTopBelowTheBase) {
  run("function count(...) return select('#', ...) end");
  int ref = refGlobal("count");
  engine::LuaStack* stack = engine_->getLuaStack();
  lua_pushnumber(L, 1);
  lua_pushnumber(L, 2);
  // Five arguments are claimed but two are on the stack; the script counts what it receives and
  // returns 2.
  EXPECT_EQ(stack->executeFunctionByHandler(ref, 5), 2) << "only what is there is passed";
  EXPECT_EQ(lua_gettop(L), 0);
  lua_pushnumber(L, 1);
  // A negative count gives 0, and the number that was pushed is cleared with the rest.
  EXPECT_EQ(stack->executeFunctionByHandler(ref, -3), 0);
  EXPECT_EQ(lua_gettop(L), 0);
  // The raw run: a function below too few values, and a non-function.
  lua_pushstring(L, "below");
  stack->pushFunctionByHandler(ref);
  lua_pushnumber(L, 1);
  // Unlike the call by handler, the raw run takes only the function and its argument, so "below"
  // stays and the top is 1.
  EXPECT_EQ(stack->executeFunction(1), 1);
  EXPECT_EQ(lua_gettop(L), 1);
  lua_pushnumber(L, 7);
  // With "below" and 7 on the stack, a count of 4 leaves no room for a function beneath the
  // arguments. The run gives 0 and empties the stack.
  EXPECT_EQ(stack->executeFunction(4), 0);
  EXPECT_EQ(lua_gettop(L), 0);
  engine_->removeScriptHandler(ref);
}

// Covers calls by global name, which report success as a bool and leave the caller's stack values
// in place.
class NamedCallTest : public ScriptTest {};

TEST_F(NamedCallTest, GlobalsThatAreNotFunctionsAreSkippedSilently) {
  run("t = {}; n = 3");
  lua_pushstring(L, "keep");
  int top = lua_gettop(L);
  for (const char* name : {"t", "n", "missing"}) {
    // The starting value shows that a skipped call does not write the result: it must still be 5
    // afterwards.
    int r = 5;
    EXPECT_FALSE(calllua_void(name)) << name;
    EXPECT_FALSE(calllua(r, name)) << name;
    EXPECT_FALSE(calllua(r, name, 1)) << name;
    EXPECT_EQ(r, 5);
    EXPECT_EQ(lua_gettop(L), top) << name;
  }
  EXPECT_TRUE(testsupport::logLines().empty());
}

TEST_F(NamedCallTest, ErrorReachesTracebackAndStackIsUnchanged) {
  run("function f() error('named boom') end");
  run("seen = nil; __G__TRACKBACK__ = function(e) seen = e; return e end");
  // A caller's value that must survive the failed call, which a call by handler would have
  // cleared.
  lua_pushnumber(L, 42);
  int r = 9;
  EXPECT_FALSE(calllua(r, "f"));
  EXPECT_EQ(lua_gettop(L), 1);
  EXPECT_EQ(lua_tonumber(L, 1), 42);
  EXPECT_NE(globalString("seen").find("named boom"), std::string::npos);
  // Without a message handler nothing is reported.
  run("__G__TRACKBACK__ = 'not a function'");
  testsupport::logLines().clear();
  // With no usable message handler the false return is the only sign of failure; nothing is
  // logged, unlike for a call by handler.
  EXPECT_FALSE(calllua_void("f"));
  EXPECT_EQ(lua_gettop(L), 1);
  EXPECT_TRUE(testsupport::logLines().empty());
}

TEST_F(NamedCallTest, ResultConversions) {
  // Here numeric strings convert, so '12' gives 12, while true gives 0; handler results do the
  // opposite in both cases. Fractions are cut toward zero again.
  struct IntCase {
    const char* body;
    int expected;
  } ints[] = {{"return '12'", 12}, {"return nil", 0}, {"return 3.99", 3},
              {"return 'x'", 0},   {"return true", 0}, {"return -2.5", -2}};
  for (const auto& c : ints) {
    run((std::string("function f() ") + c.body + " end").c_str());
    // A value no row expects, so a result of 0 proves that the call wrote it. A nil result still
    // counts as a successful call.
    int r = -100;
    EXPECT_TRUE(calllua(r, "f")) << c.body;
    EXPECT_EQ(r, c.expected) << c.body;
    EXPECT_EQ(lua_gettop(L), 0);
  }
  // Numbers become text, while nil and tables give an empty string in place of the earlier
  // "unset".
  struct StrCase {
    const char* body;
    const char* expected;
  } strs[] = {{"return 7", "7"}, {"return 'abc'", "abc"}, {"return nil", ""}, {"return {}", ""}};
  for (const auto& c : strs) {
    run((std::string("function f() ") + c.body + " end").c_str());
    std::string r = "unset";
    EXPECT_TRUE(calllua(r, "f")) << c.body;
    EXPECT_EQ(r, c.expected) << c.body;
    EXPECT_EQ(lua_gettop(L), 0);
  }
}

TEST_F(NamedCallTest, OneArgumentOfEachKind) {
  run("function echo(x) return type(x) .. ':' .. tostring(x) end");
  std::string r;
  EXPECT_TRUE(calllua(r, "echo", 5));
  EXPECT_EQ(r, "number:5");
  // 2.5 has an exact float value, so widening it to Lua's number type adds no stray digits to the
  // text.
  EXPECT_TRUE(calllua(r, "echo", 2.5f));
  EXPECT_EQ(r, "number:2.5");
  EXPECT_TRUE(calllua(r, "echo", "text"));
  EXPECT_EQ(r, "string:text");
  int n = 0;
  run("function twice(x) return x * 2 end");
  EXPECT_TRUE(calllua(n, "twice", 21));
  EXPECT_EQ(n, 42);
  EXPECT_FALSE(calllua_void("twice"));  // nil * 2 raises
}

// Covers lists of handler references that are called together with one set of arguments.
class FuncListTest : public ScriptTest {};

TEST_F(FuncListTest, CallGivesEveryHandlerTheSameArgumentsAndRestoresTheStack) {
  run("calls = {}; function h1(a, b) calls[#calls+1] = 'h1:'..a..b; return 1 end "
      "function h2(a, b) calls[#calls+1] = 'h2:'..a..b; return 2 end");
  dovidiviza::CLuaFuncList list;
  list.Register(refGlobal("h1"));
  list.Register(refGlobal("h2"));
  lua_pushstring(L, "below");
  lua_pushstring(L, "x");
  lua_pushstring(L, "y");
  // Each handler gets its own copies of x and y. Afterwards the two originals are gone, "below"
  // remains, and the result is h2's 2, not a sum.
  EXPECT_EQ(list.Call(2), 2) << "the last handler's result";
  EXPECT_EQ(lua_gettop(L), 1);
  EXPECT_STREQ(lua_tostring(L, 1), "below");
  run("result = table.concat(calls, ',')");
  EXPECT_EQ(globalString("result"), "h1:xy,h2:xy");
}

TEST_F(FuncListTest, ManyArgumentsAndMiscountsKeepTheStackSound) {
  run("function count(...) return select('#', ...) end");
  dovidiviza::CLuaFuncList list;
  list.Register(refGlobal("count"));
  list.Register(refGlobal("count"));
  const int kMany = 120;  // far past the room a native caller is given by default
  // Lua promises a C caller 20 free slots, so room for the 120 arguments and the value below them
  // is asked for first.
  ASSERT_TRUE(lua_checkstack(L, kMany + 1));
  lua_pushstring(L, "below");
  for (int i = 0; i < kMany; ++i) lua_pushnumber(L, i);
  EXPECT_EQ(list.Call(kMany), kMany);
  EXPECT_EQ(lua_gettop(L), 1);
  lua_pushnumber(L, 1);
  // The stack holds "below" and 1, so a count of 9 is cut to 2. The value below is then taken as
  // an argument too, which is why the stack ends empty.
  EXPECT_EQ(list.Call(9), 2) << "only what is there is passed";
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(FuncListTest, EmptyListPopsTheArguments) {
  dovidiviza::CLuaFuncList list;
  lua_pushnumber(L, 1);
  lua_pushnumber(L, 2);
  lua_pushnumber(L, 3);
  // Three numbers are pushed and two are named as arguments, so one stays. The arguments are
  // removed even when no handler takes them.
  EXPECT_EQ(list.Call(2), 0);
  EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(FuncListTest, RemoveHandsBackOwnershipAndClearReleases) {
  run("function h() return 1 end");
  int before = engine_->getHandlerCount();
  int a = refGlobal("h");
  int b = refGlobal("h");
  {
    dovidiviza::CLuaFuncList list;
    list.Register(a);
    list.Register(b);
    list.Register(a);  // the same reference twice is allowed
    // Only the first match goes: a, b, a becomes b, a. Removing an entry does not release the
    // reference; that is now up to the caller.
    EXPECT_TRUE(list.Remove(a));
    EXPECT_EQ(list.handlers(), (std::vector<int>{b, a}));
    EXPECT_FALSE(list.Remove(12345));
    dovidiviza::CLuaFuncList copy = list;  // same references, no new ownership
    EXPECT_EQ(copy.handlers(), list.handlers());
    // The copy holds the same numbers, so clearing it releases the handlers that the original
    // still lists, and the count falls back to its starting value.
    copy.Clear();
    EXPECT_EQ(engine_->getHandlerCount(), before);
    // The original's references are released now: calling them does nothing.
    lua_pushnumber(L, 1);
    EXPECT_EQ(list.Call(1), 0);
    EXPECT_EQ(lua_gettop(L), 0);
  }  // destructor clears again: releasing released references has no effect
  EXPECT_EQ(engine_->getHandlerCount(), before);
}

TEST_F(FuncListTest, HandlerThatClearsItsOwnListIsSafe) {
  // Static so that the function given to Lua can reach it without a capture; a lambda with
  // captures cannot become a lua_CFunction.
  static dovidiviza::CLuaFuncList* s_list = nullptr;
  lua_register(L, "clearList", [](lua_State*) -> int {
    // Runs inside Call, from the first handler, so the list object is gone before Call returns.
    // Call must therefore not depend on the object once a handler has run.
    delete s_list;
    s_list = nullptr;
    return 0;
  });
  run("n = 0; function h() n = n + 1; clearList(); return 5 end function g() n = n + 10 end");
  s_list = new dovidiviza::CLuaFuncList();
  s_list->Register(refGlobal("h"));
  s_list->Register(refGlobal("g"));
  lua_pushnumber(L, 1);
  s_list->Call(1);
  EXPECT_EQ(lua_gettop(L), 0);
  // The second handler was released with the list before its turn.
  EXPECT_EQ(globalNumber("n"), 1);
}

TEST_F(NamedCallTest, DebugTraceLogsTheScriptTraceback) {
  // The trace is asked for from inside a script call, so there are script frames to show. The
  // functions call each other without return, because a tail call would drop the caller's frame
  // from the traceback.
  lua_register(L, "nativeTrace", [](lua_State*) -> int {
    showLuaDebugTrace();
    return 0;
  });
  run("function deeper() nativeTrace() end function outer() deeper() end outer()");
  EXPECT_TRUE(logged("stack traceback:"));
  EXPECT_TRUE(logged("deeper"));
  EXPECT_EQ(lua_gettop(L), 0);
}

// Scripts that make reading an undefined global an error (a strict-globals module): every
// native lookup of a global, the message handler's included, reads nil instead of raising
// outside any protected call, and a handler the metamethod provides is still found.
TEST_F(HandlerTest, StrictGlobalsNeverRaiseIntoNativeCode) {
  // The metamethod raises for every missing global except the message handler's name while
  // 'provided' is set. It reads with rawget, since a normal read of a missing name would enter the
  // metamethod again.
  run("function add(a, b) return a + b end\n"
      "function bad() error('strictly bad') end\n"
      "setmetatable(_G, { __index = function(_, k)\n"
      "  if k == '__G__TRACKBACK__' and rawget(_G, 'provided') then return rawget(_G, 'provided') end\n"
      "  error('undeclared global ' .. tostring(k), 2) end })");
  int add = refGlobal("add");
  int bad = refGlobal("bad");
  engine::LuaStack* stack = engine_->getLuaStack();
  testsupport::logLines().clear();
  lua_pushnumber(L, 4);
  lua_pushnumber(L, 5);
  EXPECT_EQ(stack->executeFunctionByHandler(add, 2), 9);
  EXPECT_EQ(lua_gettop(L), 0);
  // The failed lookup of the message handler is logged, yet the call goes on and still returns 4 +
  // 5 = 9.
  EXPECT_TRUE(logged("undeclared global __G__TRACKBACK__"));
  testsupport::logLines().clear();
  EXPECT_EQ(stack->executeFunctionByHandler(bad, 0), 0);
  EXPECT_FALSE(logged("undeclared global __G__TRACKBACK__")) << "once a name";
  // Although the lookup fails again, the script's own error is still reported in the log.
  EXPECT_TRUE(logged("strictly bad"));
  EXPECT_FALSE(calllua_void("noSuchFunction"));
  // This route returns 0 and logs the name, while calllua_void above only returns false.
  EXPECT_EQ(engine_->executeGlobalFunction("noSuchFunction"), 0);
  EXPECT_TRUE(logged("name 'noSuchFunction' does not represent a Lua function"));
  EXPECT_EQ(lua_gettop(L), 0);

  // A message handler that only the metamethod knows is used.
  run("rawset(_G, 'seen', false); rawset(_G, 'provided', function(e) rawset(_G, 'seen', e); return e end)");
  testsupport::logLines().clear();
  // The lookup now succeeds through the metamethod, so the error reaches the provided function and
  // not the log.
  EXPECT_EQ(stack->executeFunctionByHandler(bad, 0), 0);
  EXPECT_NE(globalString("seen").find("strictly bad"), std::string::npos);
  EXPECT_FALSE(logged("[LUA ERROR]"));
  // Taken off so that later tests on this interpreter read undefined globals as nil again.
  run("setmetatable(_G, nil)");
  engine_->removeScriptHandler(add);
  engine_->removeScriptHandler(bad);
}
