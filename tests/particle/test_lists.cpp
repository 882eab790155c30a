// Keyframe tracks, their sample tables and the animated-value lookups.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ParticleTestSupport.h"
#include "particle/ValueList.h"
#include "particle/util/OutputStream.h"

namespace {

using Keys = std::vector<std::vector<float>>;

// Builds list records byte by byte, reads them back through ReadList and checks the sample tables
// and the values looked up at given times. Record writes the big-endian fields in the order the
// reader expects, Load parses them and requires the whole record to be consumed, and At asks for a
// value after planting a marker in the output. The marker, -999, tells a list that yielded nothing
// from one that yielded a number. Tests of mixed lists also seed the C generator and rebuild the
// random table, since their values depend on draws.
class Record {
 public:
  Record() : m_out(64, particle::ENDIAN_BIG) {}
  Record& F(float v) {
    uint32_t bits;
    // Copies the bits of the float so that the integer writer stores its exact pattern in
    // big-endian order, which also holds for NaN and infinity.
    memcpy(&bits, &v, 4);
    m_out.WriteInt(bits);
    return *this;
  }
  Record& B(bool v) {
    m_out.WriteBoolean(v);
    return *this;
  }
  // The count is the number of keys, not of floats. Each key is its time followed by its
  // components, so a float key is two numbers and a colour key four.
  Record& Track(const Keys& keys) {
    m_out.WriteShort(static_cast<int16_t>(keys.size()));
    for (const auto& k : keys)
      for (float f : k) F(f);
    return *this;
  }
  // An active list record.
  Record& List(const Keys& keys, float start = 0, bool loop = false, const Keys* ranges = nullptr) {
    // The order is fixed: active flag, track, start time, loop flag, mixed flag. The spread track
    // follows only when the mixed flag is set.
    B(true).Track(keys).F(start).B(loop).B(ranges != nullptr);
    if (ranges) Track(*ranges);
    return *this;
  }
  // The caller owns the returned stream; both users wrap it in a unique_ptr.
  particle::InputStream* Stream() {
    return new particle::InputStream(m_out.Bytes(), static_cast<int32_t>(m_out.Count()),
                                     particle::ENDIAN_BIG);
  }
  particle::ByteArrayOutputStream m_out;
};

// Requiring nothing left in the stream catches a reader that stops early. A failed assertion
// returns only from this helper, so the calling test goes on.
template <class L>
void Load(L& list, Record& r) {
  std::unique_ptr<particle::InputStream> in(r.Stream());
  ASSERT_TRUE(list.ReadList(*in)) << in->Error();
  EXPECT_EQ(in->Available(), 0);
}

// The value at t, or the marker when the list leaves its output unchanged.
float At(const FloatList& list, float t) {
  FloatValue v(-999.0f, 0.0f);
  list.GetValueAt(t, v);
  return v.Get();
}

}  // namespace

TEST(ParticleLists, FloatTrackInterpolatesClampsAndLoops) {
  Record plain, looping;
  plain.List({{0, 0}, {1, 30}});
  looping.List({{0, 0}, {1, 30}}, 0, true);
  FloatList a, b;
  Load(a, plain);
  Load(b, looping);
  // One second at 30 samples a second gives 30 samples, plus one for the last key.
  EXPECT_EQ(a.Keys().SampleCount(), 31);
  struct Case {
    float t, plain, looping;
  } cases[] = {{0, 0, 0}, {0.5f, 15, 15}, {1, 30, 30}, {5, 30, 0}, {1.5f, 30, 15}, {-1, -999, -999}};  // before the start time: unchanged
  // At exactly 1 s the looping list still reads its last value, 30; only later times wrap, so 1.5
  // reads 15 and 5 reads 0. The plain list holds 30 from its end onwards.
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(At(a, c.t), c.plain) << c.t;
    EXPECT_FLOAT_EQ(At(b, c.t), c.looping) << c.t;
  }
}

