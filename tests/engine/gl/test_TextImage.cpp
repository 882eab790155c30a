// The text rasteriser: image sizes, coverage placement for each alignment, hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "engine/gl/Image.h"
#include "engine/gl/TextImage.h"

using engine::Image;
using engine::TextImage;

namespace {

// Renders short texts with the test font and judges the result by image size and by where the ink
// falls, instead of comparing against stored pictures. Most tests go through render, and inkOf
// reduces an image to an Extent, whose bounds are inclusive and whose starting values mean that no
// pixel was covered. Limits and failures are checked on Image::initWithString directly. The
// fallback font is shared state, so the test that clears it sets it again.
struct Extent {
  int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
  // A covered pixel raises maxX from -1 to at least 0, so testing this one bound is enough.
  bool empty() const { return maxX < 0; }
};

// Bounding box of the covered pixels.
Extent inkOf(const Image& img) {
  // The top byte serves as coverage because text pixels hold the same value in each channel.
  // Values up to 64 are ignored, so faint edge pixels don't widen the box.
  Extent e;
  for (int y = 0; y < img.getHeight(); ++y)
    for (int x = 0; x < img.getWidth(); ++x)
      if ((img.pixelAt(x, y) >> 24) > 64) {
        e.minX = std::min(e.minX, x);
        e.maxX = std::max(e.maxX, x);
        e.minY = std::min(e.minY, y);
        e.maxY = std::max(e.maxY, y);
      }
  return e;
}
Extent inkOf(const std::unique_ptr<Image>& p) { return inkOf(*p); }

// In align, the low hex digit is horizontal (1 left, 2 right, 3 centre) and the high digit
// vertical (1 top, 2 bottom, 3 middle). A zero w or h lets the text decide that side. The result
// of the call is dropped, so callers notice a failure from the image they get.
std::unique_ptr<Image> render(const char* text, int size, int align = 0x11, int w = 0, int h = 0) {
  std::unique_ptr<Image> img(new Image());
  img->initWithString(text, w, h, align, KIVO_TEST_FONT, size);
  return img;
}

}  // namespace

TEST(TextImage, WhiteOnTransparentWithCoverageInEveryChannel) {
  auto img = render("Kivo", 32);
  ASSERT_FALSE(img->isEmpty());
  bool sawFull = false, sawPartial = false;
  for (int y = 0; y < img->getHeight(); ++y)
    for (int x = 0; x < img->getWidth(); ++x) {
      const uint32_t p = img->pixelAt(x, y);
      const uint32_t c = p >> 24;
      // Multiplying by 0x01010101 copies the byte into all four channels: 0x80 becomes 0x80808080.
      // Colour is therefore already scaled by coverage.
      ASSERT_EQ(c * 0x01010101u, p) << x << "," << y;
      sawFull |= c == 255;
      sawPartial |= c > 0 && c < 255;
    }
  EXPECT_TRUE(sawFull);
  EXPECT_TRUE(sawPartial);  // anti-aliased edges
}

TEST(TextImage, NaturalSizeFollowsTextAndLines) {
  const int lh = TextImage::lineHeight(KIVO_TEST_FONT, 20);
  ASSERT_GT(lh, 20);
  auto one = render("Hello", 20);
  auto longer = render("Hello, world", 20);
  auto two = render("Hello\nHello", 20);
  auto big = render("Hello", 40);
  EXPECT_EQ(lh, one->getHeight());
  EXPECT_GT(longer->getWidth(), one->getWidth());
  EXPECT_EQ(one->getWidth(), two->getWidth());
  EXPECT_EQ(2 * lh, two->getHeight());
  // Doubling the font size should about double the width; the tolerance leaves room for rounding
  // of glyph sizes.
  EXPECT_NEAR(2.0, double(big->getWidth()) / one->getWidth(), 0.15);
  // A lone space still has a size (glyph pages place spaces too).
  auto space = render(" ", 20);
  EXPECT_GT(space->getWidth(), 0);
  EXPECT_EQ(lh, space->getHeight());
  // Multibyte text renders; invalid bytes are skipped rather than ending the string.
  auto mixed = render("a\xff\xfe" "b\xc3\xa9", 20);
  // If the invalid bytes ended the string, only the a would be left, narrower than "ab".
  EXPECT_GT(mixed->getWidth(), render("ab", 20)->getWidth());
}

TEST(TextImage, AlignmentPlacesTheInkInTheBox) {
  const int W = 200, H = 100;
  struct Case {
    int align;
    int hx;  // -1 left, 0 centre, 1 right
    int vy;  // -1 top, 0 middle, 1 bottom
  } cases[] = {{0x11, -1, -1}, {0x12, 1, -1}, {0x13, 0, -1}, {0x21, -1, 1}, {0x22, 1, 1},
               {0x23, 0, 1},   {0x31, -1, 0}, {0x32, 1, 0},  {0x33, 0, 0}};
  for (const Case& c : cases) {
    auto img = render("Mid", 24, c.align, W, H);
    ASSERT_EQ(W, img->getWidth());
    ASSERT_EQ(H, img->getHeight());
    Extent e = inkOf(img);
    ASSERT_FALSE(e.empty());
    // maxX and maxY are inclusive, hence the extra 1: ink reaching column 199 of 200 leaves a
    // right margin of 0.
    const int left = e.minX, right = W - 1 - e.maxX, top = e.minY, bottom = H - 1 - e.maxY;
    SCOPED_TRACE(c.align);
    if (c.hx < 0) { EXPECT_LT(left, 5); }
    if (c.hx > 0) { EXPECT_LT(right, 5); }
    if (c.hx == 0) { EXPECT_NEAR(left, right, 4); }
    if (c.vy < 0) { EXPECT_LT(top, 12); }
    if (c.vy > 0) { EXPECT_LT(bottom, 12); }
    // Vertical limits are looser than horizontal ones because a line's height includes room above
    // and below the letters.
    if (c.vy == 0) { EXPECT_NEAR(top, bottom, 8); }
  }
}

