// The low-level function set of "protobuf.c" (environments, _decode, readers, writers,
// patterns, collection helpers) driven directly from Lua, over descriptor sets and a message
// that protoc builds from data/pbc_*.proto and data/pbc_all.txt; and the example game's
// wrapper on top of it.
#include "LuaHarness.h"

#include <cstdint>
#include <fstream>
#include <iterator>

namespace modules_test {
namespace {

// Returns the raw bytes of a file, or an empty string when it cannot be opened, so callers have to
// test for empty themselves.
std::string slurp(const std::string& path) {
  // Binary mode matters on Windows, where text mode would translate line endings and damage
  // serialised data.
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// ptr(lightuserdata) -> its address as a number; lud(n) -> a light userdata of address n.
int ptrValue(lua_State* L) {
  // lua_touserdata gives null for anything that is not a userdata, so a result of 0 can also mean
  // a wrong argument type; some checks therefore pair ptr() with type(). The values compared here
  // go up to 4294967295, which a double holds exactly.
  lua_pushnumber(L, static_cast<lua_Number>(reinterpret_cast<uintptr_t>(lua_touserdata(L, 1))));
  return 1;
}
int makeLud(lua_State* L) {
  // The number itself becomes the pointer value and nothing here dereferences it. It must not be
  // negative, since converting a negative double to uintptr_t is undefined.
  lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(luaL_checknumber(L, 1))));
  return 1;
}

// Each test starts with the Lua globals set up here: the module c, an environment P with DESC
// registered, the raw file contents, and the helpers err, count and deep. deep looks up P when it
// is called, so a test can point it at another environment by assigning P.
class PbcTest : public LuaTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because everything below works on L.
    LuaTest::SetUp();
    // DESC, ALONE, COMMON and MERGE are descriptor sets. ALONE lacks a file it depends on, COMMON
    // supplies that file, and MERGE declares pbct.Point again with a further field z. ALL is
    // different: it is one encoded pbct.All message.
    const std::pair<const char*, const char*> files[] = {
        {"DESC", "pbc_full.desc"}, {"ALONE", "pbc_alone.desc"}, {"COMMON", "pbc_common.desc"},
        {"MERGE", "pbc_merge.desc"}, {"ALL", "pbc_all.bin"}};
    for (const auto& [global, name] : files) {
      const std::string bytes = slurp(std::string(PBC_DATA_DIR) + "/" + name);
      // slurp does not report a missing file, so this is where one is noticed. A fatal failure in
      // SetUp keeps the test body from running.
      ASSERT_FALSE(bytes.empty()) << name;
      // The explicit length is needed because the data may contain zero bytes, at which
      // lua_pushstring would stop.
      lua_pushlstring(L, bytes.data(), bytes.size());
      lua_setglobal(L, global);
    }
    lua_register(L, "ptr", ptrValue);
    lua_register(L, "lud", makeLud);
    lua_pushstring(L, PBC_WRAPPER);
    lua_setglobal(L, "WRAPPER");
    // The test bodies below run without kPrelude yet call check and hex, so they depend on this
    // chunk having run in the same state. For the same reason c, P and the helpers are globals;
    // made local, they would vanish when the chunk ends. deep returns nil when the outer message
    // is bad, but raises when a nested one is, because its call-back asserts.
    ASSERT_EQ(run(std::string(kPrelude) + R"lua(
      c = require "protobuf.c"
      P = c._env_new()
      c._env_register(P, DESC)
      -- err(f, ...): the error f raises, exactly
      function err(f, ...)
        local ok, e = pcall(f, ...)
        if ok then error("no error", 2) end
        return e
      end
      function count(...) return select("#", ...) end
      -- Decodes a message with every sub-message decoded too.
      function deep(type_name, data, len)
        local function cb(tn, bytes)
          local t = {}
          assert(c._decode(P, cb, t, tn, bytes))
          return t
        end
        local t = {}
        local ok = c._decode(P, cb, t, type_name, data, len)
        return ok and t or nil
      end
    )lua"),
              "");
  }
};

