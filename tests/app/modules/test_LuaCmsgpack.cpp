// "cmsgpack": round trips, the encodings chosen, and hostile input.
#include "LuaHarness.h"

namespace modules_test {
namespace {

using CmsgpackTest = LuaTest;

// NaN gets its own check because it differs from itself, so comparing it for equality would fail
// on a correct result. 2^64 - 2^11 is the largest double below 2^64, and the 70000-byte string is
// too long for a 16-bit length. Counting results with select("#") is what tells a nil kept in
// place from a value that went missing.
TEST_F(CmsgpackTest, ValuesRoundTrip) {
  EXPECT_EQ(run(std::string(kPrelude) + R"lua(
    local values = {
      true, false, 0, -1, 127, 128, -33, 65536, 2^32, -2^40, 2^53, 2^64 - 2^11, 1.5, -0.1, 3.25, 1/0, -1/0,
      "", "bin\0ary\255", string.rep("x", 70000),
      {}, {1, 2, 3}, {a = 1, [10] = 2}, {1, 2, x = 3}, {[1] = 1, [3] = 3}, {[1.5] = "f", [true] = false},
      {{{}}, {n = {"deep"}}},
    }
    for i, v in ipairs(values) do
      local s = cmsgpack.pack(v)
      check(cmsgpack.unpack(s), v, "value " .. i)
    end
    local nan = cmsgpack.unpack(cmsgpack.pack(0/0))
    check(nan ~= nan, true, "nan")
    -- several values, nils kept in place
    local s = cmsgpack.pack(1, nil, "x", {y = 2})
    check(select("#", cmsgpack.unpack(s)), 4, "count")
    check({cmsgpack.unpack(s)}, {1, nil, "x", {y = 2}}, "all")
    check(select("#", cmsgpack.unpack("")), 0, "empty input")
    check(cmsgpack.unpack(cmsgpack.pack(print)), nil, "function as nil")
  )lua"), "");
}

// The shortest form that keeps the value is expected. 200 is 0xc8 and fits one unsigned byte after
// cc, while -200 is 0xff38 and needs two signed bytes after d1. 1.5 survives as a 32-bit float;
// 0.1 does not and takes a double. An empty table packs as an array (90), not as a map.
TEST_F(CmsgpackTest, CompactEncodings) {
  const char* cases[] = {
      "check(hex(cmsgpack.pack(1, -1, 200, -200, true, nil)), '01' .. 'ff' .. 'ccc8' .. 'd1ff38' .. 'c3' .. 'c0', 'ints')",
      "check(hex(cmsgpack.pack(1.5)), 'ca3fc00000', 'float')",
      "check(hex(cmsgpack.pack(0.1)), 'cb3fb999999999999a', 'double')",
      "check(hex(cmsgpack.pack('a', {1, 2}, {})), 'a161' .. '920102' .. '90', 'str and arrays')",
      "check(hex(cmsgpack.pack({k = 'v'})), '81a16ba176', 'map')",
      "check(hex(cmsgpack.pack(2^32)), 'cf0000000100000000', 'uint64')",
  };
  for (const char* c : cases) EXPECT_EQ(run(std::string(kPrelude) + c), "") << c;
}

// nest(n) starts from one table and wraps it n - 1 times, so nest(32) sits exactly on the limit.
TEST_F(CmsgpackTest, NestingIsCapped) {
  EXPECT_EQ(run(std::string(kPrelude) + R"lua(
    local function nest(n) local t = {} for i = 2, n do t = {t} end return t end
    local deep = nest(32)
    check(cmsgpack.unpack(cmsgpack.pack(deep)), deep, "32 levels")
  )lua"), "");
  expectError("local t = {} for i = 2, 33 do t = {t} end cmsgpack.pack(t)", "nested deeper than 32");
  // A table that contains itself has no bottom; the depth cap is what ends the recursion.
  expectError("local t = {} t.self = t cmsgpack.pack(t)", "nested deeper than 32");
  // Byte 145 (0x91) opens a one-element array, so this is 33 arrays around a nil.
  expectError("cmsgpack.unpack(string.rep('\\145', 33) .. '\\192')", "nested deeper than 32");
}

// The loop starts at 1 because empty input is valid and unpacks to no values.
TEST_F(CmsgpackTest, TruncatedAndMalformedDataRaise) {
  // Every cut inside one object is noticed, whatever field it falls in.
  EXPECT_EQ(run(R"lua(
    local s = cmsgpack.pack({1, "abc", {x = 2.5, y = {true, 2^40}}, string.rep("z", 300)})
    for k = 1, #s - 1 do
      local ok, err = pcall(cmsgpack.unpack, s:sub(1, k))
      assert(not ok and err:find("truncated data", 1, true), "cut at " .. k .. ": " .. tostring(err))
    end
  )lua"), "");
  const std::pair<const char*, const char*> cases[] = {
      {"cmsgpack.unpack('\\193')", "invalid data"},
      {"cmsgpack.unpack('\\1\\193')", "invalid data at byte 2"},
      {"cmsgpack.unpack('\\221\\255\\255\\255\\255')", "truncated data"},  // 4 billion elements announced
      {"cmsgpack.unpack('\\223\\127\\255\\255\\255\\192')", "truncated data"},
      {"cmsgpack.unpack('\\219\\255\\255\\255\\255abc')", "truncated data"},
      {"cmsgpack.unpack('\\129\\192\\1')", "map key is nil or NaN"},
      {"cmsgpack.unpack('\\212\\1\\2')", "extension types are not supported"},
      {"cmsgpack.unpack()", "string expected"},
      {"cmsgpack.pack()", "at least one value"},
  };
  for (const auto& [code, part] : cases) expectError(code, part);
}

}  // namespace
}  // namespace modules_test
