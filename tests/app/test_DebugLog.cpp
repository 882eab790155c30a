// The kept log text past its cap: the oldest whole lines go, the newest stay, none is torn.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "app/DebugLog.h"

TEST(DebugLogCap, OldestWholeLinesGoAndTheNewestStay) {
  const std::string filler(1000, 'x');
  // Writes about one and a half times what the cap can hold, so that lines must be dropped. With a
  // cap of 1,000,000, for example, this gives 1500 lines of a little over 1000 characters each.
  const long kLines = static_cast<long>(kDebugLogTextCap / filler.size()) * 3 / 2;
  char line[1100];
  for (long i = 0; i < kLines; ++i) {
    std::snprintf(line, sizeof line, "line %ld %s", i, filler.c_str());
    MyLog(line);
  }
  std::string text = getLogString();
  EXPECT_LE(text.size(), kDebugLogTextCap);
  EXPECT_GE(text.size(), kDebugLogTextCap / 2) << "the cap keeps a useful amount";
  std::istringstream in(text);
  // -1 means that no line has been read yet: the first kept line may have any number, and each
  // later one must follow on from it.
  long expected = -1;
  for (std::string l; std::getline(in, l);) {
    long n = -1;
    ASSERT_EQ(std::sscanf(l.c_str(), "line %ld ", &n), 1) << "a torn line: " << l.substr(0, 40);
    EXPECT_EQ(l.size(), std::string("line ").size() + std::to_string(n).size() + 1 + filler.size());
    if (expected >= 0) {
      ASSERT_EQ(n, expected) << "lines kept in order without gaps";
    }
    expected = n + 1;
  }
  EXPECT_EQ(expected, kLines) << "the newest line is kept";
  EXPECT_EQ(text.back(), '\n');
}
