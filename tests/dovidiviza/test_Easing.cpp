#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dovidiviza/Easing.h"
#include "dovidiviza/Tween.h"

using namespace dovidiviza;

namespace {

struct Row {
  int code;
  std::string name;
  float t, b, c, d;
  double expected;
  int line;
};

// easing_table.csv is written by data/make_easing_table.py from the textbook curves.
std::vector<Row> LoadTable() {
  std::vector<Row> rows;
  std::ifstream in(std::string(KIVO_TEST_DATA) + "/easing_table.csv");
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (line.empty() || line[0] == '#') continue;
    for (char& ch : line)
      if (ch == ',') ch = ' ';
    std::istringstream fields(line);
    Row r;
    r.line = n;
    fields >> r.code >> r.name >> r.t >> r.b >> r.c >> r.d >> r.expected;
    if (fields.fail()) {
      ADD_FAILURE() << "bad fixture line " << n;
      continue;
    }
    rows.push_back(r);
  }
  return rows;
}

// The curves return single precision and the polynomial families compute in it: allow a few
// single-precision steps of the value range. A wrong constant or sign is far outside this.
double Tolerance(const Row& r) { return 8.0 * FLT_EPSILON * std::max(1.0f, std::fabs(r.b) + std::fabs(r.c)); }

}  // namespace

TEST(Easing, EveryCodeAndNameMatchesTheIndependentTable) {
  const std::vector<Row> rows = LoadTable();
  ASSERT_FALSE(rows.empty()) << "fixture missing";
  std::vector<bool> seen(Tween::getEaseCount(), false);
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "easing_table.csv:" << r.line << " " << r.name << "(" << r.t << ", "
                                    << r.b << ", " << r.c << ", " << r.d << ")");
    ASSERT_GE(r.code, 0);
    ASSERT_LT(r.code, Tween::getEaseCount());
    seen[r.code] = true;
    EXPECT_STREQ(Tween::getEaseName(r.code), r.name.c_str());
    const EaseFunc byCode = Tween::getEaseFunction(r.code);
    const EaseFunc byName = Tween::getEaseFunction(r.name.c_str());
    EXPECT_EQ(byCode, byName);
    EXPECT_NEAR(byCode(r.t, r.b, r.c, r.d), r.expected, Tolerance(r));
  }
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "code " << i << " not in the fixture";
}

TEST(Easing, SpotValues) {
  struct Case {
    EaseFunc f;
    float t, b, c, d;
    float expected, tol;
  } cases[] = {
      {&Expo::easeIn, 0, 0, 100, 1, 0.0f, 0.0f},
      {&Expo::easeIn, 1, 0, 100, 1, 99.9f, 1e-4f},  // the 0.1 % offset stays at the end
      {&Expo::easeOut, 1, 0, 100, 1, 100.0f, 0.0f},
      {&Back::easeIn, 0.5f, 0, 1, 1, -0.0876975f, 1e-6f},
      {&Bounce::easeOut, 1, 0, 1, 1, 1.0f, 1e-6f},
      {&Elastic::easeIn, 2, 5, 3, 2, 8.0f, 0.0f},
      {&Elastic::easeInOut, 2, 5, 3, 2, 8.0f, 0.0f},
      {&Elastic::easeOut, 0, 5, 3, 2, 5.0f, 0.0f},
      // The single-precision half pi leaves cos slightly negative at the end of the curve:
      // with c = 1.9 that lifts the result by one step above c.
      {&Sine::easeIn, 1, 0, 1.9f, 1, 1.90000010f, 0.0f},
      {&Sine::easeOut, 1, 0, 1.9f, 1, 1.9f, 0.0f},
      // The in-out curve takes pi in double precision: a single-precision pi lands one step
      // off at these points.
      {&Sine::easeInOut, 0.5f, 0, 100, 1, 50.0f, 0.0f},
      {&Sine::easeInOut, 0.25f, 0, 100, 1, 14.6446609f, 0.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.f(c.t, c.b, c.c, c.d), c.expected, c.tol) << c.t;
}

TEST(Easing, StrongIsQuintAndLinearIsOneLine) {
  for (float t : {0.0f, 0.3f, 0.5f, 0.8f, 1.0f}) {
    EXPECT_EQ(Strong::easeIn(t, 1, 2, 1), Quint::easeIn(t, 1, 2, 1));
    EXPECT_EQ(Strong::easeOut(t, 1, 2, 1), Quint::easeOut(t, 1, 2, 1));
    EXPECT_EQ(Strong::easeInOut(t, 1, 2, 1), Quint::easeInOut(t, 1, 2, 1));
    EXPECT_EQ(Linear::easeNone(t, 1, 2, 1), Linear::easeInOut(t, 1, 2, 1));
  }
}

TEST(Easing, UnknownCodesAndNamesAreLinear) {
  for (int code : {-1, 36, 1000}) EXPECT_EQ(Tween::getEaseFunction(code), &Linear::easeNone) << code;
  for (const char* name : {"", "linear_in", "SINE_IN ", "QUAD", "BOUNCE_INOUTX"})
    EXPECT_EQ(Tween::getEaseFunction(name), &Linear::easeNone) << '"' << name << '"';
  EXPECT_EQ(Tween::getEaseFunction(static_cast<const char*>(nullptr)), &Linear::easeNone);
  EXPECT_EQ(Tween::getEaseName(36), nullptr);
}
