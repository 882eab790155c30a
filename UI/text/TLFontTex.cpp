#include "UI/text/TLFontTex.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "UI/text/FontData.h"
#include "UI/text/GlyphRasteriser.h"
#include "UI/text/TextResources.h"
#include "assets/AssetsManager.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/gl/Image.h"
#include "engine/gl/SpriteBatchNode.h"
#include "engine/gl/TextImage.h"
#include "engine/gl/Texture2D.h"

float TLFontTex::ms_fFontOriginSize = 22.0f;
std::string TLFontTex::ms_strFontName = "fonts/Lolita.ttf";
int TLFontTex::ms_nParseHandle = 0;

TLFontTex* g_pTLFontTex = nullptr;

struct TLFontTex::Set {
  engine::Texture2D** tex;
  int32_t& rowHeight;
  int32_t& page;
  int32_t& posX;
  int32_t& posY;
  std::map<uint32_t, chatTexInfo>& map;
  std::vector<createFontInfo>& created;
};

namespace {

// The logical font names already reported as missing (each is reported once).
std::set<std::string>& MissingFonts() {
  static std::set<std::string>* s = new std::set<std::string>();
  return *s;
}

// Font names resolved once per set-up (a set-up call starts afresh, so a font updated in
// between is picked up there): the lookup costs more than rendering a glyph.
std::map<std::string, std::string>& ResolvedFonts() {
  static std::map<std::string, std::string>* m = new std::map<std::string, std::string>();
  return *m;
}
const std::string& ResolvedFont(const std::string& font) {
  auto it = ResolvedFonts().find(font);
  if (it == ResolvedFonts().end())
    it = ResolvedFonts().emplace(font, engine::FileUtils::getInstance()->fullPathForFilename(textres::FontPath(font))).first;
  return it->second;
}

// Renders one character: white on transparent, coverage in the red byte. An on-demand space
// gets a fixed half-size box; the generator takes the rasteriser's own size for every
// character, a space included.
bool Rasterise(const std::string& bytes, const std::string& font, int size, engine::TextImage::Bitmap& out,
               bool edge, bool spaceBox) {
  if (size <= 0 || size > engine::TextImage::kMaxPixelSize) return false;
  const std::string& path = ResolvedFont(font);
  const int box = spaceBox && bytes == " " ? int(float(size) * 0.5f) : 0;
  if (fonttext::RasteriseChar(bytes, path, size, box, out, edge) && out.width > 0 && out.height > 0) return true;
  if (engine::TextImage::lineHeight(path, size) == 0 && MissingFonts().insert(font).second)
    engine::log("TLFontTex: no font for \"%s\"; its characters are not drawn", font.c_str());
  return false;
}

// The same rendered but not yet written out (fonttext::PrepareChar): the caller places it first.
bool Prepare(const std::string& bytes, const std::string& font, int size, bool edge, bool spaceBox, int& w, int& h) {
  if (size <= 0 || size > engine::TextImage::kMaxPixelSize) return false;
  const std::string& path = ResolvedFont(font);
  const int box = spaceBox && bytes == " " ? int(float(size) * 0.5f) : 0;
  if (fonttext::PrepareChar(bytes, path, size, box, edge, w, h) && w > 0 && h > 0) return true;
  if (engine::TextImage::lineHeight(path, size) == 0 && MissingFonts().insert(font).second)
    engine::log("TLFontTex: no font for \"%s\"; its characters are not drawn", font.c_str());
  return false;
}

// The first character of a zero-terminated string: its code point (-1 invalid) and bytes.
int FirstChar(const char* utf8, std::string* bytes) {
  if (!utf8 || !*utf8) return -1;
  const size_t n = strnlen(utf8, 6);  // one character at most: never the whole rest of a long text
  size_t i = 0;
  const int cp = fonttext::DecodeUTF8(utf8, n, &i);
  if (bytes) bytes->assign(utf8, i);
  return cp;
}

// The part of a page a new glyph is fetched for before it is rendered.
constexpr int kPrefetchRows = 32;
constexpr int kPrefetchColumns = 24;

const std::vector<unsigned char>& ZeroPage() {
  static const std::vector<unsigned char>* z =
      new std::vector<unsigned char>(size_t(TLFontTex::kPageSize) * TLFontTex::kPageSize * 4, 0);
  return *z;
}

}  // namespace

TLFontTex* TLFontTex::sharedTLFontTex() {
  if (!g_pTLFontTex) g_pTLFontTex = new TLFontTex();
  return g_pTLFontTex;
}

