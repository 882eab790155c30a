#pragma once
// The meeting point of the network threads and the scripts: a queue of received frames and
// notifications, drained once per frame on the main thread into script handlers chosen by
// message id (ordinary messages) or by code (notifications).
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>

#include "net/CNetMsg.h"

typedef void (*NetMsgFunc)(CNetMsg* msg);

// One handler slot: a native callback and a script handler reference (0 or less: none).
struct NetMsgFuncInfo {
  NetMsgFunc pFunc = nullptr;
  int nHandler = 0;
};

class CNetReceiver {
 public:
  // Frame bytes the queue may hold before the receive threads stop reading from their
  // sockets; the peer is then held back by TCP until the main thread catches up.
  static constexpr size_t kDefaultMaxQueuedBytes = 64u * 1024u * 1024u;

  static CNetReceiver* SharedNetReceiver();

  // The queue owns msg from here on (null is ignored). Any thread.
  void AppendMsg(CNetMsg* msg);
  // Main thread: dispatches the messages queued when it starts and those its handlers post
  // meanwhile; frames that other threads queue during the drain wait for the next one, so a
  // busy peer can never keep the main thread in here.
  void ProcessMsg();

  void SetErrorMsgToSelf(unsigned code);
  void SendMsgToSelf(unsigned id, const char* data, int len);
  void SendMsgToSelf(unsigned id, const google::protobuf::MessageLite* content);

  void SetMsgHook(int handler);
  void SetMsgErrorDefaultFuncPtr(int handler);
  void SetMsgErrorDefaultFuncPtr(NetMsgFunc fn);
  void RegisterMsgErrorFuncPtr(int code, int handler);
  void RegisterMsgErrorFuncPtr(int code, NetMsgFunc fn);
  void RegisterMsgProcessFuncPtr(unsigned id, int handler, bool keepCallback);
  // Empties the queue and drops every script handler. Called from a handler, it empties the
  // running drain's queue only: frames that arrived meanwhile are delivered by the next drain.
  void Reset();

  bool IsCheckRecv() const { return m_bCheckRecv.load(); }
  void SetCheckRecv(bool check) { m_bCheckRecv.store(check); }

  void NetMsgCallback(CNetMsg* msg, const NetMsgFuncInfo& slot);

  // Any thread; the dispatcher lock is not needed.
  // Blocks until the queue holds at least count messages or timeoutMs passed; true when it
  // does. For headless drivers and tests with nothing else to do until the network speaks.
  bool WaitForMsg(unsigned timeoutMs, size_t count = 1);
  size_t GetQueueLength() const { return m_nQueueLength.load(); }

  // Receive threads: waits up to timeoutMs until the queue holds fewer frame bytes than the
  // limit; true when it does.
  bool WaitForRoom(unsigned timeoutMs);
  size_t GetQueuedBytes() const { return m_nQueuedBytes.load(); }
  void SetMaxQueuedBytes(size_t bytes) { m_nMaxQueuedBytes.store(bytes); }
  size_t GetMaxQueuedBytes() const { return m_nMaxQueuedBytes.load(); }

  // Script form of SendMsgToSelf: len is limited to the byte length of the script string
  // at stack index 3.
  void SendMsgToSelf(lua_State* L, unsigned id, const char* data, double len);

 private:
  CNetReceiver();
  ~CNetReceiver() = delete;  // lives for the whole process
  static void ReleaseHandler(int handler);
  // A slot takes a script handler (its native callback dropped unless kept) or a native
  // callback (its handler dropped); the handler it held is released.
  static void SetSlotHandler(NetMsgFuncInfo& slot, int handler, bool keepCallback = false);
  static void SetSlotCallback(NetMsgFuncInfo& slot, NetMsgFunc fn);
  void ClearQueueLocked();
  bool TakeIncomingLocked();
  void Dequeued(size_t count, size_t bytes);

  pthread_mutex_t m_lock;
  std::deque<CNetMsg*> m_listMsg;
  // Producers append here under their own short lock, so a receive thread never waits for a
  // drain; each drain starts by moving these over, keeping one FIFO. Handlers of the running
  // drain append to m_listMsg directly.
  pthread_mutex_t m_incomingLock;
  std::deque<CNetMsg*> m_listIncoming;
  std::atomic<size_t> m_nIncoming{0};
  NetMsgFuncInfo m_kHook;
  NetMsgFuncInfo m_kDefaultError;
  std::map<int, NetMsgFuncInfo> m_mapErrorFunc;
  std::map<unsigned, NetMsgFuncInfo> m_mapProcessFunc;
  std::atomic<bool> m_bCheckRecv{true};

  std::atomic<size_t> m_nQueueLength{0};
  std::atomic<int> m_nWaiters{0};
  std::mutex m_waitMutex;
  std::condition_variable m_waitCond;
  std::atomic<size_t> m_nQueuedBytes{0};
  std::atomic<size_t> m_nMaxQueuedBytes{kDefaultMaxQueuedBytes};
  std::atomic<int> m_nRoomWaiters{0};
  std::condition_variable m_roomCond;
};
