// Byte-level reading and writing of effect data, strings and the numeric helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ParticleTestSupport.h"
#include "particle/ParticleUtil.h"
#include "particle/util/CONSTANT_Utf8.h"
#include "particle/util/InputStream.h"
#include "particle/util/OutputStream.h"
#include "particle/util/UTF8.h"

using particle::ENDIAN_BIG;
using particle::ENDIAN_LITTLE;
using particle::InputStream;

namespace {

// Builds a stream over the vector's own storage, big-endian unless told otherwise. The caller owns
// the result, which is why it goes straight into a unique_ptr, and each test keeps its vector
// alive for as long as the stream.
InputStream* Over(const std::vector<unsigned char>& b, particle::Endian e = ENDIAN_BIG) {
  return new InputStream(b.data(), static_cast<int32_t>(b.size()), e);
}

}  // namespace

TEST(ParticleStream, IntegersFollowTheStreamOrderAndFloatsAreAlwaysBigEndian) {
  // The same two bytes are read signed and unsigned. FF FE in little-endian order is 0xFEFF, which
  // is 65279 unsigned and 65279 - 65536 = -257 signed.
  struct Case {
    std::vector<unsigned char> bytes;
    particle::Endian endian;
    int16_t s;
    uint16_t us;
  } cases[] = {
      {{0xFF, 0xFE}, ENDIAN_BIG, -2, 65534},
      {{0xFF, 0xFE}, ENDIAN_LITTLE, -257, 65279},
      {{0x80, 0x00}, ENDIAN_BIG, -32768, 32768},
  };
  for (const Case& c : cases) {
    // Two streams, because a read moves the offset and both reads have to start at byte 0.
    std::unique_ptr<InputStream> a(Over(c.bytes, c.endian)), b(Over(c.bytes, c.endian));
    EXPECT_EQ(a->ReadShort(), c.s);
    EXPECT_EQ(b->ReadUnsignedShort(), c.us);
  }

  std::vector<unsigned char> eight = {1, 2, 3, 4, 5, 6, 7, 8};
  std::unique_ptr<InputStream> big(Over(eight)), little(Over(eight, ENDIAN_LITTLE));
  EXPECT_EQ(big->ReadInt(), 0x01020304u);
  EXPECT_EQ(little->ReadInt(), 0x04030201u);
  // Fresh streams again: ReadInt has used four of the eight bytes, too few for a ReadLong.
  std::unique_ptr<InputStream> big8(Over(eight)), little8(Over(eight, ENDIAN_LITTLE));
  EXPECT_EQ(big8->ReadLong(), 0x0102030405060708ull);
  EXPECT_EQ(little8->ReadLong(), 0x0807060504030201ull);

  // IEEE 754 patterns with the sign byte first. 41 1C CC CD has exponent 130 - 127 = 3 and
  // significand 1.225, so it is 1.225 * 8 = 9.8.
  struct FloatCase {
    std::vector<unsigned char> bytes;
    float value;
  } floats[] = {{{0x3F, 0x80, 0x00, 0x00}, 1.0f}, {{0x41, 0x1C, 0xCC, 0xCD}, 9.8f},
                {{0xC0, 0x00, 0x00, 0x00}, -2.0f}};
  for (const FloatCase& f : floats)
    for (particle::Endian e : {ENDIAN_BIG, ENDIAN_LITTLE}) {
      std::unique_ptr<InputStream> s(Over(f.bytes, e));
      // ReadFloat alone does not give the value here; Float_Java2C completes the conversion. The
      // result must be the same whichever order the stream was opened with.
      EXPECT_EQ(ParticleUtil::Float_Java2C(s->ReadFloat()), f.value);
    }
}

