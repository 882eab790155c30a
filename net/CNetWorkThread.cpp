/*
 * Runs one TCP connection on two threads. Connect only records the address and sets the state to
 * 1; the receive thread polls that state, connects, then reads length-prefixed frames into the
 * receiver's queue, while the send thread sleeps on the sender's semaphore and writes what it
 * takes. m_lock guards the address and changes of the current socket, m_socketLock the use counts,
 * and where both are needed m_lock comes first. Closing shuts the socket down at once, but its
 * number is given back only when the last user releases it.
 */
#include "net/CNetWorkThread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/Log.h"
#include "net/CNetMsg.h"
#include "net/CNetReceiver.h"
#include "net/CNetSender.h"
#include "net/NetLock.h"

namespace {

const unsigned long kIdleSleepMs = 50;

// Notifications go out with no worker or send lock held (the dispatcher lock comes first).
void post(unsigned code) { CNetReceiver::SharedNetReceiver()->SetErrorMsgToSelf(code); }

// The GNU strerror_r returns the text, which may lie outside buf, while the POSIX one returns a
// status and fills buf. Callers must therefore use the returned pointer, not buf.
const char* errorText(int err, char* buf, size_t size) {
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  return strerror_r(err, buf, size);
#else
  if (strerror_r(err, buf, size) != 0) snprintf(buf, size, "error %d", err);
  return buf;
#endif
}

void setTimeouts(int fd, int seconds) {
  timeval tv;
  tv.tv_sec = seconds;
  tv.tv_usec = 0;
  int r = setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  engine::log("set timeout result %d", r);
  r = setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
  engine::log("set timeout result %d", r);
}

// Most significant byte first: 00 00 28 00 gives 10240. Going through unsigned char keeps bytes of
// 0x80 and above from being sign-extended.
unsigned readBE32(const char* p) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  return (unsigned(u[0]) << 24) | (unsigned(u[1]) << 16) | (unsigned(u[2]) << 8) | unsigned(u[3]);
}

}  // namespace

CNetWorkThread::CNetWorkThread(CNetSender* sender) : m_pSender(sender) {
  LockInit(m_lock);
  LockInit(m_socketLock);
  SocketStartUp();
  // The results are kept because the destructor may join only a thread that was really created.
  m_bRecvStarted = pthread_create(&m_hRecvThread, nullptr, &CNetWorkThread::RecvThreadMain, this) == 0;
  m_bSendStarted = pthread_create(&m_hSendThread, nullptr, &CNetWorkThread::SendThreadMain, this) == 0;
  if (!m_bRecvStarted || !m_bSendStarted) engine::log("net thread start failed");
}

CNetWorkThread::~CNetWorkThread() {
  // Set before the wake-ups: the post ends the send thread's sem_wait and the close ends a blocked
  // recv or send, and the woken threads must then find the flag to leave their loops.
  m_bStop.store(true);
  if (sem_t* sem = m_pSender->GetSendMsgSem()) sem_post(sem);
  // TryConnect holds m_lock during its connect, so this can wait until a running attempt ends.
  CloseSocket();
  if (m_bRecvStarted) pthread_join(m_hRecvThread, nullptr);
  if (m_bSendStarted) pthread_join(m_hSendThread, nullptr);
  for (const SocketUse& use : m_vecSocketUse) close(use.fd);
  SocketCleanUp();
  LockRelease(m_socketLock);
  LockRelease(m_lock);
  free(m_pIP);
}

bool CNetWorkThread::Connect(const char* ip, unsigned port) {
  CAutoLock lock(m_lock);
  if (!ip) return false;
  if (m_nSocketID.load() != -1) {
    if (m_pIP && strcmp(m_pIP, ip) == 0 && m_nPort == port) return true;
    CloseSocketLocked();
  }
  // Copied before the old address is freed, so a failed copy leaves the recorded address intact.
  char* copy = strdup(ip);
  if (!copy) return false;
  free(m_pIP);
  m_pIP = copy;
  m_nPort = port;
  // State 1 asks for an attempt, 2 means connected, 0 idle. With no socket, the receive loop
  // checks it between sleeps of kIdleSleepMs.
  m_nConnectState.store(1);
  return true;
}

void CNetWorkThread::CloseSocket() {
  CAutoLock lock(m_lock);
  CloseSocketLocked();
}

void CNetWorkThread::CloseSocketLocked() {
  // Also cancels a request that the receive thread has not yet taken up.
  m_nConnectState.store(0);
  int fd = m_nSocketID.exchange(-1);
  if (fd == -1) return;
  CAutoLock guard(m_socketLock);
  shutdown(fd, SHUT_RDWR);  // wakes a recv or send blocked on it
  for (size_t i = 0; i < m_vecSocketUse.size(); ++i) {
    SocketUse& use = m_vecSocketUse[i];
    if (use.fd != fd || use.closing) continue;
    use.closing = true;
    // With a user left, the number stays open and only the mark is set; if the receive thread is
    // that one user, its ReleaseSocket brings the count to 0 and closes it.
    if (use.users == 0) {
      close(fd);
      m_vecSocketUse.erase(m_vecSocketUse.begin() + i);
    }
    return;
  }
  close(fd);
}

