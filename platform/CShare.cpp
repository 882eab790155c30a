#include "platform/CShare.h"

#include "engine/script/LuaEngine.h"
#include "platform/CBaseShare.h"
#include "platform/ScriptCall.h"

// Zero-initialised before any dynamic initialisation, so CShareAppend objects in other
// files may register in any order.
IShare* CShare::ms_pShares[CShare::SHARE_MAX] = {};

bool CShare::reg(int index, IShare* share) {
  if (!share || index < 0 || index >= SHARE_MAX || ms_pShares[index]) return false;
  ms_pShares[index] = share;
  return true;
}

IShare* CShare::get(int index) {
  if (index >= 0 && index < SHARE_MAX && ms_pShares[index]) return ms_pShares[index];
  return CBaseShare::getInstance();
}

void CShare::onResult(int index, int result) {
  IShare* share = get(index);
  const int callback = share->getResultCallback();
  if (callback == 0) return;
  engine::LuaEngine* e = engine::ScriptEngineManager::shared()->getScriptEngine();
  if (e) {
    e->getLuaStack()->pushInt(result);
    platform::callHandler(callback, 1);
  }
  // A callback that started a new share and set a new callback keeps that one.
  if (share->getResultCallback() == callback) share->setCallback(0);
}
