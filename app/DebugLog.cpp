#include "app/DebugLog.h"

#include <cstdio>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "net/NetLock.h"

namespace {

// The log lock guards the file and the text; recursive so that a line logged while
// writing (a failing write reported by the engine) cannot deadlock.
pthread_mutex_t& logLock() {
  static pthread_mutex_t* lock = [] {
    auto* m = new pthread_mutex_t;  // lives for the process: threads may log during exit
    LockInit(*m);
    return m;
  }();
  return *lock;
}
FILE* g_logFile = nullptr;
FILE* g_echo = nullptr;
std::string& logText() {
  static std::string text;
  return text;
}

// Memory bound of the kept text: past it the oldest whole lines are dropped.
constexpr size_t kMaxLogText = kDebugLogTextCap;

}  // namespace

void initLog() {
  std::string path = engine::FileUtils::getInstance()->getWritablePath() + "debug.log";
  {
    CAutoLock guard(logLock());
    if (g_logFile) std::fclose(g_logFile);
    g_logFile = std::fopen(path.c_str(), "w+");
  }
  engine::setLogHook(MyLog);
  engine::log("%s", path.c_str());
}

void MyLog(const char* line) {
  if (!line) line = "";
  CAutoLock guard(logLock());
  std::string& text = logText();
  text += line;
  text += '\n';
  if (text.size() > kMaxLogText) {
    // Drop down to three quarters at once, so a full log is not shifted at every line.
    size_t cut = text.find('\n', text.size() - kMaxLogText / 4 * 3);
    text.erase(0, cut == std::string::npos ? text.size() : cut + 1);
  }
  if (g_logFile) {
    std::fputs(line, g_logFile);
    std::fputc('\n', g_logFile);
    std::fflush(g_logFile);
  }
  if (g_echo) {
    std::fputs(line, g_echo);
    std::fputc('\n', g_echo);
    std::fflush(g_echo);
  }
}

void setLogEcho(FILE* stream) {
  CAutoLock guard(logLock());
  g_echo = stream;
}

void finiLog() {
  CAutoLock guard(logLock());
  if (g_logFile) {
    std::fclose(g_logFile);
    g_logFile = nullptr;
  }
}

std::string getLogString() {
  CAutoLock guard(logLock());
  return logText();
}
