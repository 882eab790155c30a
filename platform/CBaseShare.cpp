/*
 * Acts as a share channel that reports 0 for each share, yet owns one script callback and releases
 * it on replacement or destruction.
 */
#include "platform/CBaseShare.h"

#include "engine/script/LuaEngine.h"

int CBaseShare::text(const char*) { return 0; }

int CBaseShare::linkContent(const char*, const char*, const char*, const char*) { return 0; }

void CBaseShare::setCallback(int handler) {
  // Setting the same handler again must not release it, as it stays in use.
  if (m_nResultCallback != 0 && m_nResultCallback != handler) {
    if (engine::LuaEngine* e = engine::ScriptEngineManager::shared()->getScriptEngine())
      e->removeScriptHandler(m_nResultCallback);
  }
  m_nResultCallback = handler;
}

int CBaseShare::getResultCallback() { return m_nResultCallback; }

CBaseShare::~CBaseShare() { setCallback(0); }

CBaseShare* CBaseShare::getInstance() {
  static CBaseShare* instance = new CBaseShare();
  return instance;
}
