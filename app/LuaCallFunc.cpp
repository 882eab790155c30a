/*
 * An action that calls a script function whenever it is executed or updated, passing any target
 * node; it owns the handler reference and releases it when destroyed.
 */
#include "app/LuaCallFunc.h"

#include "engine/Node.h"
#include "engine/script/LuaEngine.h"

LuaCallFunc* LuaCallFunc::create(LUA_FUNCTION handler) {
  LuaCallFunc* action = new LuaCallFunc();
  if (action->initWithHandler(handler)) {
    action->autorelease();
    return action;
  }
  delete action;
  return nullptr;
}

bool LuaCallFunc::initWithHandler(int handler) {
  m_nHandler = handler;
  return true;
}

LuaCallFunc::~LuaCallFunc() {
  if (m_nHandler) {
    engine::LuaEngine* e = engine::ScriptEngineManager::shared()->getScriptEngine();
    if (e) e->removeScriptHandler(m_nHandler);
    m_nHandler = 0;
  }
}

void LuaCallFunc::update(float) { execute(); }

// The copy gets no handler, since two owners would release the same reference twice; executing it
// does nothing.
engine::Action* LuaCallFunc::copy() const { return LuaCallFunc::create(0); }

void LuaCallFunc::execute() {
  if (!m_nHandler) return;
  engine::LuaEngine* e = engine::ScriptEngineManager::shared()->getScriptEngine();
  if (!e) return;
  engine::LuaStack* stack = e->getLuaStack();
  engine::Node* target = getTarget();
  if (target) {
    stack->pushObject(target, "Node");
    // The count must match the values pushed: one node here, none below.
    stack->executeFunctionByHandler(m_nHandler, 1);
  } else {
    stack->executeFunctionByHandler(m_nHandler, 0);
  }
}