// Each span between keys fills samples starting from its first key, and the last key adds one
// more. Spans of 0.1 s give three samples each, hence seven for three keys. A span of 0.01 s or a
// backward one gives none, leaving just the last key's value.
TEST(ParticleLists, TablesFollowKeySpacing) {
  struct Case {
    const char* what;
    Keys keys;
    std::vector<float> samples;
  } cases[] = {
      {"single key", {{0, 4}}, {4}},
      {"keys closer than a sample", {{0, 1}, {0.01f, 9}}, {9}},
      {"keys out of order", {{1, 1}, {0, 9}}, {9}},
      {"three keys", {{0, 0}, {0.1f, 3}, {0.2f, 0}}, {0, 1, 2, 3, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    Record r;
    r.List(c.keys);
    FloatList list;
    Load(list, r);
    std::vector<float> got;
    for (int i = 0; i < list.Keys().SampleCount(); ++i) got.push_back(list.Keys().Sample(i)[0]);
    ASSERT_EQ(got.size(), c.samples.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.samples[i], 1e-5) << c.what << " " << i;
    EXPECT_FLOAT_EQ(At(list, 100), c.samples.back()) << c.what;
  }
}

TEST(ParticleLists, StartTimeAndEmptyTracksLeaveTheOutputUnchanged) {
  Record late, empty, negative;
  late.List({{0, 3}}, 0.5f);
  empty.List({});
  // A negative key count is written by hand, with no key data after it, and must read as an empty
  // track so that the remaining fields still line up.
  negative.B(true).m_out.WriteShort(-4);
  negative.F(0).B(false).B(false);
  FloatList a, b, c;
  Load(a, late);
  Load(b, empty);
  Load(c, negative);
  EXPECT_EQ(At(a, 0.4f), -999.0f);
  // The start time itself counts as started, so 0.5 already yields the value.
  EXPECT_EQ(At(a, 0.5f), 3.0f);
  EXPECT_EQ(At(b, 0.0f), -999.0f);
  EXPECT_EQ(At(c, 1.0f), -999.0f);
  EXPECT_TRUE(b.IsActive());
}

TEST(ParticleLists, InactiveListsYieldTheirDefault) {
  Record r;
  r.B(false);
  FloatList list;
  // The default is set before reading, so this also checks that reading an inactive record keeps
  // it.
  list.SetFirstValue(5);
  Load(list, r);
  EXPECT_FALSE(list.IsActive());
  for (float t : {0.0f, 0.7f, 100.0f}) EXPECT_EQ(At(list, t), 5.0f);
  // Even an inactive list yields nothing before time zero.
  EXPECT_EQ(At(list, -0.1f), -999.0f);
  ColorList color;
  color.SetFirstValue(1, 0.5f, 0.25f);
  ColorValue out;
  ASSERT_TRUE(color.GetValueAt(3.0f, out));
  EXPECT_EQ(out.GetR(), 1.0f);
  EXPECT_EQ(out.GetG(), 0.5f);
  EXPECT_EQ(out.GetB(), 0.25f);
}

TEST(ParticleLists, MixedValuesSpreadEachComponentAroundTheValue) {
  srand48(11);
  ParticleUtil::InitUtil();
  // The first number is the key time, so only red has a spread, of 0.2. Red then falls between 0.4
  // and 0.6, while green and blue must stay exactly 0.5.
  Keys ranges = {{0, 0.2f, 0, 0}};
  Record r;
  r.List({{0, 0.5f, 0.5f, 0.5f}}, 0, false, &ranges);
  ColorList list;
  Load(list, r);
  float lo = 1, hi = 0;
  for (int i = 0; i < 2000; ++i) {
    ColorValue out;
    ASSERT_TRUE(list.GetValueAt(0.3f, out));
    lo = std::min(lo, out.GetR());
    hi = std::max(hi, out.GetR());
    ASSERT_EQ(out.GetG(), 0.5f);
    ASSERT_EQ(out.GetB(), 0.5f);
  }
  EXPECT_GE(lo, 0.4f - 1e-6f);
  EXPECT_LT(hi, 0.6f);
  EXPECT_LT(lo, 0.41f);  // the draws cover the range
  EXPECT_GT(hi, 0.59f);

  // A mixed list whose spread track is empty gives the plain value.
  Keys none;
  Record e;
  e.List({{0, 2}}, 0, false, &none);
  FloatList plain;
  Load(plain, e);
  EXPECT_EQ(At(plain, 1), 2.0f);

  // The generic lookup reaches the same value through the base class.
  Record v;
  v.List({{0, 1, 2, 3}});
  Vector3fList vec;
  Load(vec, v);
  Vector3f out;
  const ValueList& base = vec;
  ASSERT_TRUE(base.GetValueAt(0.0f, out));
  EXPECT_EQ(out.GetZ(), 3.0f);
}

TEST(ParticleLists, MalformedRecordsFailWithoutHugeTables) {
  // At 30 samples a second, three spans of 1000 s ask for about 90,000 samples, so the last case
  // checks the size of the whole table and not just a single absurd span.
  struct Case {
    const char* what;
    Keys keys;
  } cases[] = {
      {"span of ages", {{0, 0}, {1e30f, 1}}},
      {"infinite span", {{0, 0}, {INFINITY, 1}}},
      {"many long spans", {{0, 0}, {1000, 1}, {2000, 0}, {3000, 1}}},
  };
  for (const Case& c : cases) {
    Record r;
    r.List(c.keys);
    std::unique_ptr<particle::InputStream> in(r.Stream());
    FloatList list;
    size_t bytes;
    {
      ptest::AllocationWindow window;
      EXPECT_FALSE(list.ReadList(*in)) << c.what;
      // The count is read inside the block, while the window is open, so that it covers the
      // ReadList call and not the stream or record built before.
      bytes = window.Bytes();
    }
    EXPECT_TRUE(in->Failed()) << c.what;
    EXPECT_LT(bytes, 4096u) << c.what;
    // A failed read leaves no samples behind, so a lookup changes nothing.
    EXPECT_EQ(At(list, 0), -999.0f) << c.what;
  }
  // A NaN key time gives no samples for its span rather than a trap.
  Record nan;
  nan.List({{0, 1}, {NAN, 2}});
  FloatList n;
  Load(n, nan);
  EXPECT_EQ(n.Keys().SampleCount(), 1);
  EXPECT_EQ(At(n, NAN), 2.0f);

  Record cut;
  cut.List({{0, 0}, {1, 30}});
  // Each proper prefix of a valid record must fail, from no bytes up to all but the last. Copying
  // it into a buffer of exactly that length keeps the rest of the record out of the reader's
  // reach.
  for (size_t len = 0; len < cut.m_out.Count(); ++len) {
    std::vector<unsigned char> prefix(cut.m_out.Bytes(), cut.m_out.Bytes() + len);
    particle::InputStream in(prefix.data(), static_cast<int32_t>(len), particle::ENDIAN_BIG);
    FloatList list;
    EXPECT_FALSE(list.ReadList(in)) << len;
  }
}

TEST(ParticleLists, MixedValueIsTheValuePlusAPoolDrawLessHalfTheRange) {
  srand48(4);
  ParticleUtil::InitUtil();
  Keys ranges = {{0, 0.3f}, {1, 0.9f}};
  Record r;
  r.List({{0, 10}, {1, 20}}, 0, false, &ranges);
  FloatList list;
  Load(list, r);
  for (float t : {0.0f, 0.5f, 1.0f}) {
    for (long seed : {2L, 9L}) {
      const float value = list.Keys().GetValueAt(t)[0];
      const float range = list.Ranges().GetValueAt(t)[0];
      srand48(seed);
      const float draw = ParticleUtil::randPool[lrand48() % 20000] * range;
      // The draw is rounded to float before it is added, while the sum is taken in double and
      // rounded once at the end; exact equality depends on this. At 0.5 s the value is 15 and the
      // range 0.6, so the result lies between 14.7 and 15.3.
      const float want = static_cast<float>(static_cast<double>(value) + draw - static_cast<double>(range) * 0.5);
      srand48(seed);
      EXPECT_EQ(At(list, t), want) << t;
    }
  }
}
