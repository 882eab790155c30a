#include "character/TLScriptCalls.h"

#include "engine/script/LuaEngine.h"

namespace tlscript {

namespace {
engine::LuaEngine* Engine() { return engine::ScriptEngineManager::shared()->getScriptEngine(); }
}  // namespace

void CallHandler(int handler) {
  if (handler == 0) return;
  if (engine::LuaEngine* e = Engine()) e->getLuaStack()->executeFunctionByHandler(handler, 0);
}

void CallHandler(int handler, const char* arg1, const char* arg2) {
  if (handler == 0) return;
  engine::LuaEngine* e = Engine();
  if (!e) return;
  engine::LuaStack* stack = e->getLuaStack();
  stack->pushString(arg1 ? arg1 : "");
  stack->pushString(arg2 ? arg2 : "");
  stack->executeFunctionByHandler(handler, 2);
}

void RunSource(const char* source) {
  if (!source || !*source) return;
  if (engine::LuaEngine* e = Engine()) e->executeString(source);
}

void ReleaseHandler(int& handler) {
  if (handler == 0) return;
  if (engine::LuaEngine* e = Engine()) e->removeScriptHandler(handler);
  handler = 0;
}

}  // namespace tlscript