TEST(ParticleStream, ReadsPastTheEndFailWithTheirDiagnosticAndStaySafe) {
  std::vector<unsigned char> three = {7, 8, 9};
  {
    std::unique_ptr<InputStream> s(Over(three));
    unsigned char out[3];
    // Reading exactly up to the end is no failure. Only the next read, with the offset equal to
    // the length, sets the error.
    ASSERT_TRUE(s->Read(out, 3));
    EXPECT_EQ(s->Available(), 0);
    EXPECT_FALSE(s->Failed());
    EXPECT_EQ(s->ReadByte(), 0);
    EXPECT_TRUE(s->Failed());
    EXPECT_STREQ(s->Error(), "InputStream::ReadByte(offset:3,length:3)");
  }
  {
    std::unique_ptr<InputStream> s(Over(three));
    s->Skip(3);
    s->ReadBoolean();
    EXPECT_STREQ(s->Error(), "InputStream::ReadBoolean(offset:3,length:3)");
  }
  {
    std::unique_ptr<InputStream> s(Over(three));
    s->ReadByte();
    unsigned char out[8];
    // A block read is all or nothing: one byte is used, two are left and five are asked for, so
    // none is taken and the offset stays at 1.
    EXPECT_FALSE(s->Read(out, 5));
    EXPECT_STREQ(s->Error(), "InputStream::Read(offset:1,length:3,available=2,readLength:5)");
    // The error sticks: nothing more is consumed, every read yields 0, the first text stays.
    EXPECT_EQ(s->ReadByte(), 0);
    EXPECT_EQ(s->ReadInt(), 0u);
    EXPECT_EQ(s->Offset(), 1);
    EXPECT_STREQ(s->Error(), "InputStream::Read(offset:1,length:3,available=2,readLength:5)");
  }
  {
    // A multi-byte read cut short fails on its missing byte.
    std::unique_ptr<InputStream> s(Over(three));
    // The three bytes present are consumed before the fourth is missed, so the message carries
    // offset 3 and names ReadByte, not ReadInt.
    s->ReadInt();
    EXPECT_STREQ(s->Error(), "InputStream::ReadByte(offset:3,length:3)");
  }
  {
    // A default-constructed stream has nothing to read. It fails like an exhausted one but leaves
    // the text empty, so callers must test Failed() and not the text.
    InputStream none;
    none.ReadByte();
    EXPECT_TRUE(none.Failed());
    EXPECT_STREQ(none.Error(), "");
    std::unique_ptr<InputStream> s(Over(three));
    EXPECT_FALSE(s->Read(nullptr, 1));
    EXPECT_STREQ(s->Error(), "");
    std::unique_ptr<InputStream> n(Over(three));
    char c;
    // A negative length needs its own check: -1 is not greater than the 3 bytes available, so a
    // plain "too long" test would let it through.
    EXPECT_FALSE(n->Read(&c, -1));
    EXPECT_STREQ(n->Error(), "InputStream::Read(offset:0,length:3,available=3,readLength:-1)");
  }
  std::unique_ptr<InputStream> skip(Over(three));
  // A skip past the end is refused whole and not clamped: the offset stays at 0, not 3. No text is
  // recorded.
  EXPECT_FALSE(skip->Skip(4));
  EXPECT_EQ(skip->Offset(), 0);
  EXPECT_STREQ(skip->Error(), "");
}

TEST(ParticleStream, OutputStreamsWriteWhatInputStreamsRead) {
  for (particle::Endian e : {ENDIAN_BIG, ENDIAN_LITTLE}) {
    // The capacity starts at 1 while 26 bytes are written (2 + 4 + 8 + 4 + 8), so the buffer has
    // to grow between and within values without losing any.
    particle::ByteArrayOutputStream out(1, e);
    out.WriteShort(-12345);
    out.WriteInt(0xDEADBEEFu);
    out.WriteLong(0x0123456789ABCDEFull);
    out.WriteFloat(3.5f);
    out.WriteDouble(-0.125);
    // Created only after the last write, since growing may move the buffer that Bytes() points to.
    InputStream in(out.Bytes(), static_cast<int32_t>(out.Count()), e);
    EXPECT_EQ(in.ReadShort(), -12345);
    EXPECT_EQ(in.ReadInt(), 0xDEADBEEFu);
    EXPECT_EQ(in.ReadLong(), 0x0123456789ABCDEFull);
    // No Float_Java2C here: WriteFloat and ReadFloat mirror each other, so the value returns
    // unchanged in both stream orders.
    EXPECT_EQ(in.ReadFloat(), 3.5f);
    EXPECT_EQ(in.ReadDouble(), -0.125);
    EXPECT_EQ(in.Available(), 0);
    EXPECT_FALSE(in.Failed());
  }
}

