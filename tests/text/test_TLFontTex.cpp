// The glyph atlas drawn for real: on-demand glyphs and their placement, a full atlas, the
// login pages loaded from index files or generated, and the files the generator writes.
#include <GLES2/gl2.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "TextFixture.h"
#include "UI/text/FontData.h"
#include "UI/text/GlyphRasteriser.h"
#include "engine/gl/Image.h"
#include "engine/gl/TextImage.h"
#include "engine/gl/Texture2D.h"

using texttest::TextTest;

namespace {

// Reads a rectangle of a texture back through a framebuffer (rows from the top of the image).
std::vector<unsigned char> ReadTexture(engine::Texture2D* tex, const engine::Rect& rc) {
  GLuint fbo = 0;
  GLint old = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &old);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex->getName(), 0);
  const int x = int(rc.origin.x), y = int(rc.origin.y), w = int(rc.size.width), h = int(rc.size.height);
  std::vector<unsigned char> out(size_t(w) * h * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Texture row 0 is image row 0, and framebuffer row 0 is texture row 0.
  glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(old));
  glDeleteFramebuffers(1, &fbo);
  return out;
}

// The same character rasterised and outlined independently of the atlas.
std::vector<unsigned char> Expected(const std::string& ch, bool edge, int size = 22) {
  engine::TextImage::Request req;
  req.text = ch;
  req.fontPath = KIVO_TEST_FONT;
  req.pixelSize = size;
  engine::TextImage::Bitmap b;
  EXPECT_TRUE(engine::TextImage::render(req, b));
  if (!edge) return b.rgba;
  std::vector<unsigned char> out;
  fonttext::AddEdge(b.rgba.data(), b.width, b.height, out);
  return out;
}

bool Overlap(const engine::Rect& a, const engine::Rect& b) {
  return a.origin.x < b.origin.x + b.size.width && b.origin.x < a.origin.x + a.size.width &&
         a.origin.y < b.origin.y + b.size.height && b.origin.y < a.origin.y + a.size.height;
}

class FontTexTest : public TextTest {};

TEST_F(FontTexTest, OutlineOfAnImageGrowsItByTwo) {
  engine::Image img;
  const unsigned char px[4] = {255, 255, 255, 255};
  ASSERT_TRUE(img.initWithRawData(px, 1, 1));
  ASSERT_TRUE(TLFontTex::FontImageAddEdge(&img));
  EXPECT_EQ(img.getWidth(), 3);
  EXPECT_EQ(img.getHeight(), 3);
  EXPECT_EQ(img.pixelAt(1, 1), 0xFFFFFFFFu);
  EXPECT_EQ(img.pixelAt(1, 0), 0x000000FFu);
  EXPECT_EQ(img.pixelAt(0, 0), 0u);
  engine::Image empty;
  EXPECT_FALSE(TLFontTex::FontImageAddEdge(&empty));
}

TEST_F(FontTexTest, NothingBeforeSetUpAndScale) {
  EXPECT_EQ(font_->getChatTextInfo("A"), nullptr);
  EXPECT_FLOAT_EQ(font_->getFontScale(11), 0.5f);
  EXPECT_FALSE(font_->isUseLoginFontTexture());
}