TLFontTex::TLFontTex() = default;

TLFontTex::~TLFontTex() {
  for (int i = 0; i < kPageCount; ++i) {
    if (m_pTexture[i]) m_pTexture[i]->release();
    if (m_pTextureNoEdge[i]) m_pTextureNoEdge[i]->release();
  }
}

TLFontTex::Set TLFontTex::set(bool noEdge) {
  if (noEdge)
    return Set{m_pTextureNoEdge, m_nRowHeightNoEdge, m_nPageNoEdge, m_nPosXNoEdge, m_nPosYNoEdge,
               m_mapCharNoEdge, m_vecCreatedNoEdge};
  return Set{m_pTexture, m_nRowHeight, m_nPage, m_nPosX, m_nPosY, m_mapChar, m_vecCreated};
}

static engine::SpriteBatchNode* BatchOn(engine::Texture2D* const* tex, int page) {
  engine::Texture2D* t = page >= 0 && page < TLFontTex::kPageCount ? tex[page] : nullptr;
  return engine::SpriteBatchNode::createWithTexture(t);
}

engine::SpriteBatchNode* TLFontTex::newBatchNode(int page) { return BatchOn(m_pTexture, page); }
engine::SpriteBatchNode* TLFontTex::newBatchNode4NoEdge(int page) { return BatchOn(m_pTextureNoEdge, page); }

// New glyphs reach GL when their page is next drawn: the glyphs made for one frame's labels go
// up in a call or two per page instead of one each.
void TLFontTex::createMissingTextures() {
  for (int i = 0; i < kPageCount; ++i) {
    if (!m_pTexture[i]) m_pTexture[i] = new engine::Texture2D();
    if (!m_pTextureNoEdge[i]) m_pTextureNoEdge[i] = new engine::Texture2D();
    m_pTexture[i]->setDeferredSubImageUploads(true);
    m_pTextureNoEdge[i]->setDeferredSubImageUploads(true);
  }
}

void TLFontTex::resetCursors(bool noEdge, int page) {
  Set s = set(noEdge);
  s.rowHeight = s.posX = s.posY = 0;
  s.page = page;
  m_nBlankFromCursor[noEdge ? 1 : 0] = -1;  // whatever the page holds, until it is made blank
}

bool TLFontTex::initPage(bool noEdge, int page, const unsigned char* rgba, int w, int h) {
  Set s = set(noEdge);
  if (page < 0 || page >= kPageCount || !s.tex[page]) return false;
  return s.tex[page]->initWithData(rgba, w, h);
}

bool TLFontTex::createFontTexture() {
  m_setFailed[0].clear();
  m_setFailed[1].clear();
  ResolvedFonts().clear();
  createMissingTextures();
  for (bool noEdge : {false, true}) {
    resetCursors(noEdge, 1);
    set(noEdge).map.clear();
    if (initPage(noEdge, 1, ZeroPage().data(), kPageSize, kPageSize)) m_nBlankFromCursor[noEdge ? 1 : 0] = 1;
  }
  char c[2] = {0, 0};
  for (int ch = 33; ch <= 126; ++ch) {
    c[0] = char(ch);
    createOneChar(c);
    createOneCharNoEdge(c);
  }
  return true;
}

bool TLFontTex::createFontTexturelogin() {
  m_setFailed[0].clear();
  m_setFailed[1].clear();
  ResolvedFonts().clear();
  createMissingTextures();
  m_mapChar.clear();
  m_mapCharNoEdge.clear();
  const char* list = "config/pnxqllogin.ini";
  if (!loadpreFontImgHandle(list, 0, 1, false, "config/fontIndexlogin.txt", "images/Fontslogin"))
    preLoadFontImgCheck(list, "fonts/Lolita.ttf", 22, 0, 1, false, 512, 512, "login");
  if (!loadpreFontImgHandle(list, 0, 1, true, "config/fontIndexloginnoEdge.txt", "images/FontsloginNoEdge"))
    preLoadFontImgCheck(list, "fonts/Lolita.ttf", 22, 0, 1, true, 512, 512, "login");
  resetCursors(false, 1);
  resetCursors(true, 1);
  return true;
}

chatTexInfo* TLFontTex::getChatTextInfo(const char* utf8) { return lookup(utf8, false); }
chatTexInfo* TLFontTex::getNoEdgeChatTextInfo(const char* utf8) { return lookup(utf8, true); }

