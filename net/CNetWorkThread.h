#pragma once
// The socket of one connection and its two threads: the receive thread connects on request
// and reads frames into the dispatcher's queue; the send thread writes queued frames.
#include <pthread.h>

#include <atomic>
#include <vector>

class CNetSender;

class CNetWorkThread {
 public:
  static constexpr unsigned kInitialRecvBuffer = 10240;
  static constexpr int kConnectTimeoutSeconds = 10;
  static constexpr int kConnectedTimeoutSeconds = 100000;

  explicit CNetWorkThread(CNetSender* sender);
  ~CNetWorkThread();  // stops and joins both threads
  CNetWorkThread(const CNetWorkThread&) = delete;
  CNetWorkThread& operator=(const CNetWorkThread&) = delete;

  // Records the address and asks the receive thread to connect; false for a null address.
  bool Connect(const char* ip, unsigned port);
  void CloseSocket();
  // Receive thread: one connect attempt to the recorded address (posts code 11 on failure).
  bool ConnectSocket();
  static void PostDisconnect();

  int GetSocketID() const { return m_nSocketID.load(); }
  void SetPostDisconnect(bool post) { m_bPostDisconnect.store(post); }
  bool IsPostDisconnect() const { return m_bPostDisconnect.load(); }
  int GetConnectState() const { return m_nConnectState.load(); }
  // Current capacity of the receive buffer (it grows to the largest frame, never shrinks).
  unsigned GetRecvBufferSize() const { return m_nRecvBufferSize.load(); }
  bool IsRecvFinished() const { return m_bRecvFinished.load(); }
  bool IsSendFinished() const { return m_bSendFinished.load(); }

 private:
  enum class Attempt { None, Failed, Connected };
  enum class ReadResult { Ok, Failed, ClosedHere };

  static void* RecvThreadMain(void* self);
  static void* SendThreadMain(void* self);
  void RecvLoop();
  void SendLoop();
  Attempt TryConnect();
  ReadResult ReadExact(int fd, char* dst, unsigned n, int* lastResult, int* lastError);
  // Closes fd when it is still the current socket; true when this call closed it.
  bool CloseIfCurrent(int fd);
  void CloseSocketLocked();

  // A socket number stays open while a thread uses it, so a close from another thread can
  // never let a later open reuse the number under a pending recv or send.
  int AcquireSocket();
  void ReleaseSocket(int fd);

  CNetSender* m_pSender;
  std::atomic<int> m_nSocketID{-1};
  std::atomic<bool> m_bPostDisconnect{true};
  char* m_pIP = nullptr;
  unsigned m_nPort = 0;
  std::atomic<bool> m_bStop{false};
  std::atomic<bool> m_bRecvFinished{true};
  std::atomic<bool> m_bSendFinished{true};
  pthread_mutex_t m_lock;
  pthread_t m_hRecvThread;
  pthread_t m_hSendThread;
  bool m_bRecvStarted = false;
  bool m_bSendStarted = false;
  std::atomic<int> m_nConnectState{0};

  struct SocketUse {
    int fd;
    int users;
    bool closing;
  };
  pthread_mutex_t m_socketLock;  // innermost: nothing else is taken while it is held
  std::vector<SocketUse> m_vecSocketUse;
  std::atomic<unsigned> m_nRecvBufferSize{0};
};