TEST_F(FontTexTest, OnDemandGlyphsAreRenderedOncePlacedAndUploaded) {
  ASSERT_TRUE(font_->createFontTexture());
  EXPECT_EQ(font_->m_nPage, 1);
  EXPECT_EQ(font_->m_mapChar.size(), 94u);  // "!" to "~", "&" included
  EXPECT_EQ(font_->m_mapCharNoEdge.size(), 94u);
  EXPECT_TRUE(font_->m_mapChar.count('&'));

  // The space gets a half-size box; the outline adds 2 in each direction.
  chatTexInfo* space = font_->getChatTextInfo(" ");
  chatTexInfo* spaceNoEdge = font_->getNoEdgeChatTextInfo(" ");
  ASSERT_TRUE(space && spaceNoEdge);
  EXPECT_EQ(space->rect.size.width, 13);
  EXPECT_EQ(space->rect.size.height, 13);
  EXPECT_EQ(spaceNoEdge->rect.size.width, 11);
  EXPECT_EQ(spaceNoEdge->rect.size.height, 11);

  const std::string e_acute = "\xC3\xA9";
  const int posX = font_->m_nPosX;
  chatTexInfo* e = font_->getChatTextInfo((e_acute + "xyz").c_str());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->nPage, 1);
  EXPECT_EQ(int(e->rect.origin.x), posX);
  EXPECT_EQ(font_->getChatTextInfo(e_acute.c_str()), e);  // the same record, nothing new placed
  EXPECT_EQ(font_->m_nPosX, posX + int(e->rect.size.width));
  chatTexInfo* eNoEdge = font_->getNoEdgeChatTextInfo(e_acute.c_str());
  ASSERT_NE(eNoEdge, nullptr);
  EXPECT_EQ(e->rect.size.width, eNoEdge->rect.size.width + 2);
  EXPECT_EQ(e->rect.size.height, eNoEdge->rect.size.height + 2);

  // What the page holds at the rectangle is the glyph, outlined or not.
  EXPECT_EQ(ReadTexture(font_->m_pTexture[1], e->rect), Expected(e_acute, true));
  EXPECT_EQ(ReadTexture(font_->m_pTextureNoEdge[1], eNoEdge->rect), Expected(e_acute, false));
  // Nothing lands beside the glyphs: the rest of their row of the page is still transparent.
  for (bool noEdge : {false, true}) {
    const int x = noEdge ? font_->m_nPosXNoEdge : font_->m_nPosX;
    const int y = noEdge ? font_->m_nPosYNoEdge : font_->m_nPosY;
    const int rowH = noEdge ? font_->m_nRowHeightNoEdge : font_->m_nRowHeight;
    const std::vector<unsigned char> rest = ReadTexture(
        (noEdge ? font_->m_pTextureNoEdge : font_->m_pTexture)[1],
        engine::Rect(float(x), float(y), float(TLFontTex::kPageSize - x), float(rowH)));
    EXPECT_TRUE(std::all_of(rest.begin(), rest.end(), [](unsigned char c) { return c == 0; }))
        << (noEdge ? "no-edge set" : "edge set");
  }

  EXPECT_EQ(font_->getChatTextInfo(""), nullptr);
  EXPECT_EQ(font_->getChatTextInfo("\xFF"), nullptr);
  EXPECT_EQ(font_->getChatTextInfo(nullptr), nullptr);
}

