#include "platform/ScriptCall.h"

extern "C" {
#include <lua.h>
}

#include "engine/script/LuaEngine.h"

namespace platform {

namespace {

engine::LuaEngine* scriptEngine() { return engine::ScriptEngineManager::shared()->getScriptEngine(); }

}  // namespace

bool callGlobalFunction(const char* name) {
  engine::LuaEngine* e = scriptEngine();
  if (!e || !name) return false;
  lua_State* L = e->getLuaState();
  const int top = lua_gettop(L);
  if (!lua_checkstack(L, 4)) return false;
  engine::pushGlobal(L, name);
  if (!lua_isfunction(L, -1)) {
    lua_settop(L, top);
    return false;
  }
  int handler = 0;
  engine::pushGlobal(L, "__G__TRACKBACK__");
  if (lua_isfunction(L, -1)) {
    lua_insert(L, -2);  // below the function
    handler = top + 1;
  } else {
    lua_pop(L, 1);
  }
  // Without a message handler a failed named call reports nothing: the error is dropped.
  const bool ok = lua_pcall(L, 0, 1, handler) == 0;
  lua_settop(L, top);
  return ok;
}

int callHandler(int handler, int numArgs) {
  engine::LuaEngine* e = scriptEngine();
  if (!e) return 0;
  lua_State* L = e->getLuaState();
  if (numArgs < 0) numArgs = 0;
  if (numArgs > lua_gettop(L)) numArgs = lua_gettop(L);
  engine::LuaStack* stack = e->getLuaStack();
  if (!stack->pushFunctionByHandler(handler)) {
    lua_pop(L, numArgs);
    return 0;
  }
  lua_insert(L, -(numArgs + 1));
  return stack->executeFunction(numArgs);  // consumes the function and its arguments only
}

}  // namespace platform
