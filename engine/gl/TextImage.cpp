/*
 * Turns a UTF-8 string into an RGBA picture with FreeType. Rendering decodes the text, loads each
 * distinct character once, breaks the glyph list into lines, measures them, and then draws every
 * line at its aligned place. The loaded faces and the fallback path are shared by all callers
 * under one mutex, which is held for a whole render because a face has a single current size and a
 * single glyph slot.
 */
#include "engine/gl/TextImage.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <map>
#include <mutex>

#include "engine/FileUtils.h"
#include "engine/Log.h"

namespace engine {

// The index must be below the string's size on entry. The lead byte gives the length and the top
// bits, and each continuation byte adds six more: E2 82 AC starts as 2, becomes 0x82 and ends as
// 0x20AC, with the index moved by 3. On a bad sequence only one byte is skipped, so a valid
// character that starts right after it is still found.
int decodeUTF8(const std::string& s, size_t* i) {
  const size_t n = s.size();
  unsigned char c = static_cast<unsigned char>(s[*i]);
  int len;
  int cp;
  if (c < 0x80) {
    ++*i;
    return c;
  } else if ((c & 0xE0) == 0xC0) {
    len = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4;
    cp = c & 0x07;
  } else {
    ++*i;
    return -1;
  }
  if (*i + len > n) {
    ++*i;
    return -1;
  }
  for (int k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[*i + k]);
    if ((cc & 0xC0) != 0x80) {
      ++*i;
      return -1;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  *i += len;
  return cp;
}

namespace {

struct FontState {
  std::mutex mutex;
  FT_Library library = nullptr;
  std::map<std::string, FT_Face> faces;  // by full path; nullptr remembers a failure
  std::string fallback = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
};

FontState& fonts() {
  static FontState* s = new FontState();  // never destroyed: faces outlive static teardown
  return *s;
}

// The caller holds the lock. A path that failed stays in the map as nullptr, so the file isn't
// opened again for every string, and a font file that appears later under that path isn't picked
// up.
FT_Face loadFace(FontState& st, const std::string& path) {
  if (path.empty()) return nullptr;
  const std::string full = FileUtils::getInstance()->fullPathForFilename(path);
  auto it = st.faces.find(full);
  if (it != st.faces.end()) return it->second;
  FT_Face face = nullptr;
  if (!st.library && FT_Init_FreeType(&st.library) != 0) st.library = nullptr;
  if (st.library && FT_New_Face(st.library, full.c_str(), 0, &face) != 0) face = nullptr;
  st.faces[full] = face;
  return face;
}

// The requested face, else the fallback (lock held).
FT_Face faceFor(FontState& st, const std::string& path) {
  FT_Face face = loadFace(st, path);
  if (!face && !st.fallback.empty() && path != st.fallback) {
    face = loadFace(st, st.fallback);
    if (face) {
      static std::map<std::string, bool>* warned = new std::map<std::string, bool>();
      // operator[] inserts false for a path not seen before, so the message is logged once per
      // path rather than at every render.
      if (!(*warned)[path]) {
        (*warned)[path] = true;
        log("TextImage: font \"%s\" not found, using \"%s\"", path.c_str(), st.fallback.c_str());
      }
    }
  }
  return face;
}

// One distinct character at the current size. A blank such as a space has w and h of zero but
// still moves the pen by its advance.
struct Glyph {
  int codepoint;
  int advance;   // pixels
  int left, top; // bitmap placement relative to the pen and baseline
  int w, h;
  bool kept;     // coverage below is the glyph's bitmap; else it is rendered again when drawn
  std::vector<unsigned char> coverage;
};

// Coverage kept per string; glyphs beyond it are rendered again as they are drawn, so a long
// text at a large size never holds more than this.
constexpr size_t kMaxKeptCoverage = 16u << 20;

// Loads and renders cp into the face's slot; false when the font has nothing drawable.
bool renderGlyph(FT_Face face, int cp) {
  // This overwrites the face's only glyph slot, so a bitmap pointer taken from an earlier load
  // must not be used afterwards.
  if (FT_Load_Char(face, FT_ULong(cp), FT_LOAD_RENDER) != 0) return false;
  const FT_Bitmap& b = face->glyph->bitmap;
  return b.pixel_mode == FT_PIXEL_MODE_GRAY && b.buffer && b.width > 0 && b.rows > 0 && b.pitch > 0;
}

struct Line {
  std::vector<const Glyph*> glyphs;
  int width = 0;
};

// The last glyph may reach beyond its advance: with left 1, width 10 and advance 9 the pen stops
// at 9 but the ink ends at 11, so the line is 11 wide. Where the advance is larger, as after a
// space, the pen decides.
int lineWidth(const std::vector<const Glyph*>& g) {
  int pen = 0, right = 0;
  for (const Glyph* x : g) {
    right = std::max(right, pen + x->left + x->w);
    pen += x->advance;
  }
  return std::max(pen, right);
}

}  // namespace

void TextImage::setFallbackFont(const std::string& path) {
  FontState& st = fonts();
  std::lock_guard<std::mutex> lock(st.mutex);
  st.fallback = path;
}

int TextImage::lineHeight(const std::string& fontPath, int pixelSize) {
  if (pixelSize <= 0 || pixelSize > kMaxPixelSize) return 0;
  FontState& st = fonts();
  std::lock_guard<std::mutex> lock(st.mutex);
  FT_Face face = faceFor(st, fontPath);
  if (!face || FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSize)) != 0) return 0;
  // FreeType gives metrics in 64ths of a pixel, and adding 63 before the shift rounds up: 1190 /
  // 64 is 18.6 and gives 19.
  return int((face->size->metrics.height + 63) >> 6);
}