// The atlas's own rasteriser gives, texel for texel, what the engine's rasteriser (and its
// outline pass) gives for a string of that one character: across Latin, accented, and
// punctuation glyphs whose ink leaves the advance box or the line on either side, at sizes
// from tiny to large, with and without the outline, and in a fixed box.
TEST_F(FontTexTest, RasterisedCharactersMatchTheEngineRasteriser) {
  struct Case {
    int size, box;
  };
  const Case cases[] = {{6, 0}, {9, 0}, {22, 0}, {23, 0}, {64, 0}, {22, 11}, {40, 7}};
  int compared = 0;
  for (const Case& k : cases) {
    for (unsigned cp = 0x21; cp < 0x250; ++cp) {
      std::string ch;
      if (cp < 0x80) ch = char(cp);
      else ch = {char(0xC0 | (cp >> 6)), char(0x80 | (cp & 0x3F))};
      engine::TextImage::Request req;
      req.text = ch;
      req.fontPath = KIVO_TEST_FONT;
      req.pixelSize = k.size;
      req.align = 17;
      req.boxWidth = req.boxHeight = k.box;
      engine::TextImage::Bitmap ref;
      const bool drawn = engine::TextImage::render(req, ref);
      for (bool edge : {false, true}) {
        SCOPED_TRACE("U+" + std::to_string(cp) + " size " + std::to_string(k.size) + " box " +
                     std::to_string(k.box) + (edge ? " outlined" : ""));
        engine::TextImage::Bitmap got;
        const bool ours = fonttext::RasteriseChar(ch, KIVO_TEST_FONT, k.size, k.box, got, edge);
        ASSERT_EQ(ours, drawn);
        if (!drawn) continue;
        std::vector<unsigned char> want = ref.rgba;
        int w = ref.width, h = ref.height;
        if (edge) ASSERT_TRUE(TLFontTex::FontImageAddEdge(want, w, h));
        ASSERT_EQ(got.width, w);
        ASSERT_EQ(got.height, h);
        ASSERT_EQ(got.rgba, want);
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 2000);
}

// Found, rendered as nothing, or refused for want of room: each character is rendered once per
// set however often it is asked for, until the font or its size changes.
TEST_F(FontTexTest, EachCharacterIsRasterisedOncePerSet) {
  ASSERT_TRUE(font_->createFontTexture());
  const unsigned long before = fonttext::RasterisedCount();
  for (int k = 0; k < 3; ++k) {
    EXPECT_NE(font_->getChatTextInfo("\xC3\xA9"), nullptr);
    EXPECT_NE(font_->getNoEdgeChatTextInfo("\xC3\xA9"), nullptr);
    EXPECT_EQ(font_->getChatTextInfo("\xE2\x80\x8B"), nullptr);  // zero width space: nothing to draw
    EXPECT_EQ(font_->getChatTextInfo("A"), font_->getChatTextInfo("A"));
  }
  EXPECT_EQ(fonttext::RasterisedCount() - before, 3u);
  TLFontTex::ms_fFontOriginSize = 23;  // another size: the empty one is tried again
  EXPECT_EQ(font_->getChatTextInfo("\xE2\x80\x8B"), nullptr);
  EXPECT_EQ(fonttext::RasterisedCount() - before, 4u);
}

// At a large size both on-demand pages fill while the ASCII block is still being rendered.
TEST_F(FontTexTest, FullAtlasRefusesNewGlyphsAndKeepsTheOthers) {
  TLFontTex::ms_fFontOriginSize = 260;
  ASSERT_TRUE(font_->createFontTexture());
  EXPECT_EQ(font_->m_nPage, 2);
  EXPECT_GT(font_->getUnplacedGlyphCount(), 0);
  EXPECT_EQ(texttest::LogCount("font pages are full"), 1);
  const int unplaced = font_->getUnplacedGlyphCount();
  EXPECT_EQ(font_->getChatTextInfo("\xC3\xA9"), nullptr);
  EXPECT_EQ(font_->getUnplacedGlyphCount(), unplaced + 1);
  EXPECT_EQ(font_->getChatTextInfo("\xC3\xA9"), nullptr);  // not rasterised again
  EXPECT_EQ(font_->getUnplacedGlyphCount(), unplaced + 1);
  EXPECT_EQ(texttest::LogCount("font pages are full"), 1);

  std::vector<std::pair<uint32_t, chatTexInfo>> recs(font_->m_mapChar.begin(), font_->m_mapChar.end());
  ASSERT_GT(recs.size(), 4u);
  for (size_t i = 0; i < recs.size(); ++i) {
    const chatTexInfo& a = recs[i].second;
    EXPECT_TRUE(a.nPage == 1 || a.nPage == 2);
    EXPECT_GE(a.rect.origin.x, 0);
    EXPECT_LE(a.rect.origin.x + a.rect.size.width, 1024);
    EXPECT_LE(a.rect.origin.y + a.rect.size.height, 1024) << "glyph " << recs[i].first << " below the page";
    for (size_t j = i + 1; j < recs.size(); ++j) {
      if (a.nPage == recs[j].second.nPage) {
        EXPECT_FALSE(Overlap(a.rect, recs[j].second.rect)) << recs[i].first << " and " << recs[j].first;
      }
    }
  }
  // The first glyph of each page still shows what it showed.
  const chatTexInfo* first = font_->getChatTextInfo("!");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ReadTexture(font_->m_pTexture[1], first->rect), Expected("!", true, 260));
}

// A package with the login list, both index files and both page images.
class LoginTest : public TextTest {
 protected:
  void package(const std::string& list, int rects, bool withNoEdge = true) {
    std::string index;
    for (int n = 0; n < rects; ++n)
      index += std::to_string(n % 32 * 10) + ";" + std::to_string(n / 32 * 20) + ";" + std::to_string(9) + ";" +
               std::to_string(20 + n % 2) + ";";
    std::vector<unsigned char> png;
    std::vector<unsigned char> px(64 * 32 * 4, 0);
    ASSERT_TRUE(engine::Image::encodePNG(px.data(), 64, 32, png));
    addFile("config/pnxqllogin.ini", list);
    addFile("config/fontIndexlogin.txt", index);
    addFile("images/Fontslogin0.png", std::string(png.begin(), png.end()));
    if (withNoEdge) {
      addFile("config/fontIndexloginnoEdge.txt", index);
      addFile("images/FontsloginNoEdge0.png", std::string(png.begin(), png.end()));
    }
    writeManifest();
  }
  // Index of the rectangle a glyph got (by its x, y as the fixture lays them out), or -1.
  int rectOf(const std::string& ch) {
    size_t i = 0;
    const int cp = fonttext::DecodeUTF8(ch.data(), ch.size(), &i);
    auto it = font_->m_mapChar.find(uint32_t(cp));
    if (it == font_->m_mapChar.end()) return -1;
    const chatTexInfo& info = it->second;
    EXPECT_EQ(info.nPage, 0);
    return int(info.rect.origin.y) / 20 * 32 + int(info.rect.origin.x) / 10;
  }
};

// Ten characters outside ASCII and 100 rectangles: 93 for the ASCII block, 7 for the list.
TEST_F(LoginTest, RectanglesFollowTheGlyphOrder) {
  const char* chars[10] = {"\xE4\xB8\x80", "\xE4\xB8\x81", "\xE4\xB8\x82", "\xE4\xB8\x83", "\xE4\xB8\x84",
                           "\xE4\xB8\x85", "\xE4\xB8\x86", "\xE4\xB8\x87", "\xE4\xB8\x88", "\xE4\xB8\x89"};
  std::string list;
  for (const char* c : chars) list += c;
  package(list, 100);
  ASSERT_TRUE(font_->createFontTexturelogin());
  EXPECT_EQ(rectOf("!"), 0);
  EXPECT_EQ(rectOf("%"), 4);
  EXPECT_EQ(rectOf("'"), 5);
  EXPECT_EQ(rectOf("~"), 92);
  EXPECT_EQ(rectOf("&"), -1);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(rectOf(chars[k]), 93 + k) << k;
  for (int k = 7; k < 10; ++k) EXPECT_EQ(rectOf(chars[k]), -1) << k;
  EXPECT_EQ(font_->m_mapCharNoEdge.size(), 100u);
  EXPECT_EQ(font_->m_pTexture[0]->getPixelsWide(), 64);
  EXPECT_EQ(font_->m_nPage, 1);
  EXPECT_EQ(font_->m_nPageNoEdge, 1);
  // Nothing else can be rendered in this mode.
  EXPECT_NE(font_->getChatTextInfo("!"), nullptr);
  EXPECT_EQ(font_->getChatTextInfo(chars[8]), nullptr);
  EXPECT_EQ(font_->getChatTextInfo("\xC3\xA9"), nullptr);
}

TEST_F(LoginTest, ListOrderWithAmpersandAndNewline) {
  package("b&\xE4\xB8\x80\n\xE4\xB8\x81\r\n", 100);
  ASSERT_TRUE(font_->createFontTexturelogin());
  EXPECT_EQ(rectOf("&"), 93);
  EXPECT_EQ(rectOf("\xE4\xB8\x80"), 94);
  EXPECT_EQ(rectOf("\xE4\xB8\x81"), 95);
  EXPECT_EQ(rectOf("\r"), 96);
  EXPECT_EQ(font_->m_mapChar.count('\n'), 0u);
}

// With no pre-rendered pages the generator renders the login set, saves its pages and index
// under the writable directory, and a later load of those files gives the same glyphs.
TEST_F(LoginTest, GeneratedPagesAndIndexLoadBackTheSame) {
  addFile("config/pnxqllogin.ini", "\xC3\xA9\xC3\xA8\n&");
  writeManifest();
  ASSERT_TRUE(font_->createFontTexturelogin());
  const auto edgePng = rw_ / "fonts" / "Fontslogin0.png";
  const auto edgeIdx = rw_ / "fonts" / "fontIndexlogin.txt";
  const auto plainPng = rw_ / "fonts" / "FontsloginNoEdge0.png";
  const auto plainIdx = rw_ / "fonts" / "fontIndexloginnoEdge.txt";
  for (const auto& p : {edgePng, edgeIdx, plainPng, plainIdx}) EXPECT_TRUE(std::filesystem::exists(p)) << p;
  EXPECT_EQ(font_->m_mapChar.size(), 96u);
  EXPECT_EQ(font_->m_mapCharNoEdge.size(), 96u);
  EXPECT_TRUE(font_->m_vecCreated.empty());
  EXPECT_EQ(font_->m_pTexture[0]->getPixelsWide(), 512);
  EXPECT_EQ(font_->m_nPage, 1);

  const std::string index = texttest::ReadFile(edgeIdx);
  EXPECT_EQ(fonttext::ParseFontIndex(index.data(), index.size()).size(), 96u);
  const chatTexInfo& bang = font_->m_mapChar.at('!');
  char first[64];
  std::snprintf(first, sizeof first, "%d;%d;%d;%d;", int(bang.rect.origin.x), int(bang.rect.origin.y),
                int(bang.rect.size.width), int(bang.rect.size.height));
  EXPECT_EQ(index.rfind(first, 0), 0u) << index.substr(0, 40);
  EXPECT_EQ(font_->m_mapChar.at('A').rect.size.width, font_->m_mapCharNoEdge.at('A').rect.size.width + 2);
  EXPECT_EQ(ReadTexture(font_->m_pTexture[0], font_->m_mapChar.at(0xE9).rect), Expected("\xC3\xA9", true));

  // Load the generated files as the package's pre-rendered pages.
  std::map<uint32_t, chatTexInfo> generated = font_->m_mapChar;
  addFile("config/fontIndexlogin.txt", index);
  addFile("images/Fontslogin0.png", texttest::ReadFile(edgePng));
  addFile("config/fontIndexloginnoEdge.txt", texttest::ReadFile(plainIdx));
  addFile("images/FontsloginNoEdge0.png", texttest::ReadFile(plainPng));
  writeManifest();
  std::filesystem::remove_all(rw_ / "fonts");
  TLFontTex again;
  ASSERT_TRUE(again.createFontTexturelogin());
  EXPECT_FALSE(std::filesystem::exists(edgeIdx));  // loaded, not generated
  ASSERT_EQ(again.m_mapChar.size(), generated.size());
  for (const auto& g : generated) {
    const chatTexInfo& l = again.m_mapChar.at(g.first);
    EXPECT_EQ(l.rect.origin.x, g.second.rect.origin.x) << g.first;
    EXPECT_EQ(l.rect.origin.y, g.second.rect.origin.y) << g.first;
    EXPECT_EQ(l.rect.size.width, g.second.rect.size.width) << g.first;
  }
  EXPECT_EQ(ReadTexture(again.m_pTexture[0], again.m_mapChar.at(0xE9).rect), Expected("\xC3\xA9", true));
}

// The half-size space box belongs to on-demand glyphs only: the generator gives a space of the
// login list the rasteriser's own size, like every other character.
TEST_F(LoginTest, GeneratedSpaceHasTheRasterisersOwnSize) {
  addFile("config/pnxqllogin.ini", " ");
  writeManifest();
  ASSERT_TRUE(font_->createFontTexturelogin());
  engine::TextImage::Request req;
  req.text = " ";
  req.fontPath = KIVO_TEST_FONT;
  req.pixelSize = 22;
  engine::TextImage::Bitmap own;
  ASSERT_TRUE(engine::TextImage::render(req, own));
  ASSERT_GT(own.width, 0);
  ASSERT_NE(own.width, 11);  // else the case shows nothing
  ASSERT_EQ(font_->m_mapChar.count(' '), 1u);
  ASSERT_EQ(font_->m_mapCharNoEdge.count(' '), 1u);
  EXPECT_EQ(font_->m_mapChar.at(' ').rect.size.width, own.width + 2);
  EXPECT_EQ(font_->m_mapChar.at(' ').rect.size.height, own.height + 2);
  EXPECT_EQ(font_->m_mapCharNoEdge.at(' ').rect.size.width, own.width);
  EXPECT_EQ(font_->m_mapCharNoEdge.at(' ').rect.size.height, own.height);
}

TEST_F(LoginTest, MissingOrEmptyFilesFallBackOrFail) {
  // No list at all: neither loading nor generating has anything to do.
  EXPECT_FALSE(font_->loadpreFontImgHandle("config/pnxqllogin.ini", 0, 1, false, "config/fontIndexlogin.txt",
                                           "images/Fontslogin"));
  EXPECT_FALSE(font_->preLoadFontImgCheck("config/pnxqllogin.ini", "fonts/Lolita.ttf", 22, 0, 1, false, 512, 512,
                                          "login"));
  EXPECT_TRUE(font_->createFontTexturelogin());
  EXPECT_TRUE(font_->m_mapChar.empty());
  // An empty list and an empty index count as missing.
  package("", 0);
  EXPECT_TRUE(font_->createFontTexturelogin());
  EXPECT_TRUE(font_->m_mapChar.empty());
  EXPECT_FALSE(std::filesystem::exists(rw_ / "fonts" / "fontIndexlogin.txt"));
}

}  // namespace

