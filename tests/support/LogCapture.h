#pragma once
// The log lines of a test program: install captureLog as the log hook; what it saw stays
// until clearLog().
#include <mutex>
#include <string>
#include <vector>

namespace kivotest {

inline std::mutex& logMutex() {
  static std::mutex m;
  return m;
}
inline std::vector<std::string>& logLines() {
  static std::vector<std::string> lines;
  return lines;
}
inline void captureLog(const char* line) {
  std::lock_guard<std::mutex> g(logMutex());
  logLines().push_back(line);
}
inline void clearLog() {
  std::lock_guard<std::mutex> g(logMutex());
  logLines().clear();
}
// How many captured lines contain text.
inline int logCount(const std::string& text) {
  std::lock_guard<std::mutex> g(logMutex());
  int n = 0;
  for (const auto& l : logLines()) n += l.find(text) != std::string::npos;
  return n;
}
inline bool logged(const std::string& text) { return logCount(text) > 0; }

}  // namespace kivotest