bool TextImage::render(const Request& req, Bitmap& out) {
  // Cleared before the first check, so every early return leaves an empty bitmap.
  out = Bitmap();
  if (req.text.empty() || req.text.size() > kMaxTextBytes) return false;
  if (req.pixelSize <= 0 || req.pixelSize > kMaxPixelSize) return false;
  if (req.boxWidth < 0 || req.boxHeight < 0 || req.boxWidth > kMaxSide || req.boxHeight > kMaxSide) return false;

  FontState& st = fonts();
  std::lock_guard<std::mutex> lock(st.mutex);
  FT_Face face = faceFor(st, req.fontPath);
  if (!face) {
    log("TextImage: no font for \"%s\"", req.fontPath.c_str());
    return false;
  }
  // Set on each render, because the same face object serves all sizes of its font.
  if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(req.pixelSize)) != 0) return false;
  const int ascender = int((face->size->metrics.ascender + 63) >> 6);
  const int lineH = std::max(1, int((face->size->metrics.height + 63) >> 6));

  // Render every distinct character once; the text is a list of pointers into that set.
  std::map<int, Glyph> unique;
  std::vector<const Glyph*> glyphs;
  // A character takes at least one byte, so the byte count is an upper bound for the glyph list.
  glyphs.reserve(req.text.size());
  size_t kept = 0;
  for (size_t i = 0; i < req.text.size();) {
    int cp = decodeUTF8(req.text, &i);
    // Dropping "\r" makes "\r\n" break the line once.
    if (cp < 0 || cp == '\r') continue;
    auto found = unique.find(cp);
    if (found == unique.end()) {
      Glyph g;
      g.codepoint = cp;
      g.advance = g.left = g.top = g.w = g.h = 0;
      g.kept = false;
      // "\n" is stored with zero metrics and serves only as a marker for the line breaking below.
      // A character that fails to load is stored the same way, so it takes no room and isn't tried
      // again in this call.
      if (cp != '\n' && FT_Load_Char(face, FT_ULong(cp), FT_LOAD_RENDER) == 0) {
        FT_GlyphSlot slot = face->glyph;
        g.advance = int((slot->advance.x + 32) >> 6);
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        const FT_Bitmap& b = slot->bitmap;
        if (b.pixel_mode == FT_PIXEL_MODE_GRAY && b.buffer && b.width > 0 && b.rows > 0 && b.pitch > 0) {
          g.w = int(b.width);
          g.h = int(b.rows);
          const size_t bytes = size_t(g.w) * g.h;
          // Past the budget only the metrics are kept. Layout needs no more than those, and the
          // drawing loop renders the glyph again.
          if (kept + bytes <= kMaxKeptCoverage) {
            kept += bytes;
            g.kept = true;
            g.coverage.resize(bytes);
            // Rows are copied one by one because the slot's pitch may be wider than the glyph,
            // while the kept coverage is packed to exactly w bytes per row.
            for (int r = 0; r < g.h; ++r)
              std::copy(b.buffer + r * b.pitch, b.buffer + r * b.pitch + g.w, g.coverage.begin() + size_t(r) * g.w);
          }
        }
      }
      found = unique.emplace(cp, std::move(g)).first;
    }
    // The pointer stays valid while more characters are inserted, because std::map never moves its
    // elements.
    glyphs.push_back(&found->second);
  }

  // Break into lines: at "\n", and when a box width is set, before the word (or character)
  // that would cross it.
  std::vector<Line> lines(1);
  int pen = 0, right = 0;  // of the current line, kept as glyphs are added
  auto add = [&](const Glyph* x) {
    right = std::max(right, pen + x->left + x->w);
    pen += x->advance;
  };
  for (const Glyph* gp : glyphs) {
    const Glyph& g = *gp;
    if (g.codepoint == '\n') {
      lines.emplace_back();
      pen = right = 0;
      continue;
    }
    Line& cur = lines.back();
    cur.glyphs.push_back(&g);
    add(&g);
    // The size test leaves a single character on its line even when it is wider than the box.
    // Without it the cut would be 0 and the loop would leave an empty line behind.
    if (req.boxWidth > 0 && cur.glyphs.size() > 1 && std::max(pen, right) > req.boxWidth) {
      size_t cut = cur.glyphs.size() - 1;  // the new character starts the next line
      // Finds the cut just after the last space before the new character. If "d" crosses the edge
      // in "ab cd", k stops at 3, "cd" moves to the next line and "ab " loses its trailing space.
      // With no space to be found, only the new character moves.
      for (size_t k = cur.glyphs.size() - 1; k > 0; --k) {
        if (cur.glyphs[k - 1]->codepoint == ' ') {
          cut = k;
          break;
        }
      }
      Line next;
      next.glyphs.assign(cur.glyphs.begin() + cut, cur.glyphs.end());
      cur.glyphs.resize(cut);
      while (!cur.glyphs.empty() && cur.glyphs.back()->codepoint == ' ') cur.glyphs.pop_back();
      pen = right = 0;
      // The carried glyphs are measured afresh from pen 0, as their old positions counted from the
      // start of the previous line. The push comes last because it may move the line that cur
      // refers to.
      for (const Glyph* x : next.glyphs) add(x);
      lines.push_back(std::move(next));
    }
  }
  int maxWidth = 0;
  for (Line& l : lines) {
    // Measured again rather than taken from the loop above, since wrapping has removed glyphs and
    // trailing spaces.
    l.width = lineWidth(l.glyphs);
    maxWidth = std::max(maxWidth, l.width);
  }
  const int blockHeight = int(lines.size()) * lineH;
  const int W = req.boxWidth > 0 ? req.boxWidth : std::min(maxWidth, int(kMaxSide));
  const int H = req.boxHeight > 0 ? req.boxHeight : std::min(blockHeight, int(kMaxSide));
  if (W <= 0 || H <= 0) return false;

  // The low four bits hold the horizontal choice and the next four the vertical one, so 0x33
  // centres both ways. Values other than 2 and 3 act as left and top.
  const int hAlign = req.align & 0x0F;
  const int vAlign = (req.align >> 4) & 0x0F;
  // May become negative when the lines are taller than the box: a block of 140 centred in 100
  // starts at -20, and the pixel loop cuts off both ends.
  int y0 = 0;
  if (vAlign == 2) y0 = H - blockHeight;
  else if (vAlign == 3) y0 = (H - blockHeight) / 2;

  out.width = W;
  out.height = H;
  out.rgba.assign(size_t(W) * H * 4, 0);
  for (size_t li = 0; li < lines.size(); ++li) {
    const Line& l = lines[li];
    int x = 0;
    if (hAlign == 2) x = W - l.width;
    else if (hAlign == 3) x = (W - l.width) / 2;
    const int baseline = y0 + int(li) * lineH + ascender;
    for (const Glyph* g : l.glyphs) {
      const int gx = x + g->left, gy = baseline - g->top;
      // The pen moves before the visibility test, so blanks and glyphs outside the picture still
      // take up their room.
      x += g->advance;
      if (g->w == 0 || gx >= W || gx + g->w <= 0 || gy >= H || gy + g->h <= 0) continue;
      const unsigned char* src = g->coverage.data();
      int pitch = g->w;
      if (!g->kept) {
        // The lock has been held since the size was set, so the same bitmap is expected. Its
        // dimensions are compared all the same, because the loop below reads g->w by g->h bytes
        // from it.
        if (!renderGlyph(face, g->codepoint) || int(face->glyph->bitmap.width) != g->w ||
            int(face->glyph->bitmap.rows) != g->h)
          continue;
        src = face->glyph->bitmap.buffer;
        pitch = face->glyph->bitmap.pitch;
      }
      for (int r = 0; r < g->h; ++r) {
        const int py = gy + r;
        if (py < 0 || py >= H) continue;
        for (int c = 0; c < g->w; ++c) {
          const int px = gx + c;
          if (px < 0 || px >= W) continue;
          unsigned char v = src[size_t(r) * pitch + c];
          unsigned char* p = &out.rgba[(size_t(py) * W + px) * 4];
          // Keeps the larger coverage where glyph boxes overlap, so the empty margin of one glyph
          // can't erase the edge of its neighbour. Equal values in all four bytes are white with
          // its alpha already multiplied in.
          if (v > p[0]) p[0] = p[1] = p[2] = p[3] = v;
        }
      }
    }
  }
  return true;
}

}  // namespace engine
