// The debug log from many threads at once: no line lost, torn or interleaved.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/DebugLog.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "tests/app/ScriptTestSupport.h"

// The four threads write 1200 different lines. Their order is not fixed, so they are compared as
// sets: a lost line is missing from the set, and a torn or mixed one does not match.
TEST(DebugLogThreads, EveryLineArrivesWholeInTextAndFile) {
  std::string dir = testsupport::processTempDir("debuglog");
  // The writable path is set before initLog because debug.log is expected in this directory.
  engine::FileUtils::getInstance()->setWritablePath(dir);
  initLog();
  const int kThreads = 4, kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) engine::log("thread %d line %d of the log", t, i);
    });
  for (auto& th : threads) th.join();
  // The log is closed only after every thread has been joined, so that no thread is still writing
  // to it. The hook is then cleared so that later engine::log calls no longer go through it.
  finiLog();
  engine::setLogHook(nullptr);

  std::set<std::string> expected;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kLines; ++i) expected.insert("thread " + std::to_string(t) + " line " + std::to_string(i) + " of the log");
  auto linesOf = [](const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
      if (l.rfind("thread ", 0) == 0) lines.insert(l);
    return lines;
  };
  EXPECT_EQ(linesOf(getLogString()), expected);
  std::ifstream file(dir + "debug.log");
  std::stringstream ss;
  ss << file.rdbuf();
  EXPECT_EQ(linesOf(ss.str()), expected);
  std::system(("rm -rf '" + dir + "'").c_str());
}
