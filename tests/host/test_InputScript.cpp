// The headless input script: what each line means, and the lines that are refused.
#include <gtest/gtest.h>

#include "host/InputScript.h"

using host::InputEvent;

TEST(InputScript, EveryEventKindParses) {
  const char* src =
      "# a comment, then a blank line\n"
      "\n"
      "12 touch down 100 200\n"
      "  3 touch move 1.5 -2 4\n"
      "12 touch up 10 20\n"
      "5 touch cancel 0 0 9\n"
      "7 key back\n"
      "7 key menu\n"
      "8 text \"h\\\"i \\\\ there\\n\"\n"
      "9 delete\n"
      "10 pause\n"
      "11 resume\n";
  std::vector<InputEvent> ev;
  std::string err;
  ASSERT_TRUE(host::parseInputScript(src, ev, err)) << err;
  // Twelve lines give ten events, as the comment and the blank line produce none.
  ASSERT_EQ(10u, ev.size());
  // Sorted by frame, file order kept within a frame.
  struct Want {
    long frame;
    InputEvent::Kind kind;
  } want[] = {{3, InputEvent::TouchMove}, {5, InputEvent::TouchCancel}, {7, InputEvent::KeyBack},
              {7, InputEvent::KeyMenu},   {8, InputEvent::Text},        {9, InputEvent::Delete},
              {10, InputEvent::Pause},    {11, InputEvent::Resume},     {12, InputEvent::TouchDown},
              {12, InputEvent::TouchUp}};
  for (size_t i = 0; i < ev.size(); ++i) {
    EXPECT_EQ(want[i].frame, ev[i].frame) << i;
    EXPECT_EQ(want[i].kind, ev[i].kind) << i;
  }
  // This is the second event in the source, moved to the front by its frame number 3. It also
  // shows that leading spaces, fractions and negative coordinates are accepted, with the id as the
  // last field.
  EXPECT_FLOAT_EQ(1.5f, ev[0].x);
  EXPECT_FLOAT_EQ(-2.0f, ev[0].y);
  EXPECT_EQ(4, ev[0].id);
  EXPECT_EQ(9, ev[1].id);
  EXPECT_EQ("h\"i \\ there\n", ev[4].text);
  // The line for this touch gives no id, so it defaults to 0.
  EXPECT_EQ(0, ev[8].id);
  EXPECT_FLOAT_EQ(200.0f, ev[8].y);
}

TEST(InputScript, BadLinesAreRefusedWithTheirLineNumber) {
  const char* bad[] = {
      "x touch down 1 2",        "-1 key back",         "1.5 key back",       "1 touch down 1",
      "1 touch down a b",        "1 touch sideways 1 2", "1 touch down 1 2 3 4", "1 key home",
      "1 text unquoted",         "1 text \"open",       "1 text \"a\" trailing", "1 delete now",
      "1 jump",                  "1",                    "1 touch down 1 2 -4",
      // Numbers that would not convert soundly to a frame, a position or an id.
      "1e300 key back",          "nan key back",         "inf key back",
      "1 touch down nan 2",      "1 touch down 1 inf",   "1 touch down 1e39 2",
      "1 touch down 1 2 nan",    "1 touch down 1 2 1.5", "1 touch down 1 2 1e300",
      "1 text x \"a\"",
  };
  for (const char* line : bad) {
    std::vector<InputEvent> ev;
    std::string err;
    EXPECT_FALSE(host::parseInputScript(std::string("1 key back\n") + line + "\n", ev, err)) << line;
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the message begins with this prefix.
    EXPECT_EQ(0u, err.rfind("line 2:", 0)) << line << " -> " << err;
    EXPECT_TRUE(ev.empty());
  }
  std::vector<InputEvent> ev;
  std::string err;
  EXPECT_FALSE(host::loadInputScript("/nonexistent/input.txt", ev, err));
  // A file without end is refused once past the cap instead of filling memory.
  err.clear();
  // This device never reports an end of file, so the call returns only because reading stops at
  // the cap.
  EXPECT_FALSE(host::loadInputScript("/dev/zero", ev, err));
  EXPECT_NE(std::string::npos, err.find("larger than")) << err;
}
