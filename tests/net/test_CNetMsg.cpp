/*
 * Checks the byte layout of CNetMsg frames in both directions. Frames built from raw bytes or from
 * a protobuf message are compared with wire strings made by nettest::frame, and wire strings are
 * parsed back and read through the accessors. A frame is three big-endian 32-bit words, total
 * length, id and code, followed by the content, so the total is the content size plus 12. Messages
 * from CreateFrame and the two-argument Parse are deleted by the test, while those from the script
 * Parse belong to an autorelease pool.
 */
#include <google/protobuf/wrappers.pb.h>

#include <memory>

#include "NetTestSupport.h"

using nettest::be32;
using nettest::frame;

namespace {

// The explicit size keeps zero bytes, which the header words nearly always contain.
std::string bytesOf(const CNetMsg& m) { return std::string(m.GetData(), m.GetSize()); }

struct BuildCase {
  const char* name;
  unsigned id;
  const char* data;
  int len;
  std::string wire;
};

TEST(CNetMsgFrame, BuildsBigEndianHeaderAndContent) {
  // The first wire is spelled out by hand, so the layout does not rest on frame() alone: 12 + 2
  // gives 0x0E, and 258 is 0x0102. Its literal is split before "ab" because a hex escape would
  // otherwise swallow those letters as digits.
  const BuildCase cases[] = {
      {"two bytes", 258, "ab", 2, std::string("\x00\x00\x00\x0E\x00\x00\x01\x02\x00\x00\x00\x00" "ab", 14)},
      {"empty", 7, "", 0, frame(7, "")},
      {"null content gives zeros", 9, nullptr, 3, frame(9, std::string(3, '\0'))},
      {"negative length is empty", 9, "xyz", -4, frame(9, "")},
      {"high id", 0xFFFFFFFEu, "q", 1, frame(0xFFFFFFFEu, "q")},
  };
  for (const BuildCase& c : cases) {
    std::unique_ptr<CNetMsg> m(CNetMsg::CreateFrame(c.id, c.data, c.len));
    ASSERT_TRUE(m) << c.name;
    EXPECT_EQ(bytesOf(*m), c.wire) << c.name;
    EXPECT_EQ(m->GetMsgID(), c.id) << c.name;
    EXPECT_EQ(m->GetMsgCode(), 0u) << c.name;
    EXPECT_EQ(m->GetContentLength(), c.wire.size() - 12) << c.name;
  }
}

TEST(CNetMsgFrame, ParseDecodesHeaderAndCopiesFrame) {
  std::string wire = frame(0x01020304u, std::string("a\0b", 3), 7);
  std::unique_ptr<CNetMsg> m(CNetMsg::Parse(wire.data(), unsigned(wire.size())));
  ASSERT_TRUE(m);
  wire[12] = 'Z';  // the message holds its own copy
  EXPECT_EQ(m->GetMsgID(), 0x01020304u);
  EXPECT_EQ(m->GetMsgCode(), 7u);
  EXPECT_EQ(m->GetSize(), 15u);
  EXPECT_EQ(m->GetContentLength(), 3u);
  EXPECT_EQ(std::string(m->GetContentData(), 3), std::string("a\0b", 3));
  EXPECT_STREQ(m->GetContentStr(), "a");  // text stops at the embedded zero
}

TEST(CNetMsgFrame, ContentTextNeverRunsPastTheContent) {
  std::string wire = frame(1, "abc") + "TRAILING";
  // 15 is 12 + 3, so "TRAILING" sits right behind the content and would show up in text read past
  // its end.
  std::unique_ptr<CNetMsg> m(CNetMsg::Parse(wire.data(), 15));
  ASSERT_TRUE(m);
  EXPECT_STREQ(m->GetContentStr(), "abc");
  std::unique_ptr<CNetMsg> empty(CNetMsg::CreateFrame(1, nullptr, 0));
  EXPECT_STREQ(empty->GetContentStr(), "");
}

TEST(CNetMsgFrame, ParseRefusesWhatCannotHoldAHeader) {
  std::string wire = frame(1, "");
  // 11 is one byte short of the header. The buffer itself is a full 12-byte frame, so the refusal
  // must come from the length passed.
  for (unsigned len : {0u, 4u, 11u}) EXPECT_EQ(CNetMsg::Parse(wire.data(), len), nullptr) << len;
  EXPECT_EQ(CNetMsg::Parse(nullptr, 12), nullptr);
}

TEST(CNetMsgFrame, NotificationsCarryOnlyACode) {
  for (CNetMsg* m : {new CNetMsg(12), new CNetMsg()}) {
    EXPECT_EQ(m->GetMsgID(), 0u);
    EXPECT_EQ(m->GetContentLength(), 0u);
    EXPECT_EQ(m->GetContentData(), nullptr);
    EXPECT_EQ(m->GetContentStr(), nullptr);
    EXPECT_EQ(m->GetSize(), 0u);
    delete m;
  }
  CNetMsg n(12);
  EXPECT_EQ(n.GetMsgCode(), 12u);
  EXPECT_EQ(n.getNodeType(), 999);
  google::protobuf::StringValue v;
  EXPECT_TRUE(n.ParseContent(&v));  // empty content is a valid empty message
  EXPECT_EQ(v.value(), "");
}

TEST(CNetMsgFrame, ProtobufContentRoundTrips) {
  google::protobuf::StringValue out;
  out.set_value(std::string("hello\0world", 11));
  std::unique_ptr<CNetMsg> m(CNetMsg::CreateFrame(40, &out));
  ASSERT_TRUE(m);
  std::string serialized = out.SerializeAsString();
  EXPECT_EQ(bytesOf(*m), frame(40, serialized));

  std::string wire = bytesOf(*m);
  std::unique_ptr<CNetMsg> back(CNetMsg::Parse(wire.data(), unsigned(wire.size())));
  google::protobuf::StringValue in;
  EXPECT_TRUE(back->ParseContent(&in));
  EXPECT_EQ(in.value(), out.value());

  // Each 0xff byte says that more of the field tag follows, so the content ends inside a tag and
  // cannot be decoded. The frame around it is still well formed.
  std::string garbage = frame(40, "\xff\xff\xff");
  std::unique_ptr<CNetMsg> bad(CNetMsg::Parse(garbage.data(), unsigned(garbage.size())));
  EXPECT_FALSE(bad->ParseContent(&in));
  EXPECT_FALSE(bad->ParseContent(nullptr));
}

TEST(CNetMsgFrame, ScriptParseIsLimitedToTheStringLength) {
  lua_State* L = nettest::luaState();
  std::string wire = frame(5, "hello");
  struct Case {
    double len;
    // The wire is 12 + 5 = 17 bytes. A length of 1e9 is cut to 17, and 13 yields a 13-byte message
    // although the length word says 17.
    unsigned size;  // 0: no message
  } cases[] = {{17, 17}, {1e9, 17}, {13, 13}, {11, 0}, {-3, 0}};
  for (const Case& c : cases) {
    lua_settop(L, 0);
    // The nil takes index 1, so the string lands at index 2, where the call below reads it.
    lua_pushnil(L);
    lua_pushlstring(L, wire.data(), wire.size());
    // Must exist before Parse so that it receives the message; one pool per case releases it at
    // the end of the iteration.
    engine::AutoreleasePool pool;
    CNetMsg* m = CNetMsg::Parse(L, lua_tostring(L, 2), c.len);
    if (c.size == 0) {
      EXPECT_EQ(m, nullptr) << c.len;
    } else {
      ASSERT_NE(m, nullptr) << c.len;
      EXPECT_EQ(m->GetSize(), c.size);
      EXPECT_EQ(m->GetMsgID(), 5u);
      EXPECT_TRUE(pool.contains(m));  // scripts never own it
    }
  }
  // The Lua state is shared, and ReceiverFixture::TearDown expects its stack to be empty.
  lua_settop(L, 0);
}

}  // namespace
