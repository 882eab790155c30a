/*
 * Wraps POSIX mutexes, made recursive at creation, and a millisecond sleep that signals do not
 * shorten.
 */
#include "net/NetLock.h"

#include <cerrno>
#include <ctime>

void LockInit(pthread_mutex_t& lock) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&lock, &attr);
  pthread_mutexattr_destroy(&attr);
}

void LockEnter(pthread_mutex_t& lock) { pthread_mutex_lock(&lock); }
void LockLeave(pthread_mutex_t& lock) { pthread_mutex_unlock(&lock); }
void LockRelease(pthread_mutex_t& lock) { pthread_mutex_destroy(&lock); }

void XL_Sleep(unsigned long ms) {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(ms / 1000);
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  // nanosleep writes the time left back into ts, so after a signal only the remainder is slept: 20
  // ms into 50, about 30.
  while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
  }
}

int SocketStartUp() { return 0; }
int SocketCleanUp() { return 0; }
