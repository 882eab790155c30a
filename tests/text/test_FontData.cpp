// The atlas's readers and the outline pass, without GL: decoding, the login glyph order, the
// index file and the outline's exact pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UI/text/FontData.h"

using namespace fonttext;

namespace {

std::vector<IndexRect> Index(const std::string& s) { return ParseFontIndex(s.data(), s.size()); }
std::vector<ListChar> List(const std::string& s) { return ParseCharList(s.data(), s.size()); }

TEST(FontDecode, SequenceLengthsAndInvalidInput) {
  struct Case {
    std::string bytes;
    int code;
    size_t consumed;
  } cases[] = {
      {"A", 'A', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE4\xB8\xAD", 0x4E2D, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF8\x88\x80\x80\x80", 0x200000, 5},
      {"\xFC\x84\x80\x80\x80\x80", 0x4000000, 6},
      {"\x80", -1, 1},              // continuation byte alone
      {"\xE4\xB8", -1, 1},          // cut short at the end of the input
      {"\xE4\x41\x41", -1, 1},      // not a continuation
      {"\xFF", -1, 1},
  };
  for (const Case& c : cases) {
    size_t i = 0;
    EXPECT_EQ(DecodeUTF8(c.bytes.data(), c.bytes.size(), &i), c.code) << c.bytes.size() << " bytes";
    EXPECT_EQ(i, c.consumed);
  }
  size_t i = 0;
  EXPECT_EQ(DecodeUTF8("", 0, &i), -1);
  EXPECT_EQ(i, 0u);
}

TEST(FontIndex, GroupsOfFourSkippingEmptyPiecesAndDroppingATail) {
  auto r = Index("1;2;3;4;;5;6;;7;8;9;10;11;");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].x, 1);
  EXPECT_EQ(r[0].height, 4);
  EXPECT_EQ(r[1].x, 5);
  EXPECT_EQ(r[1].height, 8);
  EXPECT_TRUE(Index("").empty());
  EXPECT_TRUE(Index(";;;").empty());
  EXPECT_EQ(Index("1;2;3;4;\n").size(), 1u);
  auto big = Index("99999999999;-99999999999;0;0;");
  ASSERT_EQ(big.size(), 1u);
  EXPECT_EQ(big[0].x, INT32_MAX);
  EXPECT_EQ(big[0].y, INT32_MIN);
}

TEST(FontCharList, NewlinesAndInvalidBytesSkippedRepeatsDropped) {
  auto l = List("\xE4\xB8\xAD\n\xE6\x96\x87\r \xE4\xB8\xAD\xFF" "a");
  std::vector<uint32_t> codes;
  for (auto& c : l) codes.push_back(c.code);
  EXPECT_EQ(codes, (std::vector<uint32_t>{0x4E2D, 0x6587, '\r', ' ', 'a'}));
  EXPECT_EQ(l[1].bytes, "\xE6\x96\x87");
}

TEST(FontGlyphOrder, AsciiWithoutAmpersandThenNewListCharacters) {
  auto order = LoginGlyphOrder(List("b&\xE4\xB8\xAD"));
  ASSERT_EQ(order.size(), 93u + 2u);
  EXPECT_EQ(order.front().code, uint32_t('!'));
  EXPECT_EQ(order[4].code, uint32_t('%'));
  EXPECT_EQ(order[5].code, uint32_t('\''));  // "&" is not in the block
  EXPECT_EQ(order[92].code, uint32_t('~'));
  EXPECT_EQ(order[93].code, uint32_t('&'));  // "b" was already there
  EXPECT_EQ(order[94].code, 0x4E2Du);
}

// One pixel of coverage 200 and one of 100 beside it: the outline takes the larger coverage
// of its neighbours as alpha and is black; the text is OR-ed over it.
TEST(FontEdge, OutlineThenTextPixels) {
  const unsigned char src[2 * 1 * 4] = {200, 200, 200, 200, 100, 100, 100, 100};
  std::vector<unsigned char> out;
  ASSERT_TRUE(AddEdge(src, 2, 1, out));
  ASSERT_EQ(out.size(), 4u * 3 * 4);
  auto at = [&](int r, int c) {
    const unsigned char* p = &out[(r * 4 + c) * 4];
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(at(0, 0), (std::vector<int>{0, 0, 0, 0}));        // corner: untouched
  EXPECT_EQ(at(0, 1), (std::vector<int>{0, 0, 0, 200}));      // above the first pixel
  EXPECT_EQ(at(2, 2), (std::vector<int>{0, 0, 0, 100}));      // below the second
  EXPECT_EQ(at(1, 0), (std::vector<int>{0, 0, 0, 200}));      // left of the first
  EXPECT_EQ(at(1, 3), (std::vector<int>{0, 0, 0, 100}));      // right of the second
  EXPECT_EQ(at(1, 1), (std::vector<int>{200, 200, 200, 200 | 100}));  // text over outline alpha 100
  EXPECT_EQ(at(1, 2), (std::vector<int>{100, 100, 100, 200 | 100}));
  EXPECT_FALSE(AddEdge(src, 0, 1, out));
}

}  // namespace
