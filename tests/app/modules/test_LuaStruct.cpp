// "struct": exact layouts, round trips and bounds against the data.
#include "LuaHarness.h"

namespace modules_test {
namespace {

using StructTest = LuaTest;

// Padding shows up in the expected bytes. With '!4', b takes one byte and i4 moves to offset 4, so
// three pad bytes come between them; with '!2', d is aligned only to 2 and gets one pad byte. In
// the same way 'b d' measures 1 + 8 = 9, while '!8 b d' measures 1 + 7 + 8 = 16.
TEST_F(StructTest, LayoutsAreExact) {
  // As a big-endian three-byte integer, -2 is 2^24 - 2, or fffffe. When packing, c3 cuts 'abcdef'
  // to three characters, while c0 writes the whole of 'zz'.
  const char* cases[] = {
      "check(hex(struct.pack('>I2<I2', 1, 1)), '00010100', 'byte order')",
      "check(hex(struct.pack('>i3', -2)), 'fffffe', 'odd size')",
      "check(hex(struct.pack('<b B h H', -1, 255, -2, 65534)), 'ffff' .. 'feff' .. 'feff', 'small')",
      "check(hex(struct.pack('>l', -1)), 'ffffffffffffffff', 'long')",
      "check(hex(struct.pack('!4 b i4', 1, 2)), hex(struct.pack('<b xxx i4', 1, 2)), 'aligned to 4')",
      "check(hex(struct.pack('!2 >b d', 1, 0)), '0100' .. '0000000000000000', 'capped alignment')",
      "check(hex(struct.pack('>d f', 1.5, -0.25)), '3ff8000000000000' .. 'be800000', 'floats')",
      "check(struct.pack('c3 c0 x', 'abcdef', 'zz'), 'abczz\\0', 'chars')",
      "check(struct.pack('s z', 'hi', ''), 'hi\\0\\0', 'zero-terminated')",
      "check(struct.size('b d'), 9, 'unaligned size')",
      "check(struct.size('!8 b d'), 16, 'aligned size')",
      "check(struct.size('!b h'), 4, 'native alignment')",
      "check(struct.size('i i2 I8 T c7'), 4 + 2 + 8 + 8 + 7, 'sizes')",
  };
  for (const char* c : cases) EXPECT_EQ(run(std::string(kPrelude) + c), "") << c;
}

// unpack returns the values and then the one-based position after the last byte read. The first
// case takes 4 + 4 + 2 + 2 = 12 bytes, so its list ends in 13. In '>H c0 b' the 3 read by H
// becomes the length of c0 and is not returned, which leaves 'abc', 9 and position 7.
TEST_F(StructTest, UnpackReadsBackWhatPackWrote) {
  const char* cases[] = {
      "check({struct.unpack('<i4 >I4 h H', struct.pack('<i4 >I4 h H', -7, 4000000000, -32768, 65535))},"
      " {-7, 4000000000, -32768, 65535, 13}, 'integers')",
      "check({struct.unpack('>i8 <I8', struct.pack('>i8 <I8', -2^53, 2^53))}, {-2^53, 2^53, 17}, '64-bit')",
      "check({struct.unpack('!4 b i4 d', struct.pack('!4 b i4 d', 3, -9, 0.1))}, {3, -9, 0.1, 17}, 'aligned')",
      "check({struct.unpack('f d', struct.pack('f d', 0.5, 1/3))}, {0.5, 1/3, 13}, 'floats')",
      "check({struct.unpack('s c2 z', struct.pack('s c2 z', 'one', 'xy', ''))}, {'one', 'xy', '', 8}, 'strings')",
      "check({struct.unpack('>H c0 b', struct.pack('>H', 3) .. 'abc' .. '\\9')}, {'abc', 9, 7}, 'counted')",
      "check({struct.unpack('<i2', '\\0\\0\\1\\0', 3)}, {1, 5}, 'start position')",
      "check({struct.unpack('', 'abc', 4)}, {4}, 'at the end')",
  };
  for (const char* c : cases) EXPECT_EQ(run(std::string(kPrelude) + c), "") << c;
}

// '!4 b d' needs 1 + 3 + 8 = 12 bytes, so nine are too few, although they would do without
// alignment. The byte \200 reads as -56 through b, which c0 must refuse as a length. 256 and -129
// lie outside both the signed and the unsigned range of one byte.
TEST_F(StructTest, BadFormatsAndShortDataRaise) {
  const std::pair<const char*, const char*> cases[] = {
      {"struct.unpack('<i4', '\\1\\2\\3')", "data string too short"},
      {"struct.unpack('b i4', '\\1\\2\\3\\4')", "data string too short"},
      {"struct.unpack('c5', 'abc')", "data string too short"},
      {"struct.unpack('!4 b d', string.rep('x', 9))", "data string too short"},
      {"struct.unpack('s', 'no end')", "unfinished string"},
      {"struct.unpack('b c0', '\\200')", "data string too short"},
      {"struct.unpack('b c0', '\\3ab')", "data string too short"},
      {"struct.unpack('c0', 'abc')", "needs a previous size"},
      {"struct.unpack('b', 'a', 0)", "initial position out of string"},
      {"struct.unpack('b', 'a', 3)", "initial position out of string"},
      {"struct.pack('q', 1)", "invalid format option 'q'"},
      {"struct.pack('i9', 1)", "out of limits"},
      {"struct.pack('!3 b', 1)", "power of 2"},
      {"struct.pack('b', 256)", "integer overflow"},
      {"struct.pack('B', -129)", "integer overflow"},
      {"struct.pack('i4', 0/0)", "integer overflow"},
      {"struct.pack('i4')", "number expected, got no value"},
      {"struct.pack('c3', 'ab')", "string too short"},
      {"struct.pack('s', 'a\\0b')", "string contains zeros"},
      {"struct.size('b s')", "variable size"},
      {"struct.size('c0')", "variable size"},
  };
  for (const auto& [code, part] : cases) expectError(code, part);
}

}  // namespace
}  // namespace modules_test
