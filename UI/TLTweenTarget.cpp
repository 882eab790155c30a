/*
 * Lets native tweens read and write script values through owned handler references. Reading calls
 * the getter directly on the Lua stack because its result is needed, while writing goes through
 * the engine's ordinary handler call. The destructor gives back getter and setter, then runs the
 * destroy handler.
 */
#include "UI/TLTweenTarget.h"

extern "C" {
#include <lua.h>
}

#include "dovidiviza/SliAssert.h"
#include "engine/Log.h"
#include "engine/script/LuaEngine.h"

namespace {
engine::LuaEngine* Engine() { return engine::ScriptEngineManager::shared()->getScriptEngine(); }
void Release(int& handler) {
  if (handler == 0) return;
  if (engine::LuaEngine* e = Engine()) e->removeScriptHandler(handler);
  handler = 0;
}
}  // namespace

TLTweenTarget* TLTweenTarget::create(int getter, int setter) { return createEx(getter, setter, 0); }

TLTweenTarget* TLTweenTarget::createEx(int getter, int setter, int destroyHandler) {
  TLTweenTarget* t = new TLTweenTarget(getter, setter, destroyHandler);
  t->autorelease();
  return t;
}

TLTweenTarget::~TLTweenTarget() {
  Release(m_nGetter);
  Release(m_nSetter);
  if (m_nDestroyHandler) {
    // The handler runs before its own reference is given back. It gets no arguments, since the
    // target is already being destroyed.
    if (engine::LuaEngine* e = Engine()) e->getLuaStack()->executeFunctionByHandler(m_nDestroyHandler, 0);
    Release(m_nDestroyHandler);
  }
}

float TLTweenTarget::GetProperty(int property) {
  if (m_nGetter == 0) return 0.0f;
  engine::LuaEngine* e = Engine();
  if (!e) return 0.0f;
  engine::LuaStack* stack = e->getLuaStack();
  lua_State* L = stack->getLuaState();
  const int nStack1 = lua_gettop(L);
  float value = 0.0f;
  if (stack->pushFunctionByHandler(m_nGetter)) {
    lua_pushinteger(L, property);
    // On success the call leaves one result, on failure one error message, so the single pop below
    // serves both.
    if (lua_pcall(L, 1, 1, 0) != 0) {
      const char* msg = lua_tostring(L, -1);
      engine::log("[LUA ERROR] %s", msg ? msg : "");
    } else if (lua_type(L, -1) == LUA_TNUMBER) {
      value = static_cast<float>(lua_tonumber(L, -1));
    }
    lua_pop(L, 1);
  }
  const int nStack2 = lua_gettop(L);
  // If the stack is not back at its starting height, it is reset so that nothing builds up over
  // many frames.
  if (!SLI_CHECK(nStack1 == nStack2)) lua_settop(L, nStack1);
  return value;
}

void TLTweenTarget::SetProperty(int property, float value) {
  if (m_nSetter == 0) return;
  engine::LuaEngine* e = Engine();
  if (!e) return;
  engine::LuaStack* stack = e->getLuaStack();
  stack->pushInt(property);
  stack->pushFloat(value);
  stack->executeFunctionByHandler(m_nSetter, 2);
}