TEST(ParticleStream, ByteArrayGrowsByDoublingOrToFitAndDropsItsHead) {
  particle::ByteArrayOutputStream out(4, ENDIAN_BIG);
  const char* text = "abcdefghijklm";
  out.Write(text, 3);
  EXPECT_EQ(out.Capacity(), 4u);
  out.Write(text + 3, 10);
  // Doubling 4 gives 8, too small for 13 bytes, so the needed size wins; the capacity is one more
  // than that, 14.
  EXPECT_EQ(out.Capacity(), 14u);
  EXPECT_EQ(out.Count(), 13u);
  out.Write("n", 1);  // 14 fits exactly
  EXPECT_EQ(out.Capacity(), 14u);
  out.Write("o", 1);
  // Now doubling wins: 15 bytes are needed, 2 * 14 = 28 is larger, and the extra one makes 29.
  EXPECT_EQ(out.Capacity(), 29u);
  out.RemoveHead(10);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Bytes()), out.Count()), "klmno");
  // Five bytes remain, so dropping six trips the assertion. The death test runs the statement in a
  // child process, and the message is matched against its stderr.
  EXPECT_DEATH(out.RemoveHead(6), "count<=length");
}

TEST(ParticleStream, FileStreamMapsWholeFilesAndToleratesMissingOnes) {
  std::string path = ptest::TempPath("particle_stream_file.bin");
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  // The count is given explicitly because the first byte is a NUL. The bytes are a two-byte
  // big-endian length of 2, then the text.
  fwrite("\x00\x02hi", 1, 4, f);
  fclose(f);
  {
    particle::FileInputStream in(path.c_str(), ENDIAN_BIG);
    particle::CONSTANT_Utf8 s;
    ASSERT_TRUE(s.Read(in));
    EXPECT_STREQ(s.Data(), "hi");
    EXPECT_EQ(in.Available(), 0);
  }
  // Opening for writing truncates the file to zero bytes. The stream above has already left its
  // scope, so nothing is reading the file by now.
  f = fopen(path.c_str(), "wb");
  fclose(f);
  // An empty file and a missing one must look alike: null data, length 0, and a failure only once
  // something is read.
  for (const std::string& p : {path, testing::TempDir() + "no_such_particle_file"}) {
    particle::FileInputStream in(p.c_str(), ENDIAN_BIG);
    EXPECT_EQ(in.Data(), nullptr) << p;
    EXPECT_EQ(in.Length(), 0);
    in.ReadByte();
    EXPECT_TRUE(in.Failed());
  }
  remove(path.c_str());
}

TEST(ParticleString, LengthPrefixedReadsRejectBadLengthsBeforeAllocating) {
  // fourHead selects a four-byte length instead of a two-byte one; consumed is the offset expected
  // afterwards. A rejected length costs only its own bytes, and the text after it stays unread.
  struct Case {
    std::vector<unsigned char> bytes;
    bool fourHead;
    bool ok;
    std::string text;
    int consumed;
  } cases[] = {
      {{0, 0, 0, 0, 'x'}, true, true, "", 4},
      {{0, 0, 0, 2, 'o', 'k', 'x'}, true, true, "ok", 6},
      {{0, 2, 'o', 'k'}, false, true, "ok", 4},
      {{0xFF, 0xFF, 0xFF, 0xFF, 'a'}, true, false, "", 4},  // negative
      {{0x7F, 0xFF, 0xFF, 0xF0, 'a'}, true, false, "", 4},  // beyond the data
      {{0xFF, 0xFF, 'a'}, false, false, "", 2},
      {{0x00, 0x05, 'a'}, false, false, "", 2},
      {{0x00, 0x00, 0x01}, true, false, "", 3},  // length cut short
  };
  for (const Case& c : cases) {
    InputStream in(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), ENDIAN_BIG);
    // Starts out filled so that a failed read is seen to clear the old text and not leave it
    // behind.
    particle::CONSTANT_Utf8 s("previous");
    bool ok;
    size_t bytes;
    {
      // The window spans the read alone, and its count is taken before it closes, so the string's
      // own setup above is not measured.
      ptest::AllocationWindow window;
      ok = c.fourHead ? s.Read4HeadUTF(in) : s.Read(in);
      bytes = window.Bytes();
    }
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(in.Failed(), !c.ok);
    EXPECT_STREQ(s.Data(), c.text.c_str());
    EXPECT_EQ(s.Length(), static_cast<int32_t>(c.text.size()));
    EXPECT_EQ(in.Offset(), c.consumed);
    // Trusting a length such as 0x7FFFFFF0 up front would show here as an allocation of about 2
    // GB.
    EXPECT_LT(bytes, 64u);
  }
  unsigned char huge[] = {0x7F, 0xFF, 0xFF, 0xF0};
  InputStream in(huge, 4, ENDIAN_BIG);
  particle::CONSTANT_Utf8 s;
  s.Read4HeadUTF(in);
  // 0x7FFFFFF0 is 2147483632. The offset is already 4 because the length itself was read
  // successfully.
  EXPECT_STREQ(in.Error(), "InputStream::Read(offset:4,length:4,available=0,readLength:2147483632)");
}

