/*
 * Checks that one thread can nest the lock while others stay shut out until the last leave, and
 * that a sleep never ends early.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "net/NetLock.h"

namespace {

// Whether another thread can take the lock right now.
bool freeForOthers(pthread_mutex_t& lock) {
  bool got = false;
  // The probe needs a thread of its own: the holder may re-enter, so a trylock made by the caller
  // would succeed even while the lock is held.
  std::thread t([&] {
    got = pthread_mutex_trylock(&lock) == 0;
    if (got) pthread_mutex_unlock(&lock);
  });
  t.join();
  return got;
}

TEST(NetLock, TheHolderReentersAndOthersWaitUntilTheLastLeave) {
  pthread_mutex_t lock;
  LockInit(lock);
  {
    CAutoLock outer(lock);
    {
      CAutoLock inner(lock);  // a handler calling back into what holds the lock
      EXPECT_FALSE(freeForOthers(lock));
    }
    EXPECT_FALSE(freeForOthers(lock));  // still held once
  }
  EXPECT_TRUE(freeForOthers(lock));
  LockEnter(lock);
  LockEnter(lock);
  LockLeave(lock);
  EXPECT_FALSE(freeForOthers(lock));
  LockLeave(lock);
  EXPECT_TRUE(freeForOthers(lock));
  LockRelease(lock);
}

TEST(NetLock, SleepLastsAtLeastTheTimeAsked) {
  // 1010 ms crosses the one-second mark, so both the whole second and the 10 ms left over must be
  // waited out.
  for (unsigned long ms : {0ul, 1ul, 60ul, 1010ul}) {
    auto start = std::chrono::steady_clock::now();
    XL_Sleep(ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ms)) << ms;
  }
  EXPECT_EQ(SocketStartUp(), 0);
  EXPECT_EQ(SocketCleanUp(), 0);
}

}  // namespace
