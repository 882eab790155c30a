#pragma once
// Script handler references as the UI classes hold them: each does nothing for handler 0 or
// when no script engine is set.
#include "engine/script/LuaEngine.h"

namespace uiscript {

// Releases the reference and sets it to 0.
inline void releaseHandler(int& handler) {
  if (handler) {
    if (engine::LuaEngine* lua = engine::ScriptEngineManager::shared()->getScriptEngine())
      lua->removeScriptHandler(handler);
  }
  handler = 0;
}

// slot takes handler; the reference it held before is released unless it is the same one.
inline void replaceHandler(int& slot, int handler) {
  if (slot == handler) return;
  releaseHandler(slot);
  slot = handler;
}

// Calls the handler with no arguments.
inline void callHandler(int handler) {
  if (!handler) return;
  engine::LuaEngine* lua = engine::ScriptEngineManager::shared()->getScriptEngine();
  if (!lua) return;
  engine::LuaStack* stack = lua->getLuaStack();
  if (stack->pushFunctionByHandler(handler)) stack->executeFunction(0);
}

}  // namespace uiscript