namespace {

// After on-demand mode, login mode starts page 1 over without making it blank: a glyph placed
// there covers an earlier one and must replace every texel of its rectangle, its transparent
// rows included.
TEST_F(LoginTest, AGlyphPlacedOverAnEarlierOneReplacesItWhole) {
  package("ab", 100);
  ASSERT_TRUE(font_->createFontTexture());
  ASSERT_TRUE(font_->createFontTexturelogin());
  // A middle dot over "!", whose stroke runs through the dot's transparent rows.
  const std::string dot = "\xC2\xB7";
  chatTexInfo* d = font_->getChatTextInfo(dot.c_str());
  chatTexInfo* dNoEdge = font_->getNoEdgeChatTextInfo(dot.c_str());
  ASSERT_TRUE(d && dNoEdge);
  EXPECT_EQ(d->nPage, 1);
  EXPECT_EQ(int(d->rect.origin.x), 0);
  EXPECT_EQ(int(d->rect.origin.y), 0);
  EXPECT_EQ(ReadTexture(font_->m_pTexture[1], d->rect), Expected(dot, true));
  EXPECT_EQ(ReadTexture(font_->m_pTextureNoEdge[1], dNoEdge->rect), Expected(dot, false));
}

}  // namespace

namespace {

// On a blank page only a glyph's rows that are not transparent are written and uploaded: what
// the page holds at each rectangle is still the whole glyph, for Latin letters with accents
// above and below, outlined and plain.
TEST_F(FontTexTest, GlyphsOnABlankPageAreWholeInThePage) {
  ASSERT_TRUE(font_->createFontTexture());
  int compared = 0;
  for (unsigned cp = 0xA1; cp < 0x180; ++cp) {
    const std::string ch = {char(0xC0 | (cp >> 6)), char(0x80 | (cp & 0x3F))};
    for (bool noEdge : {false, true}) {
      SCOPED_TRACE("U+" + std::to_string(cp) + (noEdge ? " plain" : " outlined"));
      chatTexInfo* info = noEdge ? font_->getNoEdgeChatTextInfo(ch.c_str()) : font_->getChatTextInfo(ch.c_str());
      if (!info) continue;  // not in the font
      ASSERT_EQ(info->nPage, 1);
      ASSERT_EQ(ReadTexture((noEdge ? font_->m_pTextureNoEdge : font_->m_pTexture)[1], info->rect),
                Expected(ch, !noEdge));
      ++compared;
    }
  }
  EXPECT_GT(compared, 300);
}

}  // namespace