TEST(ParticleString, ContentsCopyCompareAndSearchAsBytes) {
  particle::CONSTANT_Utf8 a("fx/smoke/a.png");
  const char* buffer = a.Data();
  a.Set("short");
  EXPECT_EQ(a.Data(), buffer);  // fits: the buffer is reused
  // Null is accepted and means the empty string; Data() still returns a valid pointer.
  a.Set(nullptr);
  EXPECT_STREQ(a.Data(), "");
  a = "fx/smoke/a.png";
  particle::CONSTANT_Utf8 b(a), c;
  c = a;
  EXPECT_TRUE(b.Equal(a) && c.Equal("fx/smoke/a.png"));
  EXPECT_FALSE(c.Equal("fx/smoke/a.pn"));
  // Copies own separate buffers, so changing one string cannot alter another.
  EXPECT_NE(b.Data(), a.Data());
  EXPECT_EQ(a.IndexOf('/'), 2);
  EXPECT_EQ(a.LastIndexOf('/'), 8);
  EXPECT_EQ(a.IndexOf('#'), -1);
  particle::CONSTANT_Utf8 empty;
  EXPECT_EQ(empty.LastIndexOf('a'), -1);
  EXPECT_TRUE(empty.Equal(particle::CONSTANT_Utf8("")));

  // Starting at capacity 0 checks that growth does not rely on doubling alone, since twice 0 is
  // still 0. The text is then read back through the two-byte length form.
  particle::ByteArrayOutputStream out(0, ENDIAN_BIG);
  a.Write(out);
  InputStream in(out.Bytes(), static_cast<int32_t>(out.Count()), ENDIAN_BIG);
  particle::CONSTANT_Utf8 back;
  ASSERT_TRUE(back.Read(in));
  EXPECT_TRUE(back.Equal(a));
}

