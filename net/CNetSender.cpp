/*
 * Sends frames over the session and world connections, or over any separately made sender. A frame
 * is built, appended to the queue under m_lock and counted by the semaphore; the worker's send
 * thread wakes on that count and takes the frame with GetSendMessage. The byte count moves with
 * the queue, and a frame that would pass the limit closes the connection instead of waiting. The
 * send methods return nothing, so their failures come back as notifications.
 */
#include "net/CNetSender.h"

extern "C" {
#include <lua.h>
}

#include <cerrno>
#include <cstring>

#include "engine/Log.h"
#include "net/CNetReceiver.h"
#include "net/CNetWorkThread.h"
#include "net/NetLock.h"

namespace {

CNetSender* g_pSession = nullptr;
CNetSender* g_pWorld = nullptr;
CNetSender::SemInitFunc g_semInit = nullptr;

void postSendFailed() { CNetReceiver::SharedNetReceiver()->SetErrorMsgToSelf(11); }

// The slot's sender is made on first use and kept: closing only shuts its socket, so a later
// connect reuses the same queue and threads.
bool connectSlot(CNetSender*& slot, const char* ip, unsigned port) {
  // An established connection is never replaced here, whatever the address.
  if (slot && slot->SocketValid()) return true;
  if (!slot) slot = new CNetSender();
  return slot->Connect(ip, port);
}

CNetSender* validSlot(CNetSender* slot) { return slot && slot->SocketValid() ? slot : nullptr; }

}  // namespace

CNetSender::CNetSender() {
  LockInit(m_lock);
  int r = g_semInit ? g_semInit(&m_kSendSem, 0, 0) : sem_init(&m_kSendSem, 0, 0);
  if (r != 0) {
    engine::log("send semaphore error:%s", strerror(errno));
    return;  // no worker: every connect and send of this sender fails
  }
  m_pSendSem = &m_kSendSem;
  // Made after m_pSendSem is set, because the send thread fetches that pointer once and then waits
  // on it.
  m_pWorker = new CNetWorkThread(this);
}

CNetSender::~CNetSender() {
  delete m_pWorker;  // joins both threads before the queue and semaphore go
  m_pWorker = nullptr;
  if (m_pSendSem) sem_destroy(m_pSendSem);
  for (CNetMsg* msg : m_listSendMsg) delete msg;
  m_listSendMsg.clear();
  LockRelease(m_lock);
}

void CNetSender::SetSemInitForTesting(SemInitFunc fn) { g_semInit = fn; }

bool CNetSender::ConnectSession(const char* ip, unsigned port) { return connectSlot(g_pSession, ip, port); }
CNetSender* CNetSender::SessionConnection() { return validSlot(g_pSession); }
void CNetSender::CloseSession() {
  if (g_pSession) g_pSession->CloseSocket();
}

bool CNetSender::ConnectWorld(const char* ip, unsigned port) { return connectSlot(g_pWorld, ip, port); }
CNetSender* CNetSender::WorldConnection() { return validSlot(g_pWorld); }
void CNetSender::CloseWorld() {
  if (g_pWorld) g_pWorld->CloseSocket();
}

void CNetSender::PostDisconnect() { CNetWorkThread::PostDisconnect(); }

bool CNetSender::Connect(const char* ip, unsigned port) {
  if (!m_pWorker) {
    postSendFailed();
    return false;
  }
  return m_pWorker->Connect(ip, port);
}

bool CNetSender::SocketValid() { return m_pWorker && m_pWorker->GetSocketID() != -1; }

void CNetSender::NewNetMsgAndSend(unsigned id, const char* data, int len) {
  CNetMsg* msg = CNetMsg::CreateFrame(id, data, len);
  if (!msg) {
    postSendFailed();
    return;
  }
  SendNetMessage(msg);
}

void CNetSender::NewNetMsgAndSend(unsigned id, const google::protobuf::MessageLite* content) {
  CNetMsg* msg = CNetMsg::CreateFrame(id, content);
  if (!msg) {
    postSendFailed();
    return;
  }
  SendNetMessage(msg);
}

void CNetSender::NewNetMsgAndSend(lua_State* L, unsigned id, const char* data, double len) {
  size_t avail = data ? lua_objlen(L, 3) : 0;
  // Compared as doubles before the cast, so a huge len is never converted. For a 5-byte string, 9
  // gives 5, 2.7 gives 2, and -1 or NaN gives 0.
  size_t n = len > 0 ? (len < double(avail) ? static_cast<size_t>(len) : avail) : 0;
  NewNetMsgAndSend(id, data, static_cast<int>(n));
}

void CNetSender::SendNetMessage(CNetMsg* msg) {
  if (!msg) return;
  if (!m_pSendSem) {
    delete msg;  // nothing would ever take it
    postSendFailed();
    return;
  }
  std::deque<CNetMsg*> dropped;
  {
    CAutoLock lock(m_lock);
    size_t queued = m_nQueuedBytes.load();
    size_t size = msg->GetSize();
    // Subtracting avoids an overflowing sum, and the first test keeps the subtraction from
    // wrapping. With a limit of 100 and 70 queued, 30 bytes fit (70 <= 70) but 31 do not (70 <= 69
    // fails).
    if (size <= m_nMaxQueuedBytes.load() && queued <= m_nMaxQueuedBytes.load() - size) {
      m_listSendMsg.push_back(msg);
      m_nQueuedBytes.store(queued + size);
      sem_post(m_pSendSem);
      return;
    }
    // Only moved out here; the close, the deletes and the notification follow once m_lock is free.
    dropped.swap(m_listSendMsg);
    dropped.push_back(msg);
    m_nQueuedBytes.store(0);
  }
  // Over the limit: the peer is not taking what we send. Closed here, the receive thread stays
  // silent about it, so this is the one report. The semaphore keeps its counts; the send
  // thread finds the queue empty and goes back to waiting.
  engine::log("send queue over %zu bytes, connection closed", m_nMaxQueuedBytes.load());
  CloseSocket();
  for (CNetMsg* m : dropped) delete m;
  if (m_pWorker->IsPostDisconnect()) CNetWorkThread::PostDisconnect();
}

// The caller owns the returned message. Null is a normal answer, as the semaphore can count more
// than the queue holds after an overflow.
CNetMsg* CNetSender::GetSendMessage() {
  CAutoLock lock(m_lock);
  if (m_listSendMsg.empty()) return nullptr;
  CNetMsg* msg = m_listSendMsg.front();
  m_listSendMsg.pop_front();
  m_nQueuedBytes.fetch_sub(msg->GetSize());
  return msg;
}

void CNetSender::CloseSocket() {
  if (m_pWorker) m_pWorker->CloseSocket();
}

int CNetSender::GetSocketID() { return m_pWorker ? m_pWorker->GetSocketID() : -1; }

void CNetSender::SetPostDisconnect(bool post) {
  if (m_pWorker) m_pWorker->SetPostDisconnect(post);
}
