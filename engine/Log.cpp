/*
 * Formats a printf-style log line and hands it to the installed hook, or to standard error when
 * there is none.
 */
#include "engine/Log.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

namespace engine {

namespace {
std::atomic<LogHook> g_hook{nullptr};
std::mutex g_stderrLock;
}  // namespace

void logv(const char* fmt, va_list ap) {
  char stackBuf[1024];
  // The first vsnprintf uses up its list, so it gets a copy and ap stays fresh for a second pass.
  va_list copy;
  va_copy(copy, ap);
  int n = vsnprintf(stackBuf, sizeof stackBuf, fmt, copy);
  va_end(copy);
  if (n < 0) return;
  const char* line = stackBuf;
  std::vector<char> heapBuf;
  // n leaves out the terminator: 1023 characters fit, 1024 need the heap.
  if (static_cast<size_t>(n) >= sizeof stackBuf) {
    heapBuf.resize(static_cast<size_t>(n) + 1);
    vsnprintf(heapBuf.data(), heapBuf.size(), fmt, ap);
    line = heapBuf.data();
  }
  LogHook hook = g_hook.load();
  if (hook) {
    hook(line);
  } else {
    std::lock_guard<std::mutex> guard(g_stderrLock);
    fprintf(stderr, "%s\n", line);
  }
}

void log(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  logv(fmt, ap);
  va_end(ap);
}

void setLogHook(LogHook hook) { g_hook.store(hook); }
LogHook getLogHook() { return g_hook.load(); }

}  // namespace engine