TEST(ParticleUtf8, DecodesModifiedUtf8ForHashingAndComparison) {
  // Each step is hash * 31 + unit: 97, then 97 * 31 + 98 = 3105, then 3105 * 31 + 99 = 96354. This
  // is the rule of Java's String.hashCode.
  EXPECT_EQ(UTF8Hash("abc"), 96354u);
  // C0 80 counts as a single unit of value 0 and does not end the text. The literal is split
  // because b would otherwise be taken as part of the hex escape.
  EXPECT_EQ(UTF8Hash("a\xC0\x80" "b"), (97u * 31u + 0u) * 31u + 98u);
  EXPECT_EQ(UTF8Hash(""), 0u);
  // units holds the expected UTF-16 units. For E4 B8 AD the payload bits are 4, 0x38 and 0x2D,
  // giving 0x4000 + 0xE00 + 0x2D = 0x4E2D.
  struct Case {
    const char* text;
    std::vector<uint16_t> units;
  } cases[] = {
      {"abc", {'a', 'b', 'c'}},
      {"\xC0\x80", {0}},
      {"\xC3\xA9t\xC3\xA9", {0xE9, 't', 0xE9}},
      {"\xE4\xB8\xAD", {0x4E2D}},
      {"x\xE4\xB8", {'x'}},  // a character cut short by the end stops the text there
      {"\xC3", {}},
  };
  for (const Case& c : cases) {
    // Exact-size copies: a decoder that reads past the terminator trips the sanitizer.
    size_t n = strlen(c.text) + 1;
    std::unique_ptr<char[]> text(new char[n]);
    memcpy(text.get(), c.text, n);
    EXPECT_EQ(UTF8Len(text.get()), static_cast<int>(c.units.size())) << c.text;
    // The spare slot keeps the destination valid even for a text with no units. It is removed
    // before the comparison, so its content is not checked.
    std::vector<uint16_t> units(c.units.size() + 1, 0xFFFF);
    ConvertUtf8(text.get(), units.data());
    units.pop_back();
    EXPECT_EQ(units, c.units);
    // The result is 1 for equal and 0 for different, the reverse of what strcmp users expect.
    EXPECT_EQ(UTF8Comp(text.get(), c.text), 1);
  }
  EXPECT_EQ(UTF8Comp("ab", "abc"), 0);
  EXPECT_EQ(UTF8Comp("abc", "abd"), 0);
  EXPECT_EQ(UTF8Comp("\xC1\x81", "A"), 1);  // an overlong A decodes to the same unit
}

TEST(ParticleUtf8, EncodesUnitsWithTheTwoByteNul) {
  // Values on both sides of each length boundary: up to 0x7F takes one byte, up to 0x7FF two, the
  // rest three. Zero is the exception and takes two.
  const uint16_t units[] = {0x0000, 0x0041, 0x007F, 0x0080, 0x07FF, 0x0800, 0xFFFF};
  EXPECT_EQ(UTF8CharLen(units, 7), 2 + 1 + 1 + 2 + 2 + 3 + 3);
  char out[32];
  Unicode2UTF8(units, 7, out);
  EXPECT_EQ(std::string(out, 14), std::string("\xC0\x80" "A\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF", 14));
  // The terminator comes on top of the length UTF8CharLen reports, so a buffer needs 14 + 1 bytes
  // here.
  EXPECT_EQ(out[14], '\0');
  // Everything but the NUL unit round-trips through decoding.
  std::vector<uint16_t> back(6);
  // Skips the two bytes of the NUL unit, leaving six units for the six slots.
  ConvertUtf8(out + 2, back.data());
  EXPECT_EQ(back, std::vector<uint16_t>(units + 1, units + 7));
}

