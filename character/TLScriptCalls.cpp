/*
 * Forwards handler calls and source strings from the character classes to the Lua engine, and
 * releases handler references. A handler is a plain int with 0 for none, and the engine is looked
 * up at each use.
 */
#include "character/TLScriptCalls.h"

#include "engine/Object.h"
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
  // The count must match the two strings pushed above.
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

void TakeHandlers(int& ownedEnd, int& ownedStep, int end, int step) {
  // A handler passed in again is kept, since releasing it would leave the action owning a dead
  // reference.
  if (end != ownedEnd) ReleaseHandler(ownedEnd);
  if (step != ownedStep) ReleaseHandler(ownedStep);
  ownedEnd = end;
  ownedStep = step;
}

void DropHandlers(int end, int step, int ownedEnd, int ownedStep) {
  if (end != ownedEnd) ReleaseHandler(end);
  if (step != ownedStep) ReleaseHandler(step);
}

void CallEndHandlerOnce(engine::Object* action, bool& ended, int handler) {
  if (ended) return;
  // Set before the call, so that a new move requested inside the handler already sees this one as
  // ended.
  ended = true;
  action->retain();
  CallHandler(handler);
  action->release();
}

}  // namespace tlscript