chatTexInfo* TLFontTex::lookup(const char* utf8, bool noEdge) {
  const int cp = FirstChar(utf8, nullptr);
  if (cp < 0) return nullptr;
  Set s = set(noEdge);
  auto it = s.map.find(uint32_t(cp));
  if (it != s.map.end()) return &it->second;
  if (s.page < 0 || s.page >= kPageCount || !s.tex[s.page] || !s.tex[s.page]->hasPixels()) return nullptr;
  if (m_strFailedFont != ms_strFontName || m_fFailedSize != ms_fFontOriginSize) {
    m_setFailed[0].clear();
    m_setFailed[1].clear();
    m_strFailedFont = ms_strFontName;
    m_fFailedSize = ms_fFontOriginSize;
  }
  std::set<uint32_t>& failed = m_setFailed[noEdge ? 1 : 0];
  if (failed.count(uint32_t(cp))) return nullptr;
  chatTexInfo* info = createOne(utf8, noEdge);
  if (!info) failed.insert(uint32_t(cp));
  return info;
}

chatTexInfo* TLFontTex::createOneChar(const char* utf8) { return createOne(utf8, false); }
chatTexInfo* TLFontTex::createOneCharNoEdge(const char* utf8) { return createOne(utf8, true); }

bool TLFontTex::FontImageAddEdge(std::vector<unsigned char>& rgba, int& width, int& height) {
  if (width <= 0 || height <= 0 || rgba.size() < size_t(width) * height * 4) return false;
  std::vector<unsigned char> out;
  if (!fonttext::AddEdge(rgba.data(), width, height, out)) return false;
  rgba.swap(out);
  width += 2;
  height += 2;
  return true;
}

bool TLFontTex::FontImageAddEdge(engine::Image* image) {
  if (!image || image->isEmpty()) return false;
  std::vector<unsigned char> out;
  if (!fonttext::AddEdge(image->getData(), image->getWidth(), image->getHeight(), out)) return false;
  return image->initWithRawData(out.data(), image->getWidth() + 2, image->getHeight() + 2);
}

void TLFontTex::noteUnplaced(bool noEdge, uint32_t code) {
  if (m_setUnplaced.empty())
    engine::log("TLFontTex: the font pages are full; characters not yet drawn cannot be added");
  m_setUnplaced.insert((uint64_t(noEdge) << 32) | code);
}

chatTexInfo* TLFontTex::createOne(const char* utf8, bool noEdge) {
  std::string bytes;
  const int cp = FirstChar(utf8, &bytes);
  if (cp < 0) return nullptr;
  Set s = set(noEdge);
  // The page texels the glyph most likely goes to (on along the row, as high as the row so
  // far) are fetched while FreeType renders it.
  if (s.page >= 0 && s.page < kPageCount && s.tex[s.page]) {
    const int rows = std::min(s.rowHeight > 0 ? s.rowHeight : kPrefetchRows, kPageSize - s.posY);
    const int cols = std::min(kPrefetchColumns, kPageSize - s.posX);
    if (const unsigned char* p = s.tex[s.page]->subImageInPlace(s.posX, s.posY, cols, rows)) {
      const size_t rowBytes = size_t(kPageSize) * 4, span = size_t(cols) * 4;
      for (int r = 0; r < rows; ++r, p += rowBytes)
        for (size_t b = 0; b < span + 63; b += 64) __builtin_prefetch(p + std::min(b, span - 1), 1, 3);
    }
  }
  // The outline is drawn as the glyph is rasterised (the same pixels FontImageAddEdge gives).
  int w = 0, h = 0;
  if (!Prepare(bytes, ms_strFontName, int(ms_fFontOriginSize), !noEdge, true, w, h)) return nullptr;
  if (w > kPageSize || h > kPageSize) return nullptr;
  if (s.posX + w > kPageSize) {
    s.posX = 0;
    s.posY += s.rowHeight;
    s.rowHeight = 0;
  }
  // Checked on every glyph, not only after a new row, so nothing lands below the page.
  if (s.posY + h > kPageSize) {
    if (s.page + 1 >= kPageCount || !s.tex[s.page + 1]) {
      noteUnplaced(noEdge, uint32_t(cp));
      return nullptr;
    }
    s.posX = s.posY = 0;
    s.rowHeight = 0;
    ++s.page;
    m_nBlankFromCursor[noEdge ? 1 : 0] =
        initPage(noEdge, s.page, ZeroPage().data(), kPageSize, kPageSize) ? s.page : -1;
  }
  engine::Texture2D* tex = s.tex[s.page];
  if (!tex) return nullptr;
  if (unsigned char* dst = tex->subImageInPlace(s.posX, s.posY, w, h)) {
    // Written straight into the page's kept pixels, which is all an upload needs. On a page
    // still blank there, the glyph's transparent rows are already what they should be.
    int first = 0, end = h;
    if (m_nBlankFromCursor[noEdge ? 1 : 0] == s.page) fonttext::PreparedInkRows(first, end);
    if (end > first) {
      fonttext::WritePreparedRows(dst, size_t(tex->getPixelsWide()) * 4, first, end);
      tex->subImageWritten(s.posX, s.posY + first, w, end - first);
    }
  } else {
    // One bitmap for every such glyph: a new character costs no allocation for its pixels.
    static std::vector<unsigned char>* scratch = new std::vector<unsigned char>();
    scratch->resize(size_t(w) * h * 4);
    fonttext::WritePreparedChar(scratch->data(), size_t(w) * 4);
    if (!tex->updateSubImage(s.posX, s.posY, w, h, scratch->data())) return nullptr;
  }
  chatTexInfo& info = s.map[uint32_t(cp)];
  info.nPage = s.page;
  info.rect = engine::Rect(float(s.posX), float(s.posY), float(w), float(h));
  s.posX += w;
  if (s.rowHeight < h) s.rowHeight = h;
  return &info;
}

