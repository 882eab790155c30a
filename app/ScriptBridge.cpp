/*
 * Runs global script functions by name in the registered engine's Lua state. load_func pushes the
 * function, the caller pushes its arguments, call runs them protected, and an extractor pops the
 * single result. A failed step has already cleaned the stack, so its caller just returns false.
 */
#include "app/ScriptBridge.h"

#include "engine/Log.h"
#include "engine/script/LuaEngine.h"

engine::LuaEngine* getLuaEngine() { return engine::ScriptEngineManager::shared()->getScriptEngine(); }

lua_State* getLuaState() {
  engine::LuaEngine* e = getLuaEngine();
  return e ? e->getLuaState() : nullptr;
}

namespace detail {

bool load_func(lua_State* L, const char* name) {
  engine::pushGlobal(L, name ? name : "");
  if (lua_isfunction(L, -1)) return true;
  lua_pop(L, 1);
  return false;
}

bool call(lua_State* L, int nargs, int nresults) {
  // With 5 values on the stack and one argument, the function is at 4. The handler is inserted
  // there and moves the function to 5, so this absolute index stays right for lua_pcall and
  // lua_remove.
  int func = lua_gettop(L) - nargs;
  engine::pushGlobal(L, "__G__TRACKBACK__");
  int handler = 0;
  if (lua_isfunction(L, -1)) {
    lua_insert(L, func);  // below the function
    handler = func;
  } else {
    lua_pop(L, 1);
  }
  int status = lua_pcall(L, nargs, nresults, handler);
  if (status != 0) {
    lua_pop(L, 1);  // the error value
    if (handler) lua_remove(L, handler);
    return false;
  }
  if (handler) lua_remove(L, handler);
  return true;
}

}  // namespace detail

bool calllua_void(const char* name) {
  lua_State* L = getLuaState();
  if (!L || !detail::load_func(L, name)) return false;
  if (!detail::call(L, 0, 1)) return false;
  detail::value_extractor<void>::extract(L);
  return true;
}

void showLuaDebugTrace() {
  lua_State* L = getLuaState();
  if (!L) return;
  int top = lua_gettop(L);
  lua_getglobal(L, "debug");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "traceback");
    if (lua_isfunction(L, -1) && lua_pcall(L, 0, 1, 0) == 0 && lua_isstring(L, -1))
      engine::log("%s", lua_tostring(L, -1));
  }
  lua_settop(L, top);
}
