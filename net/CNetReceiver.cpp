#include "net/CNetReceiver.h"

extern "C" {
#include <lua.h>
}

#include <chrono>

#include "engine/script/LuaEngine.h"
#include "net/NetLock.h"

namespace {
// Set while this thread runs ProcessMsg (and so holds the dispatcher lock).
thread_local bool tl_bDraining = false;
}  // namespace

CNetReceiver* CNetReceiver::SharedNetReceiver() {
  // A function-local static: safe when a network thread asks first.
  static CNetReceiver* instance = new CNetReceiver();
  return instance;
}

CNetReceiver::CNetReceiver() {
  LockInit(m_lock);
  LockInit(m_incomingLock);
}

void CNetReceiver::ReleaseHandler(int handler) {
  if (handler <= 0) return;
  engine::LuaEngine* engine = engine::ScriptEngineManager::shared()->getScriptEngine();
  if (engine) engine->removeScriptHandler(handler);
}

void CNetReceiver::AppendMsg(CNetMsg* msg) {
  if (!msg) return;
  if (tl_bDraining) {
    // Posted by a handler: delivered in this drain, after everything already queued.
    m_listMsg.push_back(msg);
    m_nQueueLength.fetch_add(1);
    m_nQueuedBytes.fetch_add(msg->GetSize());
  } else {
    CAutoLock lock(m_incomingLock);
    m_listIncoming.push_back(msg);
    m_nIncoming.fetch_add(1);
    m_nQueueLength.fetch_add(1);
    m_nQueuedBytes.fetch_add(msg->GetSize());
  }
  if (m_nWaiters.load() > 0) {
    { std::lock_guard<std::mutex> guard(m_waitMutex); }
    m_waitCond.notify_all();
  }
}

bool CNetReceiver::WaitForMsg(unsigned timeoutMs, size_t count) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // A short spin first: a busy stream then never pays for a sleep and a wake-up per frame.
  for (int i = 0; i < 4000; ++i) {
    if (m_nQueueLength.load() >= count) return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  std::unique_lock<std::mutex> guard(m_waitMutex);
  ++m_nWaiters;
  while (m_nQueueLength.load() < count) {
    if (m_waitCond.wait_until(guard, deadline) == std::cv_status::timeout) break;
  }
  --m_nWaiters;
  return m_nQueueLength.load() >= count;
}

bool CNetReceiver::WaitForRoom(unsigned timeoutMs) {
  auto room = [this] { return m_nQueuedBytes.load() < m_nMaxQueuedBytes.load(); };
  if (room()) return true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> guard(m_waitMutex);
  ++m_nRoomWaiters;
  while (!room()) {
    if (m_roomCond.wait_until(guard, deadline) == std::cv_status::timeout) break;
  }
  --m_nRoomWaiters;
  return room();
}

void CNetReceiver::Dequeued(size_t count, size_t bytes) {
  m_nQueueLength.fetch_sub(count);
  size_t before = m_nQueuedBytes.fetch_sub(bytes);
  if (bytes && m_nRoomWaiters.load() > 0 && before - bytes < m_nMaxQueuedBytes.load()) {
    { std::lock_guard<std::mutex> guard(m_waitMutex); }
    m_roomCond.notify_all();
  }
}

void CNetReceiver::ProcessMsg() {
  // Held for the whole drain: handlers may re-enter (the lock is recursive). What the network
  // threads queue meanwhile stays in the inbox until the next drain.
  CAutoLock lock(m_lock);
  TakeIncomingLocked();
  bool outer = tl_bDraining;
  tl_bDraining = true;
  while (!m_listMsg.empty()) {
    CNetMsg* msg = m_listMsg.front();
    m_listMsg.pop_front();
    Dequeued(1, msg->GetSize());
    if (msg->GetMsgCode() != 0) {
      auto it = m_mapErrorFunc.find(static_cast<int>(msg->GetMsgCode()));
      NetMsgFuncInfo slot = it != m_mapErrorFunc.end() ? it->second : m_kDefaultError;
      NetMsgCallback(msg, slot);
    } else {
      auto it = m_mapProcessFunc.find(msg->GetMsgID());
      if (it != m_mapProcessFunc.end()) {
        NetMsgFuncInfo slot = it->second;
        NetMsgCallback(msg, slot);
      }
      NetMsgFuncInfo hook = m_kHook;
      NetMsgCallback(msg, hook);
    }
    delete msg;  // invalidates the script proxy handed to the handlers
  }
  tl_bDraining = outer;
}

bool CNetReceiver::TakeIncomingLocked() {
  if (m_nIncoming.load() == 0) return false;
  CAutoLock lock(m_incomingLock);
  m_nIncoming.store(0);
  if (m_listMsg.empty()) {
    m_listMsg.swap(m_listIncoming);
  } else {
    m_listMsg.insert(m_listMsg.end(), m_listIncoming.begin(), m_listIncoming.end());
    m_listIncoming.clear();
  }
  return !m_listMsg.empty();
}