bool TLFontTex::loadpreFontImgHandle(const char* listFile, int firstPage, int pageCount, bool noEdge,
                                     const char* indexFile, const char* imagePrefix) {
  if (!listFile || !indexFile || !imagePrefix) return false;
  std::vector<fonttext::ListChar> order;
  std::vector<fonttext::IndexRect> rects;
  {
    AssetData list(listFile, "rb");
    AssetData index(indexFile, "rb");
    if (!list.getBuffer() || list.getSize() == 0 || !index.getBuffer() || index.getSize() == 0) return false;
    order = fonttext::LoginGlyphOrder(
        fonttext::ParseCharList(reinterpret_cast<const char*>(list.getBuffer()), list.getSize()));
    rects = fonttext::ParseFontIndex(reinterpret_cast<const char*>(index.getBuffer()), index.getSize());
  }
  Set s = set(noEdge);
  size_t gi = 0, ri = 0;
  for (int p = firstPage; p < firstPage + pageCount; ++p) {
    if (p < 0 || p >= kPageCount) break;
    const std::string name = std::string(imagePrefix) + std::to_string(p) + ".png";
    const std::string path = engine::FileUtils::getInstance()->fullPathForFilename(textres::TexturePath(name));
    engine::Image image;
    if (!image.initWithImageFile(path)) break;
    initPage(noEdge, p, image.getData(), image.getWidth(), image.getHeight());
    resetCursors(noEdge, p);
    long long penX = 0, penY = 0;
    bool full = false;
    while (gi < order.size() && ri < rects.size()) {
      const fonttext::IndexRect& r = rects[ri];
      if (penX + r.width > kPageSize) {
        penX = 0;
        penY += r.height;
      }
      if (penY + r.height > kPageSize) {
        s.page = p + 1;
        full = true;
        break;
      }
      chatTexInfo& info = s.map[order[gi].code];
      info.nPage = p;
      info.rect = engine::Rect(float(r.x), float(r.y), float(r.width), float(r.height));
      penX += r.width;
      ++gi;
      ++ri;
    }
    if (!full) break;
  }
  return true;
}

bool TLFontTex::CreateFont2OutData(uint32_t code, const std::string& bytes, const std::string& font, int size) {
  return createFont2Out(code, bytes, font, size, false) == kOutPlaced;
}
bool TLFontTex::CreateFont2OutDataNoEdge(uint32_t code, const std::string& bytes, const std::string& font,
                                         int size) {
  return createFont2Out(code, bytes, font, size, true) == kOutPlaced;
}

