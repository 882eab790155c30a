#pragma once
// Recursive locks, sleeps and socket library hooks shared by the network client, the
// downloader and the debug log. Every lock is recursive so a thread may re-enter one it
// already holds (script handlers run under the dispatcher lock and call back into it).
#include <pthread.h>

void LockInit(pthread_mutex_t& lock);
void LockEnter(pthread_mutex_t& lock);
void LockLeave(pthread_mutex_t& lock);
void LockRelease(pthread_mutex_t& lock);

// Holds one lock for the life of the guard.
class CAutoLock {
 public:
  explicit CAutoLock(pthread_mutex_t& lock) : m_lock(lock) { LockEnter(m_lock); }
  ~CAutoLock() { LockLeave(m_lock); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  pthread_mutex_t& m_lock;
};

void XL_Sleep(unsigned long ms);

// Platform socket library set-up and tear-down; POSIX sockets need neither, so both return 0.
int SocketStartUp();
int SocketCleanUp();
