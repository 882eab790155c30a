#pragma once
// The glyph atlas: every character of the game's own labels is rendered once, outlined
// (edge set) and plain (no-edge set), into one of three 1024 x 1024 page textures per set.
// Page 0 holds the login screen's pre-rendered characters; pages 1 and 2 fill on demand.
// Main thread only (it uploads into GL textures).
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/Geometry.h"

namespace engine {
class Image;
class SpriteBatchNode;
class Texture2D;
}  // namespace engine

// Where a glyph lies: its page within the set and its rectangle in texels, from the
// top-left of the page image.
struct chatTexInfo {
  int32_t nPage = 0;
  engine::Rect rect;
};

// A glyph written by the generator, for the index file.
struct createFontInfo {
  uint32_t nChar = 0;
  chatTexInfo info;
};

class TLFontTex {
 public:
  static constexpr int kPageSize = 1024;
  static constexpr int kPageCount = 3;

  static TLFontTex* sharedTLFontTex();

  TLFontTex();
  ~TLFontTex();
  TLFontTex(const TLFontTex&) = delete;
  TLFontTex& operator=(const TLFontTex&) = delete;

  // Autoreleased batch nodes drawing with a page of the edge / no-edge set (no texture for a
  // page index out of range or before set-up).
  engine::SpriteBatchNode* newBatchNode(int page);
  engine::SpriteBatchNode* newBatchNode4NoEdge(int page);

  bool createFontTexture();
  bool createFontTexturelogin();
  bool isUseLoginFontTexture() { return false; }

  // The glyph of the first character of utf8 (rendered now when new and possible), or null.
  chatTexInfo* getChatTextInfo(const char* utf8);
  chatTexInfo* getNoEdgeChatTextInfo(const char* utf8);
  float getFontScale(float size) { return size / ms_fFontOriginSize; }

  static void setFontOriginSize(float size) { ms_fFontOriginSize = size; }
  static void setFontName(const char* name) { ms_strFontName = name ? name : ""; }
  // Takes a handler reference; the one it replaces is kept (labels may still be using it).
  static void setParseRichTextHandler(int handler) { ms_nParseHandle = handler; }

  chatTexInfo* createOneChar(const char* utf8);
  chatTexInfo* createOneCharNoEdge(const char* utf8);

  // Replaces a rasterised glyph (RGBA, coverage in the red byte) by its outlined image,
  // 2 texels wider and higher. False for an empty image.
  static bool FontImageAddEdge(std::vector<unsigned char>& rgba, int& width, int& height);
  static bool FontImageAddEdge(engine::Image* image);

  // Generator: renders one character with the font and size into the set's page buffer at
  // the pen and records it. False when the character renders as nothing.
  bool CreateFont2OutData(uint32_t code, const std::string& bytes, const std::string& font, int size);
  bool CreateFont2OutDataNoEdge(uint32_t code, const std::string& bytes, const std::string& font, int size);

  bool loadpreFontImgHandle(const char* listFile, int firstPage, int pageCount, bool noEdge,
                            const char* indexFile, const char* imagePrefix);
  bool preLoadFontImgCheck(const char* listFile, const char* fontFile, int size, int firstPage,
                           int pageCount, bool noEdge, int pageWidth, int pageHeight, const char* name);
  void saveFontTexture() {}

  // Distinct glyphs that could not be placed because their set's pages were full.
  int getUnplacedGlyphCount() const { return int(m_setUnplaced.size()); }

  static float ms_fFontOriginSize;
  static std::string ms_strFontName;
  static int ms_nParseHandle;

  // Edge set.
  engine::Texture2D* m_pTexture[kPageCount] = {nullptr, nullptr, nullptr};
  int32_t m_nRowHeight = 0;
  int32_t m_nPage = 0;
  int32_t m_nPosX = 0;
  int32_t m_nPosY = 0;
  std::map<uint32_t, chatTexInfo> m_mapChar;
  std::vector<createFontInfo> m_vecCreated;
  // No-edge set.
  engine::Texture2D* m_pTextureNoEdge[kPageCount] = {nullptr, nullptr, nullptr};
  int32_t m_nRowHeightNoEdge = 0;
  int32_t m_nPageNoEdge = 0;
  int32_t m_nPosXNoEdge = 0;
  int32_t m_nPosYNoEdge = 0;
  std::map<uint32_t, chatTexInfo> m_mapCharNoEdge;
  std::vector<createFontInfo> m_vecCreatedNoEdge;

 private:
  struct Set;  // references to one set's fields
  Set set(bool noEdge);
  chatTexInfo* lookup(const char* utf8, bool noEdge);
  chatTexInfo* createOne(const char* utf8, bool noEdge);
  enum { kOutPlaced, kOutNothing, kOutNoRoom };
  int createFont2Out(uint32_t code, const std::string& bytes, const std::string& font, int size, bool noEdge);
  void createMissingTextures();
  void resetCursors(bool noEdge, int page);
  bool initPage(bool noEdge, int page, const unsigned char* rgba, int w, int h);
  bool savePage(bool noEdge, const std::string& name, int page);
  void noteUnplaced(bool noEdge, uint32_t code);

  // The generator's page buffer (shared by both sets: they are generated one after the other).
  std::vector<unsigned char> m_vecOutData;
  int m_nOutWidth = 0, m_nOutHeight = 0;
  bool m_bOutDirty = false;
  std::set<uint64_t> m_setUnplaced;
  // Per set, the page that is still transparent from the cursor on (made blank when the set
  // started it, and only added to since), or -1: a glyph placed there needs only its rows
  // that are not transparent written.
  int m_nBlankFromCursor[2] = {-1, -1};
  // Characters that could not be drawn (nothing rendered, or no room), per set, under the
  // font name and size they were tried with: they are not rasterised again until one of those
  // changes or a set-up starts afresh.
  std::set<uint32_t> m_setFailed[2];
  std::string m_strFailedFont;
  float m_fFailedSize = 0;
};

extern TLFontTex* g_pTLFontTex;