// fails() reads the last error twice: the first read gives the reason and the second must give "",
// since reading clears it. The set "\10\3\18\1x" is well-formed but useless: byte 10 opens field 1
// (a file) with 3 bytes, in which 18 opens field 2 (the package) with the single byte "x", so the
// file has no name. ALONE then fails for its missing import, and pbct.All must still be unknown
// afterwards.
TEST_F(PbcTest, RegistrationFailsWithItsReasonAndMergesTypesByName) {
  // Joining two serialised sets with .. gives a valid set holding the files of both, because
  // protobuf appends repeated fields when messages are concatenated. Before MERGE, field z of
  // pbct.Point reads as code 0; afterwards z and the old x both give 1. In "\24\9", 24 is 3 * 8 +
  // 0, so the merged field is number 3 sent as a varint. P is swapped for F around the call to
  // deep because deep uses the global, and it is restored before anything is checked.
  EXPECT_EQ(run(R"lua(
    local E = c._env_new()
    local function fails(set, reason)
      check({err(c._env_register, E, set), c._last_error(E), c._last_error(E)}, {"register fail", reason, ""}, reason)
    end
    fails("\255\255 not a set", "register open google.protobuf.FileDescriptorSet fail")
    fails("", "register empty")
    fails("\10\3\18\1x", "register open fail")  -- a file without a name
    fails(ALONE, "register dependency error")
    check(c._env_type(E, "pbct.All"), false, "a failed set registers nothing")

    c._env_register(E, ALONE .. COMMON)  -- the importer before what it imports
    c._env_register(E, DESC)             -- files known already are skipped
    check({c._env_type(E, "pbct.All"), c._env_type(E, "pbct.Point", "z")}, {true, 0}, "registered")
    c._env_register(E, MERGE)            -- pbct.Point again, from another file, with z
    check({c._env_type(E, "pbct.Point", "z"), c._env_type(E, "pbct.Point", "x")}, {1, 1}, "merged")
    check(c._pattern_unpack(c._pattern_new(E, "pbct.Point", "@z %d"), "i", 4, "\24\9"), 9, "merged field decodes")

    -- The descriptor types come with every environment.
    local F = c._env_new()
    check(c._env_type(F, "google.protobuf.FileDescriptorSet"), true, "preregistered")
    local E0 = P
    P = F
    local set = deep("google.protobuf.FileDescriptorSet", COMMON)
    P = E0
    local file = set.file[1]
    check({file.name, file.package, file.message_type[1].name}, {"pbc_common.proto", "pbct", "Point"}, "set")
    local x = file.message_type[1].field[1]
    check({x.name, x.number, x.label, x.type}, {"x", 1, "LABEL_REQUIRED", "TYPE_INT32"}, "field")
    check(file.enum_type[1].value[3], {name = "BLUE", number = 3}, "enum")
  )lua"), "");
}

// The first result is a type code, with 128 added for a repeated field: points is 128 + 6 = 134
// and packed_ints 128 + 1 = 129, the same as the unpacked loose_ints. Enum and message fields also
// give their type name. The results are collected in a table, so a type name returned for a plain
// field would fail the comparison too. Code 0 stands for an unknown field, an unknown type or a
// group field.
TEST_F(PbcTest, EnvTypeGivesCodesAndTypeNames) {
  // Without a field name, or with nil for it, the answer is a boolean telling whether the name is
  // a message type, so the enum pbct.Colour gives false. Extensions are looked up by their full
  // name, including the message they are declared in, as in pbct.Holder.note. A failed enum lookup
  // returns no value at all rather than nil, which is why count() is used: a caller that passes
  // the result straight on passes one argument fewer.
  EXPECT_EQ(run(R"lua(
    local cases = {
      {"i32", 1}, {"s32", 1}, {"u32", 11}, {"u64", 11}, {"i64", 10}, {"s64", 10}, {"f64", 7},
      {"sf64", 7}, {"f32", 8}, {"sf32", 8}, {"db", 2}, {"fl", 2}, {"flag", 3},
      {"colour", 4, "pbct.Colour"}, {"text", 5}, {"blob", 9}, {"pos", 6, "pbct.Point"},
      {"packed_ints", 129}, {"loose_ints", 129}, {"points", 134, "pbct.Point"},
      {"colours", 132, "pbct.Colour"}, {"names", 133}, {"packed_floats", 130}, {"packed_fixed", 136},
      {"need", 1}, {"nothing", 0},
    }
    for _, k in ipairs(cases) do check({c._env_type(P, "pbct.All", k[1])}, {k[2], k[3]}, k[1]) end
    check({c._env_type(P, "pbct.Nope", "x")}, {0}, "unknown type")
    check({c._env_type(P, "pbct.Grouped", "g"), c._env_type(P, "pbct.Grouped", "y")}, {0, 1}, "group")
    check({c._env_type(P, "pbct.Ext", "pbct.Holder.note"), c._env_type(P, "pbct.Ext", "pbct.level")}, {5, 1}, "extensions")
    check({c._env_type(P, "pbct.All"), c._env_type(P, "pbct.All", nil), c._env_type(P, "pbct.Colour")},
          {true, true, false}, "without a field")
    check({c._env_enum_id(P, "pbct.Colour", "BLUE")}, {3}, "enum id")
    check({count(c._env_enum_id(P, "pbct.Colour", "PINK")), count(c._env_enum_id(P, "pbct.Nope", "RED"))}, {0, 0}, "no id")
  )lua"), "");
}

// The call-back gets exactly two arguments, the type name and the bytes, and runs once for pos and
// once for each of the two points. Its second result must be dropped. Numbers of 64-bit varint
// type arrive as Lua numbers, fixed64 ones as 8-byte little-endian strings: "\2\1\0\0\0\0\0\0" is
// 2 + 1 * 256 = 258.
TEST_F(PbcTest, DecodeGivesEveryValueForm) {
  // The fixed32 values arrive as light userdata holding the unsigned bit pattern: sf32 reads as
  // 4294967295, which is -1, and the second packed_fixed as 4294967289, which is 2^32 - 7, or -7.
  // They are compared through ptr() and then removed from t so that the rest can be compared as
  // one table. That table comparison also shows that no other field was added.
  EXPECT_EQ(run(R"lua(
    local calls = {}
    local function cb(...)
      local tn, bytes = ...
      calls[#calls + 1] = select("#", ...) .. " " .. tn
      local t = {}
      assert(c._decode(P, cb, t, tn, bytes))
      return t, "ignored"
    end
    local t = {}
    check(c._decode(P, cb, t, "pbct.All", ALL), true, "result")
    check(calls, {"2 pbct.Point", "2 pbct.Point", "2 pbct.Point"}, "call-backs")
    check({type(t.f32), ptr(t.f32), ptr(t.sf32), ptr(t.packed_fixed[1]), ptr(t.packed_fixed[2])},
          {"userdata", 123, 4294967295, 7, 4294967289}, "fixed32 as light userdata")
    t.f32, t.sf32, t.packed_fixed = nil, nil, nil
    check(t, {
      i32 = -5, s32 = -6, u32 = 4000000000, u64 = 2^53, i64 = -2^53, s64 = -7,
      f64 = "\2\1\0\0\0\0\0\0", sf64 = "\254\255\255\255\255\255\255\255", db = 0.25, fl = 1.5,
      flag = true, colour = "GREEN", text = "h\0i", blob = "\1\255", pos = {x = 1, y = 2},
      packed_ints = {1, -1, 300}, loose_ints = {4, 5}, points = {{x = 3, y = 4}, {x = 5, y = 6}},
      colours = {"RED", "BLUE"}, names = {"a", ""}, packed_floats = {0.5, -2}, need = 0,
    }, "values")
  )lua"), "");
}

// A tag is the field number times 8 plus the wire type, written as a varint. Tags from 128 to 255
// come out as the same byte followed by \1: pos is 17 * 8 + 2 = 138, hence "\138\1". The unknown
// field 99 is 99 * 8 = 792 = 24 + 6 * 128, hence "\152\6". Type 2 carries a length, so
// "\146\1\2\6\7" is packed_ints with two values, and "\144\1\5" is the same field with a single
// unpacked one.
TEST_F(PbcTest, DecodeWalksTheWireInOrder) {
  // Two kinds of failure differ in what they leave behind. Data whose framing is broken, such as a
  // length running past the end, sets nothing and leaves "decode context error". A field with the
  // wrong wire type returns false with no new error text, and fields before it stay set:
  // "\8\5\120\1" keeps i32 = 5. Lua names a function in its argument errors from the calling code,
  // so a call made directly by pcall says '?' while one inside a Lua function says '_decode'. In
  // the last case the field after the sub-message makes the walk go on once the environment is
  // gone.
  EXPECT_EQ(run(R"lua(
    -- {bytes, fields in the target before, fields after, result}; All's field 1 is i32,
    -- 14 colour, 15 text, 17 pos, 18 packed_ints, 19 loose_ints, 21 colours, 99 is unknown.
    local cases = {
      {"\8\1\8\2", {}, {i32 = 2}, true},                                     -- the last wins
      {"\138\1\2\8\1\138\1\2\16\2", {}, {pos = {y = 2}}, true},              -- messages replaced, not merged
      {"\152\1\7", {loose_ints = {9, 9}}, {loose_ints = {7}}, true},         -- a new array each call
      {"\144\1\5\146\1\2\6\7", {}, {packed_ints = {5, 6, 7}}, true},         -- packed and not
      {"\154\1\2\1\2", {}, {loose_ints = {1, 2}}, true},                     -- packed, declared unpacked
      {"\152\6\1\8\3", {}, {i32 = 3}, true},                                 -- unknown field skipped
      {"\112\9\168\1\9\168\1\1", {colour = "RED"}, {colour = "RED", colours = {"RED"}}, true},  -- unknown enum numbers
      {"", {i32 = 1}, {i32 = 1}, true},
      {"\8\5\120\1", {}, {i32 = 5}, false},                                  -- a string sent as a varint
      {"\8\5\138\1\2", {}, {}, false},                                       -- a message past the end: nothing set
    }
    for i, k in ipairs(cases) do
      local t = k[2]
      check(c._decode(P, function(tn, b) return deep(tn, b) end, t, "pbct.All", k[1]), k[4], "result " .. i)
      check(t, k[3], "fields " .. i)
    end
    local t = {}
    check({c._decode(P, print, t, "pbct.All", "\8\1\8"), c._last_error(P), next(t)}, {false, "decode context error"}, "split")
    check({c._decode(P, print, t, "pbct.All", "\8\1\11"), c._last_error(P)}, {false, "decode context error"}, "group wire")
    check({c._decode(P, print, t, "pbct.Nope", ""), c._last_error(P)}, {false, "Proto not found"}, "type")
    check(c._last_error(P), "", "read once")
    check({c._decode(P, print, t, "pbct.All", "\120\1"), c._last_error(P)}, {false, ""}, "wire type: last error kept")

    -- The call-back's first result is the value; its errors go through.
    check(({c._decode(P, function() return "first", "second" end, t, "pbct.All", "\138\1\0")})[1], true, "cb")
    check(t.pos, "first", "first result")
    check(err(c._decode, P, function() error("boom", 0) end, {}, "pbct.All", "\138\1\0"), "boom", "cb error")
    check(err(c._decode, P, nil, {}, "pbct.All", ""),
          "bad argument #2 to '?' (function expected, got nil)", "callback type")
    check(err(function() return c._decode(P, print, 1, "pbct.All", "") end):match("bad argument.*"),
          "bad argument #3 to '_decode' (table expected, got number)", "target type")
    check(err(function() return c._decode(P, print, {}, "pbct.All", nil) end), "userdata 5 is nil", "data")

    -- A call-back that deletes the environment stops the walk with an error, not a crash.
    local E = c._env_new()
    c._env_register(E, COMMON .. ALONE)
    check(err(c._decode, E, function() c._env_delete(E) end, {}, "pbct.All", "\138\1\0\8\1"),
          "userdata 1 is not a live env", "env deleted in a call-back")
  )lua"), "");
}

// Expected bytes can be worked out by hand. A negative int32 is sign-extended to 64 bits, so -5
// takes ten bytes after its tag, and 2^31 wraps to -2^31 first. The sint types use zigzag: -6
// becomes 11 (0b) and -7 becomes 13 (0d). 2^32 + 5 in a uint32 leaves 5. An optional field is left
// out when it equals its own declared default, not when it is zero: with a default of 7, setting n
// to 7 writes nothing and setting it to 0 writes "0800".
TEST_F(PbcTest, WritersPutEachValueOnTheWire) {
  // In the ordering case pos is created early but its bytes come near the end: 0801, 980103 and
  // 0804 are the plain fields as they were set, then the blocks tagged 9201, ba01 and ca01, then
  // the sub-messages 8a01 and a201. Asking for the buffer again must give the same bytes, so
  // building it may not use up or repeat what was written. The pointer from _wmessage_buffer is
  // decoded before the writer is deleted; keep that order. In the error list, only Lua's own
  // argument errors have their position stripped, so a position on one of the module's texts fails
  // the comparison.
  EXPECT_EQ(run(R"lua(
    -- {type, writer, field, value, bytes written}
    local W = "pbct.All"
    local cases = {
      {W, "integer", "i32", -5, "08fbffffffffffffffff01"},
      {W, "integer", "i32", 2^31, "0880808080f8ffffffff01"},   -- truncated to 32 bits
      {W, "integer", "s32", -6, "100b"},
      {W, "uint52", "u32", 2^32 + 5, "1805"},                   -- uint32 keeps the low bits
      {W, "uint52", "u64", 2^53, "208080808080808010"},
      {W, "int52", "i64", -1, "28ffffffffffffffffff01"},
      {W, "int52", "s64", -7, "300d"},
      {W, "int64", "f64", "\2\1\0\0\0\0\0\0", "390201000000000000"},
      {W, "int64", "f64", lud(258), "390201000000000000"},
      {W, "int32", "f32", lud(123), "4d7b000000"},
      {W, "real", "db", 0.25, "59000000000000d03f"},
      {W, "real", "fl", 1.5, "650000c03f"},
      {W, "integer", "flag", 1, "6801"},
      {W, "string", "colour", "BLUE", "7003"},
      {W, "integer", "colour", 2, "7002"},
      {W, "string", "text", "h\0i", "7a03680069"},
      {W, "integer", "need", 0, "c00100"},                       -- required: written at zero
      {W, "integer", "loose_ints", 0, "980100"},                 -- repeated: written at zero
      -- optional fields equal to their default are left out
      {W, "integer", "i32", 0, ""}, {W, "string", "text", "", ""}, {W, "real", "db", 0, ""},
      {W, "string", "colour", "RED", ""},
      {"pbct.Defaults", "integer", "n", 7, ""}, {"pbct.Defaults", "integer", "n", 0, "0800"},
      {"pbct.Defaults", "string", "s", "hi", ""}, {"pbct.Defaults", "string", "c", "BLUE", ""},
      {"pbct.Defaults", "string", "raw", "a\0b", ""}, {"pbct.Defaults", "string", "raw", "", "3200"},
      {"pbct.Defaults", "uint52", "u", 4000000000, ""}, {"pbct.Defaults", "int52", "big", -5, ""},
      -- unknown fields are ignored by the number writers
      {W, "integer", "nope", 1, ""}, {W, "real", "nope", 1, ""},
    }
    for i, k in ipairs(cases) do
      local w = c._wmessage_new(P, k[1])
      c["_wmessage_" .. k[2]](w, k[3], k[4])
      check(hex(c._wmessage_buffer_string(w)), k[5], i .. " " .. k[2] .. " " .. k[3])
      c._wmessage_delete(w)
    end

    -- Plain fields in the order set, then packed blocks, then sub-messages in creation order.
    local w = c._wmessage_new(P, W)
    c._wmessage_integer(w, "i32", 1)
    local pos = c._wmessage_message(w, "pos")
    c._wmessage_integer(w, "packed_ints", 1)
    c._wmessage_integer(pos, "x", 1)
    c._wmessage_integer(pos, "y", 2)
    c._wmessage_integer(w, "loose_ints", 3)
    c._wmessage_integer(w, "packed_ints", 2)
    c._wmessage_integer(w, "i32", 4)
    c._wmessage_message(w, "points")
    c._wmessage_real(w, "packed_floats", 0.5)
    c._wmessage_real(w, "packed_floats", -2)
    c._wmessage_int32(w, "packed_fixed", lud(7))
    c._wmessage_int32(w, "packed_fixed", lud(4294967289))
    local want = "0801" .. "980103" .. "0804" .. "9201020102" .. "ba01080000003f000000c0" ..
                 "ca0108" .. "07000000f9ffffff" .. "8a010408011002" .. "a20100"
    check(hex(c._wmessage_buffer_string(w)), want, "order")
    check(hex(c._wmessage_buffer_string(w)), want, "asked twice")
    local p, n = c._wmessage_buffer(w)
    check({type(p), n}, {"userdata", #want / 2}, "buffer")
    local t = deep(W, p, n)
    check({t.i32, t.pos, t.packed_ints, t.loose_ints, t.points, t.packed_floats, ptr(t.packed_fixed[2])},
          {4, {x = 1, y = 2}, {1, 2}, {3}, {{}}, {0.5, -2}, 4294967289}, "decodes")
    c._wmessage_delete(w)

    -- Errors are the module's own texts, with no position.
    local w = c._wmessage_new(P, W)
    local errors = {
      {function() c._wmessage_string(w, "colour", "PINK") end, "Write string error : PINK"},
      {function() c._wmessage_string(w, "colour", 5) end, "Write string error : 5"},
      {function() c._wmessage_string(w, "nope", "v") end, "Write string error : v"},
      {function() c._wmessage_int32(w, "f32", 5) end, "Need a lightuserdata for int32"},
      {function() c._wmessage_int64(w, "f64", "short") end, "Need an 8 length string for int64"},
      {function() c._wmessage_int64(w, "f64", 5) end, "Need an int64 type"},
      {function() c._wmessage_uint52(w, "u64", -1) end, "negative number : -1 passed to unsigned field"},
      {function() c._wmessage_uint52(w, "u64", -0.5) end, "negative number : -0.5 passed to unsigned field"},
      {function() c._wmessage_integer(w, "i32", "x") end,
       "bad argument #3 to '_wmessage_integer' (number expected, got string)"},
      {function() c._wmessage_integer(c._wmessage_new(P, "pbct.Nope"), "x", 1) end, "userdata 1 is nil"},
      {function() c._wmessage_integer(c._wmessage_message(w, "nope"), "x", 1) end, "userdata 1 is nil"},
      {function() c._wmessage_integer(nil, "x", 1) end, "userdata 1 is nil"},
    }
    for i, k in ipairs(errors) do
      local e = err(k[1])
      check(e:match("^[^:]*:%d+: (bad argument.*)") or e, k[2], "error " .. i)  -- Lua's own carry a position
    end
    check({type(c._wmessage_new(P, "pbct.Nope")), ptr(c._wmessage_new(P, "pbct.Nope"))}, {"userdata", 0}, "NULL writer")
    check(c._wmessage_buffer_string(w), "", "nothing written by failed calls")
  )lua"), "");
}

// Indexes count from zero, so packed_ints at 2 is the third value, 300. The reader chosen decides
// how a value looks: u32 holds 4000000000, which _rmessage_integer gives as 4000000000 - 2^32 =
// -294967296 and _rmessage_uint52 gives whole. An enum reads as its number or its name in the same
// way. Size is 1 for a present single field and 0 for an absent or unknown one, which is how to
// tell a default from a value that was sent.
TEST_F(PbcTest, ReadersGiveValuesAndDefaults) {
  // An absent sub-message and an unknown field behave differently: the first gives a usable reader
  // whose fields show defaults, the second a null light userdata that raises when used.
  // _rmessage_new returns no value for an unknown type or bad data, hence count(). In "\122\5\1",
  // 122 is 15 * 8 + 2, so text announces five bytes and only one follows. _rmessage_nextkey starts
  // without a field name, continues from the name it gave last, and returns nothing at the end.
  EXPECT_EQ(run(R"lua(
    local m = c._rmessage_new(P, "pbct.All", ALL)
    local r = function(kind, field, index) return c["_rmessage_" .. kind](m, field, index) end
    local cases = {
      {"integer", "i32", 0, -5}, {"integer", "s32", 0, -6}, {"integer", "u32", 0, -294967296},
      {"uint52", "u32", 0, 4000000000}, {"uint52", "u64", 0, 2^53}, {"int52", "i64", 0, -2^53},
      {"int52", "s64", 0, -7}, {"int64", "f64", 0, "\2\1\0\0\0\0\0\0"}, {"int64", "sf64", 0, "\254\255\255\255\255\255\255\255"},
      {"real", "db", 0, 0.25}, {"real", "fl", 0, 1.5}, {"integer", "flag", 0, 1}, {"integer", "colour", 0, 2},
      {"string", "colour", nil, "GREEN"}, {"string", "text", nil, "h\0i"}, {"string", "blob", 0, "\1\255"},
      {"size", "packed_ints", nil, 3}, {"integer", "packed_ints", 2, 300}, {"integer", "packed_ints", 1, -1},
      {"string", "names", 1, ""}, {"string", "colours", 1, "BLUE"}, {"real", "packed_floats", 1, -2},
      {"size", "pos", nil, 1}, {"size", "need", nil, 1}, {"size", "points", nil, 2}, {"size", "nope", nil, 0},
      {"integer", "nope", 0, 0}, {"string", "nope", nil, ""},
    }
    for i, k in ipairs(cases) do check(r(k[1], k[2], k[3]), k[4], i .. " " .. k[1] .. " " .. k[2]) end
    check(ptr(c._rmessage_int32(m, "f32", 0)), 123, "int32")
    check(c._rmessage_integer(c._rmessage_message(m, "pos"), "y", 0), 2, "sub-message")
    check(c._rmessage_integer(c._rmessage_message(m, "points", 1), "x", 0), 5, "repeated sub-message")
    check(err(c._rmessage_integer, m, "i32"), "bad argument #3 to '?' (number expected, got no value)", "index")

    -- Absent fields read as declared defaults, or zero, "", the first enum value.
    local d = c._rmessage_new(P, "pbct.Defaults", "")
    local dr = function(kind, field) return c["_rmessage_" .. kind](d, field, 0) end
    check({dr("integer", "n"), dr("string", "s"), dr("string", "c"), dr("integer", "c"), dr("real", "d"),
           dr("integer", "b"), dr("string", "raw"), dr("string", "first"), dr("uint52", "u"), dr("int52", "big"),
           dr("size", "n")},
          {7, "hi", "BLUE", 3, 2.5, 1, "a\0b", "RED", 4000000000, -5, 0}, "defaults")
    local e = c._rmessage_new(P, "pbct.All", "")
    local pos = c._rmessage_message(e, "pos")   -- an empty default instance
    check({c._rmessage_integer(pos, "x", 0), c._rmessage_size(pos, "x"), c._rmessage_string(e, "colour"),
           ptr(c._rmessage_int32(e, "f32", 0)), c._rmessage_int64(e, "f64", 0)},
          {0, 0, "RED", 0, "\0\0\0\0\0\0\0\0"}, "absent")
    local none = c._rmessage_message(m, "nope")
    check({type(none), ptr(none), err(c._rmessage_integer, none, "x", 0)}, {"userdata", 0, "userdata 1 is nil"}, "unknown field")

    check({count(c._rmessage_new(P, "pbct.Nope", "")), c._last_error(P)}, {0, "Proto not found"}, "unknown type")
    check(count(c._rmessage_new(P, "pbct.All", "\8")), 0, "malformed")
    check(count(c._rmessage_new(P, "pbct.All", "\122\5\1")), 0, "string past the end")

    -- The older walk over present fields.
    local pt = c._rmessage_new(P, "pbct.All", "\8\1\146\1\1\5")
    check({c._rmessage_nextkey(pt)}, {"i32", 1}, "first")
    check({c._rmessage_nextkey(pt, "i32")}, {"packed_ints", 129}, "next")
    check(count(c._rmessage_nextkey(pt, "packed_ints")), 0, "end")
  )lua"), "");
}

// Arguments and results follow the order of the pattern, while the bytes follow the field numbers:
// names is listed first but its b201 entries come last. The packed_ints block has length 0d
// because 1 takes one byte, -1 ten and 300 two, 13 in total. The m format comes back as a pointer
// and length pair into the input, so the input string has to stay referenced while the pair is
// used. The pair is taken out of the table before the comparison because its address cannot be
// predicted.
TEST_F(PbcTest, PatternsPackInFieldOrderAndUnpackWithDefaults) {
  // Enums go through patterns by number, so an absent colour gives 1 and the declared default BLUE
  // gives 3. Optional values equal to their default are left out on packing, but the required x
  // and y are written even at zero, giving "08001000". In "\10\0", 10 is 1 * 8 + 2: x is sent as a
  // length-delimited field, which is a field error, while the lone "\8" breaks off before its
  // value. When _pattern_new fails, the raised text names the type and pattern, and the reason has
  // to be read from _last_error.
  EXPECT_EQ(run(R"lua(
    local p = c._pattern_new(P, "pbct.All",
      "@names %a text %s i32 %d u64 %D db %F pos %s packed_ints %a flag %d f64 %D colour %d")
    local L = "SsiurmIbxi"
    local size = c._pattern_size(L)
    check({size, c._pattern_size("bip"), c._pattern_size("rxud"), c._pattern_size("I")}, {196, 12, 32, 64}, "sizes")
    local bytes = c._pattern_pack(p, L, size, {"a", ""}, "h\0i", -5, 2^53, 0.25, "\8\1\16\2",
                                  {1, -1, 300}, true, "\2\1\0\0\0\0\0\0", 3)
    check(hex(bytes), "08fbffffffffffffffff01" .. "208080808080808010" .. "390201000000000000" ..
                      "59000000000000d03f" .. "6801" .. "7003" .. "7a03680069" .. "8a010408011002" ..
                      "92010d01ffffffffffffffffff01ac02" .. "b2010161b20100", "pack")
    local v = {c._pattern_unpack(p, L, size, bytes)}
    local pos = v[6]
    v[6] = nil
    check(v, {{"a", ""}, "h\0i", -5, 2^53, 0.25, nil, {1, -1, 300}, true, "\2\1\0\0\0\0\0\0", 3}, "unpack")
    local pp = c._pattern_new(P, "pbct.Point", "@x %d y %d")
    check({pos[2], c._pattern_unpack(pp, "ii", 8, pos[1], pos[2])}, {4, 1, 2}, "m points into the data")

    local absent = {c._pattern_unpack(p, L, size, "")}
    check({ptr(absent[6][1]), absent[6][2]}, {0, 0}, "absent m")
    absent[6] = nil
    check(absent, {{}, "", 0, 0, 0, nil, {}, false, "\0\0\0\0\0\0\0\0", 1}, "defaults")
    local dp = c._pattern_new(P, "pbct.Defaults", "@n %d c %d s %s b %d")
    check({c._pattern_unpack(dp, "iisb", 40, "")}, {7, 3, "hi", true}, "declared defaults; enums by id")
    check(c._pattern_pack(dp, "iisb", 40, 7, 3, "hi", true), "", "defaults left out")
    check(hex(c._pattern_pack(pp, "ii", 8, 0, 0)), "08001000", "required kept")
    check({c._pattern_unpack(pp, "ii", 8, "\8\1\8\9\16\2")}, {9, 2}, "the last wins")
    check(hex(c._pattern_pack(pp, "ii", 8, 2^31, 0)), "0880808080f8ffffffff011000", "int32 truncated")

    check({count(c._pattern_unpack(pp, "ii", 8, "\8")), c._last_error(P)}, {0, "Pattern unpack open context error"}, "split")
    check({count(c._pattern_unpack(pp, "ii", 8, "\10\0")), c._last_error(P)}, {0, "Pattern unpack field error"}, "field")

    local bad = {
      {"pbct.Nope", "@x %d", "Pattern new can't find proto"},
      {"pbct.Point", "@x %d nope %d", "Pattern @new query none exist field"},
      {"pbct.Point", "@x %q", "Pattern @new use an invalid ctype"},
      {"pbct.Point", "@x", "Pattern @new use an invalid ctype"},
      {"pbct.Point", "@x %s", "Pattern @new ctype check error"},
      {"pbct.All", "@packed_ints %d", "Pattern @new ctype check error"},
      {"pbct.All", "@db %d", "Pattern @new ctype check error"},
      {"pbct.All", "@text %d", "Pattern @new ctype check error"},
    }
    for _, k in ipairs(bad) do
      check({err(c._pattern_new, P, k[1], k[2]), c._last_error(P)},
            {"create patten " .. k[1] .. " (" .. k[2] .. ") failed", k[3]}, k[2])
    end
    local arr = c._pattern_new(P, "pbct.All", "@packed_ints %a")
    check(err(c._pattern_pack, arr, "I", 64, 5), "need table for array type", "array")
    check(err(c._pattern_pack, pp, "iq", 8, 1, 2), "unknown format q", "letter")
  )lua"), "");
}

// Sub-message handles belong to their root: deleting one through _rmessage_delete leaves its
// siblings usable, and deleting the root ends them as well. The delete functions differ on
// repeated calls: a second _rmessage_delete raises, whereas _wmessage_delete and _pattern_delete
// accept it. A number is reported as "is nil", while a non-null pointer that is no handle of the
// wanted kind is "not a live" one. P passed as a reader shows that the kind is checked, not just
// whether the handle is live.
TEST_F(PbcTest, HandlesOutliveNothingTheyPointAt) {
  // The box is a local of make(), so nothing in the script refers to it once make() has returned.
  // R, PAT, GENV and keep still hold handles, but these do not keep the box alive. Reading R
  // inside make() shows that the handle worked before, so the later errors come from the
  // collection. keep was not added to the box and still ends, because its environment does. The
  // second collectgarbage() covers objects that the first cycle's finalisers let go.
  EXPECT_EQ(run(R"lua(
    local m = c._rmessage_new(P, "pbct.All", ALL)
    local pos = c._rmessage_message(m, "pos")
    c._rmessage_delete(c._rmessage_message(m, "points", 0))  -- a sub-message: owned by its root
    check(c._rmessage_integer(pos, "x", 0), 1, "sub-message kept")
    c._rmessage_delete(m)
    check({err(c._rmessage_integer, m, "i32", 0), err(c._rmessage_integer, pos, "x", 0), err(c._rmessage_delete, m)},
          {"userdata 1 is not a live rmessage", "userdata 1 is not a live rmessage", "userdata 1 is not a live rmessage"}, "deleted reader")

    local w = c._wmessage_new(P, "pbct.All")
    local sub = c._wmessage_message(w, "pos")
    c._wmessage_delete(w)
    c._wmessage_delete(w)     -- takes anything
    c._wmessage_delete(42)
    check({err(c._wmessage_integer, w, "i32", 1), err(c._wmessage_integer, sub, "x", 1), err(c._wmessage_buffer, w)},
          {"userdata 1 is not a live wmessage", "userdata 1 is not a live wmessage", "userdata 1 is not a live wmessage"}, "deleted writer")
    check(err(c._rmessage_integer, P, "x", 0), "userdata 1 is not a live rmessage", "wrong kind")
    check(err(c._env_type, lud(123), "x"), "userdata 1 is not a live env", "forged")
    check(err(c._env_type, 5, "x"), "userdata 1 is nil", "a number")

    local p = c._pattern_new(P, "pbct.Point", "@x %d")
    c._pattern_delete(p)
    c._pattern_delete(p)
    check(err(c._pattern_unpack, p, "i", 4, ""), "userdata 1 is not a live pattern", "deleted pattern")

    -- Deleting an environment ends everything made in it.
    local E = c._env_new()
    c._env_register(E, COMMON)
    local r = c._rmessage_new(E, "pbct.Point", "\8\1")
    local ew = c._wmessage_new(E, "pbct.Point")
    c._env_delete(E)
    check({err(c._rmessage_integer, r, "x", 0), err(c._wmessage_integer, ew, "x", 1), err(c._env_type, E, "x")},
          {"userdata 1 is not a live rmessage", "userdata 1 is not a live wmessage", "userdata 1 is not a live env"}, "env deleted")

    -- A collected _gc box takes its patterns, readers and environment with it.
    local keep
    local function make()
      local G = c._env_new()
      local box = c._gc(G)
      c._env_register(G, COMMON)
      R = c._rmessage_new(G, "pbct.Point", "\8\1")
      PAT = c._pattern_new(G, "pbct.Point", "@x %d")
      keep = c._rmessage_new(G, "pbct.Point", "\8\2")
      c._add_rmessage(box, R)
      c._add_pattern(box, PAT)
      c._add_rmessage({}, R)  -- not a box: ignored
      GENV = G
      check(c._rmessage_integer(R, "x", 0), 1, "alive while the box is")
    end
    make()
    collectgarbage()
    collectgarbage()
    check({err(c._rmessage_integer, R, "x", 0), err(c._pattern_unpack, PAT, "i", 4, ""), err(c._env_type, GENV, "x"),
           err(c._rmessage_integer, keep, "x", 0)},
          {"userdata 1 is not a live rmessage", "userdata 1 is not a live pattern", "userdata 1 is not a live env",
           "userdata 1 is not a live rmessage"}, "collected")
  )lua"), "");
}

// The example game's wrapper: tables in, bytes out, and back with defaults and lazy
// sub-messages.
TEST_F(PbcTest, ExampleWrapperRoundTrips) {
  // rawget(t, "text") must be nil even after t.text was read, so a default is supplied on reading
  // and not stored in the table. decode reports bad data by returning false and a reason, whereas
  // an unknown key raises an error whose text ends in the key. pb.extract is applied to both sides
  // so that two decoded messages can be compared. Given a function, encode calls it with a
  // pointer, a length and the extra arguments and returns its result; the length is 4 because x
  // and y take two bytes each. The saved pointer is checked for its type but not read after the
  // call.
  EXPECT_EQ(run(R"lua(
    local pb = dofile(WRAPPER)
    pb.register(DESC)
    local msg = {
      i32 = -5, u64 = 2^40, colour = "BLUE", pos = {x = 1, y = 2}, points = {{x = 3, y = 4}, {x = 0, y = 0}},
      names = {"a", ""}, need = 0, f64 = "\2\1\0\0\0\0\0\0", flag = true, db = 0.5, packed_ints = {1, -1},
      f32 = lud(9),
    }
    local bytes = pb.encode("pbct.All", msg)
    local t = pb.decode("pbct.All", bytes)
    check({t.i32, t.u64, t.colour, t.pos.y, t.points[2].x, #t.points, t.names, t.need, t.f64, t.flag, t.db,
           t.packed_ints, ptr(t.f32)},
          {-5, 2^40, "BLUE", 2, 0, 2, {"a", ""}, 0, "\2\1\0\0\0\0\0\0", true, 0.5, {1, -1}, 9}, "round trip")
    check({t.text, t.s32, t.fl, t.loose_ints, t.blob, rawget(t, "text")}, {"", 0, 0, {}, ""}, "defaults")
    local d = pb.decode("pbct.Defaults", "")
    check({d.n, d.s, d.c, d.b, d.raw, d.first}, {7, "hi", "BLUE", true, "a\0b", "RED"}, "declared defaults")
    check(pb.default("pbct.All").pos.x, 0, "absent message")
    check(pb.extract(pb.decode("pbct.All", pb.encode("pbct.All", t))), pb.extract(t), "a decoded table encodes again")
    check({pb.decode("pbct.All", "\8")}, {false, "decode context error"}, "bad data")
    check(err(pb.encode, "pbct.Point", {x = 1, z = 2}), "z", "unknown key")
    check(err(function() return pb.decode("pbct.Point", "").z end), "z", "unknown field read")
    check(err(pb.encode, "pbct.All", {colour = "PINK"}), "Write string error : PINK", "unknown enum")
    check(pb.pack("pbct.Point x y", 1, 2), "\8\1\16\2", "pack")
    check({pb.unpack("pbct.Point y x", "\8\1\16\2")}, {2, 1}, "unpack in the listed order")
    check({pb.enum_id("pbct.Colour", "GREEN"), pb.check("pbct.All", "points")}, {2, 134, "pbct.Point"}, "helpers")
    local p, n = nil, nil
    check(pb.encode("pbct.Point", {x = 1, y = 2}, function(ptr_, len, extra) p, n = ptr_, len return extra end, "x"),
          "x", "encode through a function")
    check(type(p) .. n, "userdata4", "pointer and length")
  )lua"), "");
}

}  // namespace
}  // namespace modules_test