// Places one glyph in the generator's page buffer at the set's cursor. The rectangle recorded
// is where the pixels went; a glyph that would cross the right edge starts the next row
// first, and one that would cross the bottom is refused (the caller completes the page).
int TLFontTex::createFont2Out(uint32_t code, const std::string& bytes, const std::string& font, int size,
                              bool noEdge) {
  engine::TextImage::Bitmap bmp;
  if (!Rasterise(bytes, font, size, bmp, !noEdge, false)) return kOutNothing;
  const int w = bmp.width, h = bmp.height;
  Set s = set(noEdge);
  if (w > m_nOutWidth || h > m_nOutHeight) return kOutNothing;
  if (s.posX + w > m_nOutWidth) {
    s.posX = 0;
    s.posY += s.rowHeight;
    s.rowHeight = 0;
  }
  if (s.posY + h > m_nOutHeight) return kOutNoRoom;
  if (m_vecOutData.empty()) m_vecOutData.assign(size_t(m_nOutWidth) * m_nOutHeight * 4, 0);
  for (int r = 0; r < h; ++r)
    std::memcpy(&m_vecOutData[(size_t(s.posY + r) * m_nOutWidth + s.posX) * 4], &bmp.rgba[size_t(r) * w * 4],
                size_t(w) * 4);
  m_bOutDirty = true;
  chatTexInfo& info = s.map[code];
  info.nPage = s.page;
  info.rect = engine::Rect(float(s.posX), float(s.posY), float(w), float(h));
  s.created.push_back(createFontInfo{code, info});
  s.posX += w;
  if (s.rowHeight < h) s.rowHeight = h;
  if (s.posX + w >= m_nOutWidth) {
    s.posX = 0;
    s.posY += s.rowHeight;
    s.rowHeight = 0;
  }
  return kOutPlaced;
}

bool TLFontTex::savePage(bool noEdge, const std::string& name, int page) {
  const std::string dir = engine::FileUtils::getInstance()->getWritablePath() + "fonts/";
  ::mkdir(dir.c_str(), 0755);
  const std::string file = dir + "Fonts" + name + (noEdge ? "NoEdge" : "") + std::to_string(page) + ".png";
  const bool saved = engine::Image::writePNG(file, m_vecOutData.data(), m_nOutWidth, m_nOutHeight);
  initPage(noEdge, page, m_vecOutData.data(), m_nOutWidth, m_nOutHeight);
  std::vector<unsigned char>().swap(m_vecOutData);
  m_bOutDirty = false;
  return saved;
}

bool TLFontTex::preLoadFontImgCheck(const char* listFile, const char* fontFile, int size, int firstPage,
                                    int pageCount, bool noEdge, int pageWidth, int pageHeight,
                                    const char* name) {
  if (!listFile || !fontFile || !name) return false;
  if (!engine::Image::isValidSize(pageWidth, pageHeight)) return false;
  std::vector<fonttext::ListChar> order;
  {
    AssetData list(listFile, "rb");
    if (!list.getBuffer() || list.getSize() == 0) return false;
    order = fonttext::LoginGlyphOrder(
        fonttext::ParseCharList(reinterpret_cast<const char*>(list.getBuffer()), list.getSize()));
  }
  Set s = set(noEdge);
  m_nOutWidth = pageWidth;
  m_nOutHeight = pageHeight;
  std::vector<unsigned char>().swap(m_vecOutData);
  m_bOutDirty = false;
  size_t gi = 0;
  for (int p = firstPage; p < firstPage + pageCount && gi < order.size(); ++p) {
    if (p < 0 || p >= kPageCount) break;
    resetCursors(noEdge, p);
    bool complete = false;
    while (gi < order.size() && !complete) {
      const fonttext::ListChar& g = order[gi];
      const int placed = createFont2Out(g.code, g.bytes, fontFile, size, noEdge);
      if (placed == kOutNoRoom && m_bOutDirty) {
        complete = true;  // the glyph starts the next page
        break;
      }
      ++gi;  // placed, or renders as nothing, or larger than a whole page
      if (placed == kOutPlaced && s.posY + int(s.created.back().info.rect.size.height) > m_nOutHeight)
        complete = true;
    }
    if (complete) savePage(noEdge, name, p);
    resetCursors(noEdge, p);
  }
  if (m_bOutDirty) savePage(noEdge, name, s.page);
  // The index: one "x;y;w;h;" group per glyph written, in order.
  std::string index;
  char buf[64];
  for (const createFontInfo& c : s.created) {
    std::snprintf(buf, sizeof buf, "%d;%d;%d;%d", int(c.info.rect.origin.x), int(c.info.rect.origin.y),
                  int(c.info.rect.size.width), int(c.info.rect.size.height));
    index += buf;
    index += ";";
  }
  const std::string dir = engine::FileUtils::getInstance()->getWritablePath() + "fonts/";
  ::mkdir(dir.c_str(), 0755);
  const std::string file = dir + "fontIndex" + name + (noEdge ? "noEdge.txt" : ".txt");
  if (FILE* f = std::fopen(file.c_str(), "w")) {
    std::fwrite(index.data(), 1, index.size(), f);
    std::fclose(f);
  }
  s.created.clear();
  return true;
}