bool CNetWorkThread::CloseIfCurrent(int fd) {
  CAutoLock lock(m_lock);
  // False means the socket was already closed or replaced elsewhere. Callers report a loss only on
  // true, so one broken connection is not reported twice.
  if (m_nSocketID.load() != fd) return false;
  CloseSocketLocked();
  return true;
}

int CNetWorkThread::AcquireSocket() {
  CAutoLock guard(m_socketLock);
  // Read under m_socketLock: a close clears the id before taking this lock, so it either shows -1
  // here or waits and then sees the new use counted.
  int fd = m_nSocketID.load();
  if (fd == -1) return -1;
  for (SocketUse& use : m_vecSocketUse) {
    if (use.fd == fd && !use.closing) {
      ++use.users;
      return fd;
    }
  }
  return -1;
}

void CNetWorkThread::ReleaseSocket(int fd) {
  CAutoLock guard(m_socketLock);
  for (size_t i = 0; i < m_vecSocketUse.size(); ++i) {
    SocketUse& use = m_vecSocketUse[i];
    if (use.fd != fd) continue;
    if (--use.users == 0 && use.closing) {
      close(fd);
      m_vecSocketUse.erase(m_vecSocketUse.begin() + i);
    }
    return;
  }
}

CNetWorkThread::Attempt CNetWorkThread::TryConnect() {
  CAutoLock lock(m_lock);
  // m_bStop is tested under m_lock, so once the destructor's CloseSocket has returned, no new
  // socket can be opened.
  if (m_bStop.load() || m_nConnectState.load() != 1 || !m_pIP || m_nSocketID.load() != -1)
    return Attempt::None;
  char text[128];
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    engine::log("new socket error:%s\n", errorText(errno, text, sizeof(text)));
    m_nConnectState.store(0);
    return Attempt::Failed;
  }
  setTimeouts(fd, kConnectTimeoutSeconds);  // the send time-out also bounds the connect
  sockaddr_in addr;
  memset(&addr, 0, sizeof(addr));
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(m_nPort));
  int r = -1;
  // Accepts numeric IPv4 addresses only; a host name fails here and is logged as EINVAL.
  if (inet_aton(m_pIP, &addr.sin_addr) == 0) {
    errno = EINVAL;
  } else {
    do {
      r = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    } while (r != 0 && errno == EINTR);
  }
  if (r != 0) {
    engine::log("connect error:%s\n", errorText(errno, text, sizeof(text)));
    close(fd);
    // Set here, before anything is posted, so a handler's new Connect is never undone.
    m_nConnectState.store(0);
    return Attempt::Failed;
  }
  setTimeouts(fd, kConnectedTimeoutSeconds);
  {
    // Registered before the id is published, since AcquireSocket refuses a number that has no
    // entry.
    CAutoLock guard(m_socketLock);
    m_vecSocketUse.push_back(SocketUse{fd, 0, false});
  }
  m_nSocketID.store(fd);
  m_nConnectState.store(2);
  return Attempt::Connected;
}

bool CNetWorkThread::ConnectSocket() {
  Attempt a = TryConnect();
  if (a == Attempt::Failed) post(11);
  return a == Attempt::Connected;
}

void CNetWorkThread::PostDisconnect() { post(12); }

void* CNetWorkThread::RecvThreadMain(void* self) {
  static_cast<CNetWorkThread*>(self)->RecvLoop();
  return nullptr;
}

void* CNetWorkThread::SendThreadMain(void* self) {
  static_cast<CNetWorkThread*>(self)->SendLoop();
  return nullptr;
}

CNetWorkThread::ReadResult CNetWorkThread::ReadExact(int fd, char* dst, unsigned n, int* lastResult,
                                                     int* lastError) {
  unsigned got = 0;
  while (got < n) {
    ssize_t r = recv(fd, dst + got, n - got, 0);
    if (r > 0) {
      got += static_cast<unsigned>(r);
      continue;
    }
    int err = r < 0 ? errno : 0;
    *lastResult = static_cast<int>(r);
    *lastError = err;
    engine::log("recv return: %d %d", static_cast<int>(r), err);
    // Tested before the result is judged: a shutdown from this side also ends recv, and must not
    // count as a lost connection.
    if (m_bStop.load() || m_nSocketID.load() != fd) return ReadResult::ClosedHere;
    if (CNetReceiver::SharedNetReceiver()->IsCheckRecv()) {
      if (r < 0 && err == EINTR) continue;
      return ReadResult::Failed;
    }
    // Without the check errors are retried, but an end of stream never recovers.
    if (r == 0) return ReadResult::Failed;
  }
  return ReadResult::Ok;
}

