// What the generated binding costs: a bound member call (type checks, proxy lookup, argument
// conversion) against a raw lua_CFunction doing the same work, measured in the same run and
// reported as their ratio.
#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <chrono>

#include "engine/Node.h"
#include "engine/script/LuaEngine.h"

namespace {

// The same work without the binding's checks: the proxy's pointer and the number, then the call.
int rawSetTag(lua_State* L) {
  auto* node = *static_cast<engine::Node**>(lua_touserdata(L, 1));
  node->setTag(static_cast<int>(lua_tonumber(L, 2)));
  return 0;
}

lua_State* prepared() {
  static lua_State* L = nullptr;
  if (L) return L;
  engine::LuaEngine* e = engine::LuaEngine::defaultEngine();
  L = e->getLuaState();
  lua_register(L, "rawSetTag", rawSetTag);
  luaL_dostring(L,
                "node = Node:create(); node:retain()\n"
                "function bound(n) for i = 1, n do node:setTag(i) end end\n"
                "function raw(n) for i = 1, n do rawSetTag(node, i) end end\n");
  return L;
}

double timeCall(lua_State* L, const char* fn, int n) {
  auto start = std::chrono::steady_clock::now();
  lua_getglobal(L, fn);
  lua_pushinteger(L, n);
  lua_call(L, 1, 0);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BoundMemberCallVsRaw(benchmark::State& state) {
  lua_State* L = prepared();
  const int n = 10000;
  double bound = 0, raw = 0;
  for (auto _ : state) {
    double b = timeCall(L, "bound", n);
    raw += timeCall(L, "raw", n);
    bound += b;
    state.SetIterationTime(b);
  }
  state.SetItemsProcessed(state.iterations() * n);
  const double calls = static_cast<double>(state.iterations()) * n;
  state.counters["bound_ns"] = 1e9 * bound / calls;
  state.counters["raw_ns"] = 1e9 * raw / calls;
  state.counters["bound_over_raw"] = bound / raw;
}
BENCHMARK(BM_BoundMemberCallVsRaw)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
