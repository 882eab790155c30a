#pragma once
// One connection to a game server: a send queue counted by a semaphore, and a worker that
// owns the socket and its threads. The session and world connections are process-wide.
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstddef>
#include <deque>

#include "net/CNetMsg.h"

class CNetWorkThread;

class CNetSender {
 public:
  // Frame bytes one connection may hold queued for sending. A peer that stops reading fills
  // the socket and then this queue; past the limit the connection counts as broken.
  static constexpr size_t kDefaultMaxQueuedBytes = 64u * 1024u * 1024u;

  CNetSender();
  ~CNetSender();
  CNetSender(const CNetSender&) = delete;
  CNetSender& operator=(const CNetSender&) = delete;

  // Session and world connections. Connect returns true when the request was accepted;
  // the outcome arrives as notification 14 (connected) or 11 (failed).
  static bool ConnectSession(const char* ip, unsigned port);
  static CNetSender* SessionConnection();
  static void CloseSession();
  static bool ConnectWorld(const char* ip, unsigned port);
  static CNetSender* WorldConnection();
  static void CloseWorld();
  static void PostDisconnect();

  // False (and notification 11) when the sender has no worker.
  bool Connect(const char* ip, unsigned port);
  bool SocketValid();
  void NewNetMsgAndSend(unsigned id, const char* data, int len);
  void NewNetMsgAndSend(unsigned id, const google::protobuf::MessageLite* content);
  // The queue owns msg from here on. When it would take the queue past its byte limit, the
  // socket is closed, everything queued is dropped, one line is logged and code 12 is posted
  // (as for any broken connection); msg goes with the rest.
  void SendNetMessage(CNetMsg* msg);
  CNetMsg* GetSendMessage();
  void CloseSocket();
  int GetSocketID();
  sem_t* GetSendMsgSem() { return m_pSendSem; }
  void SetPostDisconnect(bool post);
  CNetWorkThread* GetWorker() { return m_pWorker; }
  size_t GetQueuedBytes() const { return m_nQueuedBytes.load(); }
  void SetMaxQueuedBytes(size_t bytes) { m_nMaxQueuedBytes.store(bytes); }
  size_t GetMaxQueuedBytes() const { return m_nMaxQueuedBytes.load(); }

  // Script form of NewNetMsgAndSend: len is limited to the byte length of the script string
  // at stack index 3.
  void NewNetMsgAndSend(lua_State* L, unsigned id, const char* data, double len);

  // Replaces sem_init for senders made afterwards (tests make it fail); null restores it.
  using SemInitFunc = int (*)(sem_t* sem, int pshared, unsigned value);
  static void SetSemInitForTesting(SemInitFunc fn);

 private:
  pthread_mutex_t m_lock;
  sem_t* m_pSendSem = nullptr;
  sem_t m_kSendSem;
  std::deque<CNetMsg*> m_listSendMsg;
  CNetWorkThread* m_pWorker = nullptr;
  std::atomic<size_t> m_nQueuedBytes{0};
  std::atomic<size_t> m_nMaxQueuedBytes{kDefaultMaxQueuedBytes};
};