TEST(TextImage, BoxWidthWrapsAtSpacesAndInsideLongWords) {
  const int lh = TextImage::lineHeight(KIVO_TEST_FONT, 20);
  auto wrapped = render("one two three four", 20, 0x11, 60, 0);
  EXPECT_EQ(60, wrapped->getWidth());
  EXPECT_GE(wrapped->getHeight(), 3 * lh);
  Extent e = inkOf(wrapped);
  EXPECT_LT(e.maxX, 60);
  auto word = render("abcdefghijklmnopqrstuvwxyz", 20, 0x11, 50, 0);
  // The word has no spaces, so reaching four lines takes breaks inside it.
  EXPECT_GE(word->getHeight(), 4 * lh);
}

TEST(TextImage, NothingToDrawOrBadRequestsFail) {
  Image img;
  EXPECT_FALSE(img.initWithString("", 0, 0, 0x11, KIVO_TEST_FONT, 20));
  EXPECT_FALSE(img.initWithString(nullptr, 0, 0, 0x11, KIVO_TEST_FONT, 20));
  EXPECT_FALSE(img.initWithString("x", 0, 0, 0x11, KIVO_TEST_FONT, 0));
  EXPECT_FALSE(img.initWithString("x", 0, 0, 0x11, KIVO_TEST_FONT, 100000));
  EXPECT_FALSE(img.initWithString("x", 100000, 10, 0x11, KIVO_TEST_FONT, 20));
  EXPECT_FALSE(img.initWithString("\n\n", 0, 0, 0x11, KIVO_TEST_FONT, 20));
  EXPECT_TRUE(img.isEmpty());
  // A huge unwrapped line is clipped to the largest side rather than allocating without bound.
  std::string longLine(20000, 'W');
  ASSERT_TRUE(img.initWithString(longLine.c_str(), 0, 0, 0x11, KIVO_TEST_FONT, 40));
  EXPECT_EQ(TextImage::kMaxSide, img.getWidth());
}

TEST(TextImage, MissingFontFallsBackOnlyWhileAFallbackExists) {
  Image img;
  EXPECT_TRUE(img.initWithString("abc", 0, 0, 0x11, "fonts/no-such-font.ttf", 20));
  // This setting outlives the test, so it must be set back below. The checks in between are
  // EXPECTs, which don't return early and skip that.
  TextImage::setFallbackFont("");
  EXPECT_FALSE(img.initWithString("abc", 0, 0, 0x11, "fonts/no-such-font.ttf", 20));
  EXPECT_TRUE(img.initWithString("abc", 0, 0, 0x11, KIVO_TEST_FONT, 20));
  TextImage::setFallbackFont(KIVO_TEST_FONT);
  EXPECT_TRUE(img.initWithString("abc", 0, 0, 0x11, "fonts/no-such-font.ttf", 20));
}

namespace {
// Encodes one to three bytes, so cp must not exceed 0xFFFF. For example, 0x410 gives D0 90.
std::string utf8(int cp) {
  std::string s;
  if (cp < 0x80) {
    s += char(cp);
  } else if (cp < 0x800) {
    s += char(0xC0 | (cp >> 6));
    s += char(0x80 | (cp & 0x3F));
  } else {
    s += char(0xE0 | (cp >> 12));
    s += char(0x80 | ((cp >> 6) & 0x3F));
    s += char(0x80 | (cp & 0x3F));
  }
  return s;
}
}  // namespace

TEST(TextImage, LongTextsAtTheLargestSizeStayBoundedAndDrawAlike) {
  const int size = TextImage::kMaxPixelSize;
  // The most text at the largest size: one glyph repeated, only the box's worth is drawn.
  Image full;
  std::string many(TextImage::kMaxTextBytes, 'W');
  ASSERT_TRUE(full.initWithString(many.c_str(), 1024, 1024, 0x11, KIVO_TEST_FONT, size));
  EXPECT_FALSE(inkOf(full).empty());

  // Hundreds of distinct large glyphs, one a line, with only the last line in the box: the
  // last glyph looks the same as when it is drawn alone.
  const int lh = TextImage::lineHeight(KIVO_TEST_FONT, size);
  std::string text;
  for (int cp = 0x21; cp < 0x7F; ++cp) text += utf8(cp) + "\n";
  for (int cp = 0xC0; cp < 0x250; ++cp) text += utf8(cp) + "\n";
  for (int cp = 0x410; cp < 0x450; ++cp) text += utf8(cp) + "\n";
  text += "g";
  Image last, alone;
  // 0x21 aligns to the bottom and the box is one line high, so the 558 lines before the final "g"
  // fall above it.
  ASSERT_TRUE(last.initWithString(text.c_str(), 700, lh, 0x21, KIVO_TEST_FONT, size));
  ASSERT_TRUE(alone.initWithString("g", 700, lh, 0x21, KIVO_TEST_FONT, size));
  // std::equal takes no end for its second range, so the lengths have to match before the bytes
  // are compared.
  ASSERT_EQ(last.getDataLen(), alone.getDataLen());
  // Without ink here, two blank images would pass the comparison.
  EXPECT_FALSE(inkOf(alone).empty());
  EXPECT_TRUE(std::equal(alone.getData(), alone.getData() + alone.getDataLen(), last.getData()));
}