TEST(ParticleUtil, RemainderKeepsTheSignOfTheDividend) {
  // -370 leaves -10, not 350, because the quotient is truncated towards zero. A divisor of 0
  // returns the dividend, where fmod would give NaN.
  struct Case {
    float a, b, r;
  } cases[] = {{-370, 360, -10}, {370, 360, 10}, {720, 360, 0}, {5, 0, 5},
               {7.5f, 2, 1.5f},  {-7.5f, 2, -1.5f}, {0.25f, 1, 0.25f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(ParticleUtil::RemFloat(c.a, c.b), c.r) << c.a << " " << c.b;
}

TEST(ParticleUtil, RotationsTurnTheNamedAxesInOrder) {
  const float h = 1.5707964f;
  // op turns the vector in place. The lambdas capture nothing so that they convert to plain
  // function pointers, which is why they repeat the angle instead of using h. The "X,Y" row pins
  // the order: X takes (0,1,0) to (0,0,1) and Y takes that to (1,0,0), while Y first would end at
  // (0,0,1).
  struct Case {
    const char* what;
    void (*op)(Vector3f&);
    Vector3f in, out;
  } cases[] = {
      {"2f", [](Vector3f& v) { ParticleUtil::rotate2f(v, 1.5707964f); }, {1, 0, 5}, {0, 1, 5}},
      {"X", [](Vector3f& v) { rotateOnX(v, 1.5707964f); }, {0, 1, 0}, {0, 0, 1}},
      {"Y", [](Vector3f& v) { rotateOnY(v, 1.5707964f); }, {1, 0, 0}, {0, 0, -1}},
      {"Z", [](Vector3f& v) { rotateOnZ(v, 1.5707964f); }, {1, 0, 0}, {0, 1, 0}},
      {"X,Y,Z", [](Vector3f& v) { ParticleUtil::rotateOnAngleVector(v, 1.5707964f, 1.5707964f, 1.5707964f); },
       {0, 1, 0}, {0, 1, 0}},
      {"X,Y", [](Vector3f& v) { ParticleUtil::rotateOnAngleVector(v, 1.5707964f, 1.5707964f, 0); },
       {0, 1, 0}, {1, 0, 0}},
  };
  for (Case& c : cases) {
    Vector3f v = c.in;
    c.op(v);
    EXPECT_NEAR(v.m_fX, c.out.m_fX, 1e-6) << c.what;
    EXPECT_NEAR(v.m_fY, c.out.m_fY, 1e-6) << c.what;
    EXPECT_NEAR(v.m_fZ, c.out.m_fZ, 1e-6) << c.what;
  }
  Vector2f t{0, 1};
  ParticleUtil::rotate2f(t, h);
  EXPECT_NEAR(t.x, -1, 1e-6);
  EXPECT_NEAR(t.y, 0, 1e-6);
}

TEST(ParticleUtil, RandomPoolIsSeededByTheProcessGenerator) {
  // The seed has to come before InitUtil, which fills the pool from the same generator. The same
  // seed then repeats both the pool and the picks from it.
  auto draw = [](long seed) {
    srand48(seed);
    ParticleUtil::InitUtil();
    std::vector<float> v;
    for (int i = 0; i < 50; ++i) v.push_back(ParticleUtil::RandFloat(2.0f, 4.0f));
    return v;
  };
  std::vector<float> a = draw(7), b = draw(7), c = draw(8);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  for (float f : a) {
    EXPECT_GE(f, 2.0f);
    // Pool values stay below 1, so the upper bound is excluded here. CreateRandFloat divides by
    // 2147483647, the largest lrand48 result, and can reach its upper bound, hence the LE below.
    EXPECT_LT(f, 4.0f);
  }
  for (float f : ParticleUtil::randPool) {
    ASSERT_GE(f, 0.0f);
    ASSERT_LT(f, 1.0f);
  }
  srand48(3);
  float x = ParticleUtil::CreateRandFloat(10.0f, 20.0f);
  EXPECT_GE(x, 10.0f);
  EXPECT_LE(x, 20.0f);
}

TEST(ParticleUtil, RandomDrawsUseTheGeneratorsConstants) {
  srand48(21);
  // The pool is filled once and left alone afterwards, so the draws and the expectations index the
  // same values.
  ParticleUtil::InitUtil();
  // Each draw against the same draw redone from the C library with the stated constants.
  struct Case {
    const char* what;
    float (*draw)();
    float (*expect)(long r);
  } cases[] = {
      {"pool value", [] { return ParticleUtil::CreateRandFloat(); },
       [](long r) { return static_cast<float>(r) / 2147483648.0f; }},
      {"scaled", [] { return ParticleUtil::CreateRandFloat(3.0f); },
       [](long r) { return static_cast<float>(static_cast<float>(r) * 3.0f / 2147483647.0); }},
      {"between", [] { return ParticleUtil::CreateRandFloat(2.0f, 5.0f); },
       [](long r) { return 2.0f + static_cast<float>(static_cast<float>(r) * 3.0f / 2147483647.0); }},
      {"from the pool", [] { return ParticleUtil::RandFloat(); },
       [](long r) { return ParticleUtil::randPool[r % 20000]; }},
      {"from the pool, between", [] { return ParticleUtil::RandFloat(-1.0f, 3.0f); },
       [](long r) { return -1.0f + ParticleUtil::randPool[r % 20000] * 4.0f; }},
  };
  for (const Case& c : cases) {
    for (long seed : {1L, 5L, 123456L}) {
      srand48(seed);
      long r = lrand48();
      // Seeding again makes the draw see the very number just taken as r. This works only while a
      // draw bases its result on the first lrand48 call it makes.
      srand48(seed);
      EXPECT_EQ(c.draw(), c.expect(r)) << c.what << " seed " << seed;
    }
  }
}
