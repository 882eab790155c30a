#include "dovidiviza/CLuaFuncList.h"

#include <algorithm>

#include "engine/script/LuaEngine.h"

namespace dovidiviza {

CLuaFuncList::~CLuaFuncList() { Clear(); }

void CLuaFuncList::Register(int handler) { m_vecHandlers.push_back(handler); }

bool CLuaFuncList::Remove(int handler) {
  auto it = std::find(m_vecHandlers.begin(), m_vecHandlers.end(), handler);
  if (it == m_vecHandlers.end()) return false;
  m_vecHandlers.erase(it);
  return true;
}

void CLuaFuncList::Clear() {
  std::vector<int> handlers;
  handlers.swap(m_vecHandlers);
  engine::LuaEngine* engine = engine::ScriptEngineManager::shared()->getScriptEngine();
  if (!engine) return;
  for (int h : handlers) engine->removeScriptHandler(h);
}

int CLuaFuncList::Call(int nArgs) {
  engine::LuaEngine* engine = engine::ScriptEngineManager::shared()->getScriptEngine();
  if (!engine) return 0;
  engine::LuaStack* stack = engine->getLuaStack();
  lua_State* L = stack->getLuaState();
  int top = lua_gettop(L);
  if (nArgs < 0) nArgs = 0;
  if (nArgs > top) nArgs = top;
  int first = top - nArgs + 1;
  int result = 0;
  // Room for the function, the copies and the message handler, or no call at all.
  if (!lua_checkstack(L, nArgs + 3)) {
    lua_settop(L, top - nArgs);
    return 0;
  }
  {
    // A handler may change or destroy this list (a window closing itself): walk a copy.
    // Every call is protected, so no script error unwinds through this frame.
    std::vector<int> handlers = m_vecHandlers;
    for (int h : handlers) {
      if (!stack->pushFunctionByHandler(h)) continue;
      for (int i = 0; i < nArgs; ++i) lua_pushvalue(L, first + i);
      result = stack->executeFunction(nArgs);
    }
  }
  lua_settop(L, top - nArgs);
  return result;
}

}  // namespace dovidiviza