void CNetReceiver::NetMsgCallback(CNetMsg* msg, const NetMsgFuncInfo& slot) {
  // Copied first: the handler may replace or release the very slot it was called from.
  NetMsgFunc fn = slot.pFunc;
  int handler = slot.nHandler;
  if (handler > 0) {
    engine::LuaEngine* engine = engine::ScriptEngineManager::shared()->getScriptEngine();
    if (engine) {
      engine::LuaStack* stack = engine->getLuaStack();
      stack->pushObject(msg, "CNetMsg");
      stack->executeFunctionByHandler(handler, 1);
    }
  }
  if (fn) fn(msg);
}

void CNetReceiver::SetErrorMsgToSelf(unsigned code) {
  AppendMsg(new CNetMsg(code));
}

void CNetReceiver::SendMsgToSelf(unsigned id, const char* data, int len) {
  AppendMsg(CNetMsg::CreateFrame(id, data, len));
}

void CNetReceiver::SendMsgToSelf(unsigned id, const google::protobuf::MessageLite* content) {
  AppendMsg(CNetMsg::CreateFrame(id, content));
}

void CNetReceiver::SendMsgToSelf(lua_State* L, unsigned id, const char* data, double len) {
  size_t avail = data ? lua_objlen(L, 3) : 0;
  size_t n = len > 0 ? (len < double(avail) ? static_cast<size_t>(len) : avail) : 0;
  SendMsgToSelf(id, data, static_cast<int>(n));
}

void CNetReceiver::SetSlotHandler(NetMsgFuncInfo& slot, int handler, bool keepCallback) {
  if (!keepCallback) slot.pFunc = nullptr;
  int old = slot.nHandler;
  slot.nHandler = handler;
  if (old != handler) ReleaseHandler(old);
}

void CNetReceiver::SetSlotCallback(NetMsgFuncInfo& slot, NetMsgFunc fn) {
  slot.pFunc = fn;
  int old = slot.nHandler;
  slot.nHandler = 0;
  ReleaseHandler(old);
}

void CNetReceiver::SetMsgHook(int handler) {
  CAutoLock lock(m_lock);
  SetSlotHandler(m_kHook, handler);
}

void CNetReceiver::SetMsgErrorDefaultFuncPtr(int handler) {
  CAutoLock lock(m_lock);
  SetSlotHandler(m_kDefaultError, handler);
}

void CNetReceiver::SetMsgErrorDefaultFuncPtr(NetMsgFunc fn) {
  CAutoLock lock(m_lock);
  SetSlotCallback(m_kDefaultError, fn);
}

void CNetReceiver::RegisterMsgErrorFuncPtr(int code, int handler) {
  CAutoLock lock(m_lock);
  SetSlotHandler(m_mapErrorFunc[code], handler);
}

void CNetReceiver::RegisterMsgErrorFuncPtr(int code, NetMsgFunc fn) {
  CAutoLock lock(m_lock);
  SetSlotCallback(m_mapErrorFunc[code], fn);
}

void CNetReceiver::RegisterMsgProcessFuncPtr(unsigned id, int handler, bool keepCallback) {
  CAutoLock lock(m_lock);
  SetSlotHandler(m_mapProcessFunc[id], handler, keepCallback);
}

void CNetReceiver::ClearQueueLocked() {
  std::deque<CNetMsg*> queued;
  queued.swap(m_listMsg);
  // From inside a drain only the drain's own queue goes: what the network threads queued
  // meanwhile belongs to the next drain and has not been seen by any handler yet.
  if (!tl_bDraining) {
    CAutoLock lock(m_incomingLock);
    queued.insert(queued.end(), m_listIncoming.begin(), m_listIncoming.end());
    m_listIncoming.clear();
    m_nIncoming.store(0);
  }
  size_t bytes = 0;
  for (CNetMsg* msg : queued) {
    bytes += msg->GetSize();
    delete msg;
  }
  Dequeued(queued.size(), bytes);
}

void CNetReceiver::Reset() {
  CAutoLock lock(m_lock);
  ClearQueueLocked();
  ReleaseHandler(m_kDefaultError.nHandler);
  m_kDefaultError.nHandler = 0;
  ReleaseHandler(m_kHook.nHandler);
  m_kHook.nHandler = 0;
  // Emptied before releasing, so nothing a release might trigger sees stale slots.
  std::map<int, NetMsgFuncInfo> errors;
  std::map<unsigned, NetMsgFuncInfo> process;
  errors.swap(m_mapErrorFunc);
  process.swap(m_mapProcessFunc);
  for (auto& kv : errors) ReleaseHandler(kv.second.nHandler);
  for (auto& kv : process) ReleaseHandler(kv.second.nHandler);
}