void CNetWorkThread::RecvLoop() {
  m_bRecvFinished.store(false);
  XL_Sleep(kIdleSleepMs);
  unsigned capacity = kInitialRecvBuffer;
  char* buffer = new char[capacity];
  m_nRecvBufferSize.store(capacity);
  char text[128];
  while (!m_bStop.load()) {
    int fd = AcquireSocket();
    if (fd == -1) {
      if (m_nConnectState.load() == 1) {
        Attempt a = TryConnect();
        if (a == Attempt::Connected) {
          post(14);
          continue;
        }
        if (a == Attempt::Failed) {
          post(11);  // the attempt's own report
          post(11);  // and the loop's
        }
      }
      XL_Sleep(kIdleSleepMs);
      continue;
    }

    // A main thread that falls behind holds the peer back instead of growing the queue.
    CNetReceiver* receiver = CNetReceiver::SharedNetReceiver();
    // Each wait is at most kIdleSleepMs long, so a stop or a close is noticed even while the queue
    // stays full.
    while (!receiver->WaitForRoom(kIdleSleepMs)) {
      if (m_bStop.load() || m_nSocketID.load() != fd) break;
    }
    if (m_bStop.load() || m_nSocketID.load() != fd) {
      ReleaseSocket(fd);
      continue;
    }

    int result = 0;
    int err = 0;
    ReadResult r = ReadExact(fd, buffer, 4, &result, &err);
    if (r != ReadResult::Ok) {
      if (r == ReadResult::Failed && CloseIfCurrent(fd)) {
        engine::log("recv error2 %d %s", result, errorText(err, text, sizeof(text)));
        if (m_bPostDisconnect.load()) post(12);
      }
      ReleaseSocket(fd);
      continue;
    }

    // The length counts its own 4 bytes, so length - 4 bytes remain to be read.
    unsigned length = readBE32(buffer);
    if (length < CNetMsg::kHeaderLength || length > CNetMsg::kMaxFrameLength) {
      // Nothing after a bad length can be framed: the stream is broken.
      if (CloseIfCurrent(fd)) {
        engine::log("recv bad frame length %u", length);
        if (m_bPostDisconnect.load()) post(12);
      }
      ReleaseSocket(fd);
      continue;
    }
    if (length > capacity) {
      char* grown = new (std::nothrow) char[length];
      if (!grown) {
        if (CloseIfCurrent(fd)) {
          engine::log("recv buffer of %u bytes failed", length);
          if (m_bPostDisconnect.load()) post(12);
        }
        ReleaseSocket(fd);
        continue;
      }
      // The length bytes are kept because Parse is given the whole frame, prefix included.
      memcpy(grown, buffer, 4);
      delete[] buffer;
      buffer = grown;
      capacity = length;
      m_nRecvBufferSize.store(capacity);
    }

    r = ReadExact(fd, buffer + 4, length - 4, &result, &err);
    if (r != ReadResult::Ok) {
      if (r == ReadResult::Failed && CloseIfCurrent(fd)) {
        engine::log("recv error1 %d %s", result, errorText(err, text, sizeof(text)));
        if (m_bPostDisconnect.load()) post(12);
      }
      ReleaseSocket(fd);
      continue;
    }
    CNetMsg* msg = CNetMsg::Parse(buffer, length);
    if (msg) {
      CNetReceiver::SharedNetReceiver()->AppendMsg(msg);
    } else if (CloseIfCurrent(fd)) {
      engine::log("recv message of %u bytes failed", length);
      if (m_bPostDisconnect.load()) post(12);
    }
    // Released last: while held, fd cannot have become the number of a newer connection.
    ReleaseSocket(fd);
  }
  delete[] buffer;
  m_bRecvFinished.store(true);
}

void CNetWorkThread::SendLoop() {
  m_bSendFinished.store(false);
  XL_Sleep(kIdleSleepMs);
  sem_t* sem = m_pSender->GetSendMsgSem();
  while (!m_bStop.load()) {
    // An interrupted wait has taken no count, so it is simply repeated.
    while (sem_wait(sem) != 0 && errno == EINTR) {
    }
    if (m_bStop.load()) break;
    CNetMsg* msg = m_pSender->GetSendMessage();
    if (!msg) continue;
    bool sent = false;
    // The message has already left the queue, so without a connection it is dropped and reported
    // with code 11, not kept for the next one.
    int fd = AcquireSocket();
    if (fd != -1) {
      const char* data = msg->GetData();
      size_t total = data ? msg->GetSize() : 0;
      size_t done = 0;
      sent = true;
      while (done < total) {
        // send may accept only part of the data, so done moves on by what was taken. MSG_NOSIGNAL
        // turns a broken pipe into an error instead of a SIGPIPE that could end the process.
        ssize_t w = send(fd, data + done, total - done, MSG_NOSIGNAL);
        if (w > 0) {
          done += static_cast<size_t>(w);
        } else if (w < 0 && errno == EINTR) {
          continue;
        } else {
          sent = false;
          break;
        }
      }
      ReleaseSocket(fd);
    }
    delete msg;
    if (!sent) post(11);
  }
  m_bSendFinished.store(true);
}
