// "protobuf.c": encoding agrees with protoc on the same message written as text, decoding
// reads protoc's bytes back, and bad input gets a clear script error.
#include "LuaHarness.h"

#include <fstream>
#include <iterator>

namespace modules_test {
namespace {

// An unreadable file gives an empty string, which the fixture below turns into a failed assertion.
std::string slurp(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Each test gets a fresh registration: pb is the module with DESC registered, and PLAYER_BYTES is
// the message as protoc encoded it. Both are globals, so they outlive the set-up chunk.
class ProtobufTest : public LuaTest {
 protected:
  void SetUp() override {
    LuaTest::SetUp();
    m_player = slurp(CODEC_PLAYER);
    ASSERT_FALSE(m_player.empty());
    const std::string desc = slurp(CODEC_DESC);
    ASSERT_FALSE(desc.empty());
    lua_pushlstring(L, desc.data(), desc.size());
    lua_setglobal(L, "DESC");
    lua_pushlstring(L, m_player.data(), m_player.size());
    lua_setglobal(L, "PLAYER_BYTES");
    ASSERT_EQ(run(std::string(kPrelude) + "pb = require 'protobuf.c' assert(pb.register(DESC))"), "");
  }
  // A member and not a local of SetUp, because a test hands the address of its bytes to Lua; it
  // must stay unchanged while that pointer is in use.
  std::string m_player;
};

// The table form of data/player.txt.
const char* kPlayer = R"lua(
  PLAYER = {
    uid = 1234567890123, name = "Ann", job = "ARCHER", pos = {x = -5, y = 7},
    bag = {{id = 1, name = "sword"}, {id = 2, count = 5}}, scores = {10, -20, 30}, tags = {"a", "b"},
    online = false, gold = 12.5, blob = "\0\1\255", delta = -3, stats = {hp = 100},
    history = {1, "MAGE"}, stamp = 42, buddy = {uid = -1, name = "Bo"}, big = 2^53,
  }
)lua";

// Comparing hex makes the encoder match protoc byte for byte, field order included. PLAYER is then
// adjusted to the decoded form: history was given as {1, "MAGE"} and comes back as names, and
// buddy gains empty tables because repeated and map fields are present in a decoded message even
// when nothing was sent.
TEST_F(ProtobufTest, EncodeAgreesWithProtocAndDecodeReadsItBack) {
  EXPECT_EQ(run(std::string(kPlayer) + R"lua(
    check(hex(pb.encode("kivo.test.Player", PLAYER)), hex(PLAYER_BYTES), "encode")
    local t = pb.decode("kivo.test.Player", PLAYER_BYTES)
    PLAYER.history = {"WARRIOR", "MAGE"}  -- enums come back by name
    PLAYER.buddy.bag, PLAYER.buddy.scores, PLAYER.buddy.tags, PLAYER.buddy.history, PLAYER.buddy.stats = {}, {}, {}, {}, {}
    check(t, PLAYER, "decode")
    check(hex(pb.encode("kivo.test.Player", t)), hex(PLAYER_BYTES), "re-encode")
  )lua"), "");
}

// Scalar defaults can be read but are not listed by pairs(), while name is listed because it was
// sent, though empty. Absent sub-messages read as nil. Setting count to its default of 1 still
// puts it on the wire, so the two encodings differ.
TEST_F(ProtobufTest, AbsentFieldsReadAsDefaults) {
  EXPECT_EQ(run(R"lua(
    local t = pb.decode("kivo.test.Player", pb.encode("kivo.test.Player", {uid = 5, name = ""}))
    check({t.job, t.online, t.speed, t.gold, t.blob, t.delta, t.big}, {"MAGE", true, 1.5, 0, "", 0, 0}, "defaults")
    check({t.pos, t.buddy, #t.bag, #t.tags, next(t.stats)}, {[3] = 0, [4] = 0}, "containers")
    local keys = {}
    for k in pairs(t) do keys[#keys + 1] = k end
    table.sort(keys)
    check(keys, {"bag", "history", "name", "scores", "stats", "tags", "uid"}, "present")
    local item = pb.decode("kivo.test.Item", pb.encode("kivo.test.Item", {id = 9}))
    check({item.id, item.count, item.name}, {9, 1, ""}, "item")
    check(pb.encode("kivo.test.Item", {id = 9, count = 1}) ~= pb.encode("kivo.test.Item", {id = 9}), true, "set default")
  )lua"), "");
}

TEST_F(ProtobufTest, DecodesFromAPointerAndLength) {
  // The const_cast is needed because lua_pushlightuserdata takes a plain void*.
  lua_pushlightuserdata(L, const_cast<char*>(m_player.data()));
  lua_setglobal(L, "PTR");
  lua_pushinteger(L, static_cast<lua_Integer>(m_player.size()));
  lua_setglobal(L, "LEN");
  // The three \255 bytes after head are not valid message data, so the second check passes only if
  // decoding stops at the given length.
  EXPECT_EQ(run(R"lua(
    local t = pb.decode("kivo.test.Player", PTR, LEN)
    check({t.name, t.pos.y, t.bag[1].name}, {"Ann", 7, "sword"}, "pointer")
    local head = pb.encode("kivo.test.Point", {x = 1, y = 2})
    check(pb.decode("kivo.test.Point", head .. "\255\255\255", #head), {x = 1, y = 2}, "string with length")
  )lua"), "");
  // Zero bytes form a well-formed empty message, so what fails is the required id and not the
  // pointer or the length.
  expectError("pb.decode('kivo.test.Item', PTR, 0)", "'kivo.test.Item' is missing required fields: id");
  expectError("pb.decode('kivo.test.Item', nil, 0)", "string or light userdata expected");
}

// Integer fields are checked for range and not wrapped: 2^31 is one more than an int32 can hold.
// The first seven bytes of PLAYER_BYTES are one tag byte and the six-byte varint of uid, so that
// cut falls between fields and the complaint is the missing name. In the Atlas case the map entry
// holds just the key "k", and its absent value is still checked for required fields.
TEST_F(ProtobufTest, BadInputRaisesClearErrors) {
  const std::pair<std::string, const char*> cases[] = {
      {"pb.encode('kivo.test.Nobody', {})", "unknown message type 'kivo.test.Nobody'"},
      {"pb.decode('Player', PLAYER_BYTES)", "unknown message type 'Player'"},
      {"pb.encode('kivo.test.Point', {x = 1, y = 2, z = 3})", "message 'kivo.test.Point' has no field 'z'"},
      {"pb.encode('kivo.test.Point', {1, 2})", "has a number key"},
      {"pb.encode('kivo.test.Point', {x = '1', y = 2})", "field 'kivo.test.Point.x' expects an integer, got string"},
      {"pb.encode('kivo.test.Point', {x = 1.5, y = 2})", "cannot hold 1.5"},
      {"pb.encode('kivo.test.Point', {x = 2^31, y = 2})", "cannot hold 2147483648"},
      {"pb.encode('kivo.test.Item', {id = -1})", "cannot hold -1"},
      {"pb.encode('kivo.test.Player', {uid = 1, name = 'a', job = 'DRUID'})", "'DRUID' is not a value of kivo.test.Job"},
      {"pb.encode('kivo.test.Player', {uid = 1, name = 'a', job = 9})", "9 is not a value of kivo.test.Job"},
      {"pb.encode('kivo.test.Player', {uid = 1, name = {}})", "expects a string, got table"},
      {"pb.encode('kivo.test.Player', {uid = 1, name = 'a', online = 1})", "expects a boolean, got number"},
      {"pb.encode('kivo.test.Player', {uid = 1, name = 'a', pos = 3})", "expects a table, got number"},
      {"pb.encode('kivo.test.Player', {uid = 1, name = 'a', tags = 'x'})", "expects a table, got string"},
      {"pb.encode('kivo.test.Player', {uid = 1, name = 'a', stats = {[1] = 2}})", "expects a string, got number"},
      {"pb.encode('kivo.test.Player', {uid = 1, name = 'a', pos = {x = 1}})", "missing required fields: pos.y"},
      {"pb.encode('kivo.test.Player', {name = 'a'})", "missing required fields: uid"},
      {"local t = {uid = 1, name = 'a'} t.buddy = t pb.encode('kivo.test.Player', t)", "nested deeper than 100"},
      {"pb.decode('kivo.test.Player', '\\255\\255')", "malformed data for 'kivo.test.Player'"},
      {"pb.decode('kivo.test.Player', PLAYER_BYTES:sub(1, -2))", "malformed data"},
      {"pb.decode('kivo.test.Player', PLAYER_BYTES:sub(1, 7))", "missing required fields: name"},
      // A map entry whose message value lacks its required fields.
      {"pb.decode('kivo.test.Atlas', '\\10\\3\\10\\1k')",
       "missing required fields: marks[0].value.x, y"},
      {"pb.decode('kivo.test.Point', 'ab', 3)", "length out of the string"},
      {"pb.decode('kivo.test.Point', 5)", "string or light userdata expected"},
      {"pb.register('not a descriptor set \\255')", "not a serialised descriptor set"},
  };
  for (const auto& [code, part] : cases) expectError(code, part);
  EXPECT_EQ(run("assert(pb.has('kivo.test.Player') and not pb.has('kivo.test.Nobody'))"), "");
}

using ProtobufRegisterTest = LuaTest;

// This uses the plain LuaTest fixture, because the first step needs a state in which the imported
// file has not been registered.
TEST_F(ProtobufRegisterTest, ImportsMustBeKnownAndRegisteringAgainIsHarmless) {
  const std::string alone = slurp(CODEC_DESC_ALONE);  // codec_test.proto without its import
  const std::string full = slurp(CODEC_DESC);
  lua_pushlstring(L, alone.data(), alone.size());
  lua_setglobal(L, "ALONE");
  lua_pushlstring(L, full.data(), full.size());
  lua_setglobal(L, "DESC");
  expectError("require('protobuf.c').register(ALONE)", "codec_test.proto imports codec_common.proto");
  // The failed call must leave no type behind. Once DESC has supplied the import, ALONE is
  // accepted as well, and the types still work after being registered repeatedly.
  EXPECT_EQ(run(R"lua(
    local pb = require "protobuf.c"
    assert(not pb.has("kivo.test.Player"))
    assert(pb.register(DESC) and pb.register(DESC) and pb.register(ALONE))
    assert(pb.decode("kivo.test.Point", pb.encode("kivo.test.Point", {x = 3, y = 4})).x == 3)
  )lua"), "");
}

}  // namespace
}  // namespace modules_test
