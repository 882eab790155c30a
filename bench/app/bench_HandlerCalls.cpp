// What a native call into a script handler costs: a handler call (reference lookup, message
// handler lookup, protected call, result conversion, stack cleared) and a list call of four
// handlers, each against the raw protected call of the same function measured in the same
// run, reported as their ratio.
//
// The raw call does the same work by hand: it too must read the global "__G__TRACKBACK__" at
// every call and use it as the message handler when it is a function (a handler call has no
// other way to know the scripts' current one: a plain assignment to an existing global is not
// observable). It reads the global the cheapest way the interpreter offers (the name kept in
// the registry, one table read). The ratio against a bare lua_pcall without any message
// handler is reported beside it ("..._over_bare"), as a measure of everything the
// handler convention adds.
#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <chrono>

#include "dovidiviza/CLuaFuncList.h"
#include "engine/script/LuaEngine.h"

namespace {

struct Prepared {
  lua_State* L = nullptr;
  engine::LuaEngine* engine = nullptr;
  int handler = 0;
  int rawRef = 0;  // the same function in the registry, for the raw call
  int nameRef = 0;  // the interned name "__G__TRACKBACK__", for the raw call
};

const Prepared& prepared() {
  static Prepared p;
  if (p.L) return p;
  p.engine = engine::LuaEngine::defaultEngine();
  engine::ScriptEngineManager::shared()->setScriptEngine(p.engine);
  p.L = p.engine->getLuaState();
  luaL_dostring(p.L, "__G__TRACKBACK__ = function(e) return e end\n"
                     "total = 0\n"
                     "function onEvent(a, b) total = total + a + b; return 1 end");
  lua_getglobal(p.L, "onEvent");
  p.handler = engine::LuaEngine::registerHandler(p.L, -1);
  p.rawRef = luaL_ref(p.L, LUA_REGISTRYINDEX);
  lua_pushstring(p.L, "__G__TRACKBACK__");
  p.nameRef = luaL_ref(p.L, LUA_REGISTRYINDEX);
  return p;
}

template <typename F>
double timed(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The protected call with the scripts' message handler, by hand.
void rawCall(lua_State* L, const Prepared& p) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, p.nameRef);
  lua_gettable(L, LUA_GLOBALSINDEX);
  const int traceback = lua_type(L, -1) == LUA_TFUNCTION ? lua_gettop(L) : 0;
  lua_rawgeti(L, LUA_REGISTRYINDEX, p.rawRef);
  lua_pushinteger(L, 1);
  lua_pushinteger(L, 2);
  lua_pcall(L, 2, 1, traceback);
  benchmark::DoNotOptimize(lua_tointeger(L, -1));
  lua_settop(L, 0);
}

// The same without a message handler.
void barePcall(lua_State* L, int ref) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  lua_pushinteger(L, 1);
  lua_pushinteger(L, 2);
  lua_pcall(L, 2, 1, 0);
  benchmark::DoNotOptimize(lua_tointeger(L, -1));
  lua_pop(L, 1);
}

void BM_HandlerCallVsRawCall(benchmark::State& state) {
  const Prepared& p = prepared();
  engine::LuaStack* stack = p.engine->getLuaStack();
  const int n = 10000;
  double handler = 0, raw = 0, bare = 0;
  for (auto _ : state) {
    double h = timed([&] {
      for (int i = 0; i < n; ++i) {
        stack->pushInt(1);
        stack->pushInt(2);
        benchmark::DoNotOptimize(stack->executeFunctionByHandler(p.handler, 2));
      }
    });
    raw += timed([&] {
      for (int i = 0; i < n; ++i) rawCall(p.L, p);
    });
    bare += timed([&] {
      for (int i = 0; i < n; ++i) barePcall(p.L, p.rawRef);
    });
    handler += h;
    state.SetIterationTime(h);
  }
  state.SetItemsProcessed(state.iterations() * n);
  const double calls = static_cast<double>(state.iterations()) * n;
  state.counters["handler_ns"] = 1e9 * handler / calls;
  state.counters["raw_ns"] = 1e9 * raw / calls;
  state.counters["bare_ns"] = 1e9 * bare / calls;
  state.counters["handler_over_raw"] = handler / raw;
  state.counters["handler_over_bare"] = handler / bare;
}
BENCHMARK(BM_HandlerCallVsRawCall)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ListOfFourVsFourRawCalls(benchmark::State& state) {
  const Prepared& p = prepared();
  dovidiviza::CLuaFuncList list;
  for (int i = 0; i < 4; ++i) {
    lua_getglobal(p.L, "onEvent");
    list.Register(engine::LuaEngine::registerHandler(p.L, -1));
    lua_pop(p.L, 1);
  }
  const int n = 2500;
  double listed = 0, raw = 0, bare = 0;
  for (auto _ : state) {
    double l = timed([&] {
      for (int i = 0; i < n; ++i) {
        lua_pushinteger(p.L, 1);
        lua_pushinteger(p.L, 2);
        benchmark::DoNotOptimize(list.Call(2));
      }
    });
    raw += timed([&] {
      for (int i = 0; i < n * 4; ++i) rawCall(p.L, p);
    });
    bare += timed([&] {
      for (int i = 0; i < n * 4; ++i) barePcall(p.L, p.rawRef);
    });
    listed += l;
    state.SetIterationTime(l);
  }
  state.SetItemsProcessed(state.iterations() * n * 4);
  const double calls = static_cast<double>(state.iterations()) * n * 4;
  state.counters["listed_ns"] = 1e9 * listed / calls;
  state.counters["raw_ns"] = 1e9 * raw / calls;
  state.counters["bare_ns"] = 1e9 * bare / calls;
  state.counters["list_over_raw"] = listed / raw;
  state.counters["list_over_bare"] = listed / bare;
}
BENCHMARK(BM_ListOfFourVsFourRawCalls)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
