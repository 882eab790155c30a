#include "UI/text/GlyphRasteriser.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_RENDER_H
#include FT_MODULE_H

#include <algorithm>
#include <cstring>
#include <map>

#include "UI/text/FontData.h"
#include "engine/FileUtils.h"

namespace fonttext {

namespace {

struct Face {
  FT_Face face = nullptr;
  int size = 0;
};

struct Faces {
  FT_Library library = nullptr;
  std::map<std::string, Face> byPath;  // a null face remembers a file that would not open
};

Faces& faces() {
  static Faces* f = new Faces();  // never destroyed: faces outlive static teardown
  return *f;
}

FT_Face faceAt(const std::string& fontPath, int size) {
  Faces& fs = faces();
  auto it = fs.byPath.find(fontPath);
  if (it == fs.byPath.end()) {
    const std::string full = engine::FileUtils::getInstance()->fullPathForFilename(fontPath);
    Face f;
    if (!fs.library) {
      if (FT_Init_FreeType(&fs.library) != 0) {
        fs.library = nullptr;
      } else if (FT_Module smooth = FT_Get_Module(fs.library, "smooth")) {
        // Outlines rendered straight onto the plane go to the smooth (anti-aliased) renderer
        // first, which is the one FT_LOAD_RENDER picks for them.
        FT_Set_Renderer(fs.library, reinterpret_cast<FT_Renderer>(smooth), 0, nullptr);
      }
    }
    if (fs.library && FT_New_Face(fs.library, full.c_str(), 0, &f.face) != 0) f.face = nullptr;
    it = fs.byPath.emplace(fontPath, f).first;
  }
  Face& f = it->second;
  if (!f.face) return nullptr;
  if (f.size != size) {
    if (FT_Set_Pixel_Sizes(f.face, 0, FT_UInt(size)) != 0) return nullptr;
    f.size = size;
  }
  return f.face;
}

unsigned long g_nRasterised = 0;

// Reused between characters: rendering a glyph allocates nothing once it has warmed up.
// It also holds the character prepared last, until it is written out.
struct Scratch {
  std::vector<unsigned char> plane;  // coverage, with a border of zeros
  std::vector<unsigned char> row;    // one output row, in whole blocks
  engine::TextImage::Bitmap image;   // the engine rasteriser's image, when no face opened
  enum Kind { kNone, kBlank, kPlane, kImage } kind = kNone;
  int width = 0, height = 0;         // of the output
  int planeWidth = 0;
  bool edge = false;
  int inkTop = 0, inkEnd = 0;        // the output rows that can be other than transparent
};
Scratch& scratch() {
  static Scratch* s = new Scratch();
  return *s;
}

constexpr int kBlock = 16;

// N texels of a row: up, mid and down are the coverage rows above, at and below them
// (mid[-1] and mid[N] are read too); out gets RGBA.
template <int N>
void OutlinedBlock(const unsigned char* __restrict up, const unsigned char* __restrict mid,
                   const unsigned char* __restrict down, unsigned char* __restrict out) {
  unsigned char v[N], a[N];
  for (int i = 0; i < N; ++i) {
    v[i] = mid[i];
    const unsigned char m = std::max(std::max(up[i], down[i]), std::max(mid[i - 1], mid[i + 1]));
    a[i] = static_cast<unsigned char>(m | v[i]);
  }
  for (int i = 0; i < N; ++i) {
    out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = v[i];
    out[4 * i + 3] = a[i];
  }
}

template <int N>
void PlainBlock(const unsigned char* __restrict mid, unsigned char* __restrict out) {
  for (int i = 0; i < N; ++i) out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = out[4 * i + 3] = mid[i];
}

// One output row of width texels from the plane row mid, in whole blocks of N texels: the
// last block ends at the row's end and overlaps the one before it (writing the same values
// again), so exactly width texels are written. width >= N.
template <int N>
void WriteRow(const unsigned char* mid, int planeWidth, int width, bool edge, unsigned char* out) {
  for (int x = 0;; x += N) {
    if (x > width - N) x = width - N;
    if (edge)
      OutlinedBlock<N>(mid + x - planeWidth, mid + x, mid + x + planeWidth, out + 4 * x);
    else
      PlainBlock<N>(mid + x, out + 4 * x);
    if (x + N >= width) break;
  }
}

}  // namespace

unsigned long RasterisedCount() { return g_nRasterised; }

bool PrepareChar(const std::string& bytes, const std::string& fontPath, int pixelSize, int boxSize, bool edge,
                 int& width, int& height) {
  Scratch& sc = scratch();
  sc.kind = Scratch::kNone;
  sc.width = sc.height = 0;
  sc.inkTop = sc.inkEnd = 0;
  sc.edge = edge;
  width = height = 0;
  if (bytes.empty() || pixelSize <= 0 || pixelSize > engine::TextImage::kMaxPixelSize) return false;
  ++g_nRasterised;
  FT_Face face = faceAt(fontPath, pixelSize);
  if (!face) {
    engine::TextImage::Request req;
    req.text = bytes;
    req.fontPath = fontPath;
    req.pixelSize = pixelSize;
    req.align = 17;
    req.boxWidth = req.boxHeight = boxSize;
    engine::TextImage::Bitmap& img = sc.image;
    if (!engine::TextImage::render(req, img)) return false;
    if (edge) {
      std::vector<unsigned char> outlined;
      if (!AddEdge(img.rgba.data(), img.width, img.height, outlined)) return false;
      img.rgba.swap(outlined);
      img.width += 2;
      img.height += 2;
    }
    sc.kind = Scratch::kImage;
    width = sc.width = img.width;
    height = sc.height = img.height;
    sc.inkEnd = img.height;
    return true;
  }
  size_t i = 0;
  const int cp = DecodeUTF8(bytes.data(), bytes.size(), &i);
  // Like a string of that one character: a line break or a carriage return draws nothing.
  if (cp < 0 || cp == '\n' || cp == '\r') return false;
  const int ascender = int((face->size->metrics.ascender + 63) >> 6);
  const int lineH = std::max(1, int((face->size->metrics.height + 63) >> 6));
  // Loaded without rendering: FreeType then only places the bitmap (its size and bearings),
  // and a glyph that lies wholly inside the image is rendered by FreeType's own smooth
  // rasteriser straight onto the plane below, the same coverage FT_LOAD_RENDER would give
  // in a buffer of its own, without that buffer or the copy out of it.
  FT_GlyphSlot slot = FT_Load_Char(face, FT_ULong(cp), FT_LOAD_DEFAULT) == 0 ? face->glyph : nullptr;
  bool onPlane = false;  // to be rendered onto the plane
  if (slot && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    const FT_Bitmap& b = slot->bitmap;
    const int gw = int(b.width), gh = int(b.rows), gy = ascender - slot->bitmap_top;
    const int advance = int((slot->advance.x + 32) >> 6);
    const int W = boxSize > 0 ? boxSize : std::min(std::max(advance, slot->bitmap_left + gw), int(engine::TextImage::kMaxSide));
    const int H = boxSize > 0 ? boxSize : std::min(lineH, int(engine::TextImage::kMaxSide));
    onPlane = b.pixel_mode == FT_PIXEL_MODE_GRAY && gw > 0 && gh > 0 && b.pitch > 0 && slot->bitmap_left >= 0 &&
              gy >= 0 && slot->bitmap_left + gw <= W && gy + gh <= H && !(slot->outline.flags & FT_OUTLINE_OVERLAP);
    if (!onPlane && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) slot = nullptr;  // as FT_LOAD_RENDER fails
  }
  int advance = 0, left = 0, top = 0, w = 0, h = 0;
  const unsigned char* src = nullptr;
  int pitch = 0;
  if (slot) {
    advance = int((slot->advance.x + 32) >> 6);
    left = slot->bitmap_left;
    top = slot->bitmap_top;
    const FT_Bitmap& b = slot->bitmap;
    if (b.pixel_mode == FT_PIXEL_MODE_GRAY && (b.buffer || onPlane) && b.width > 0 && b.rows > 0 && b.pitch > 0) {
      w = int(b.width);
      h = int(b.rows);
      src = b.buffer;
      pitch = b.pitch;
    }
  }
  const int W = boxSize > 0 ? boxSize : std::min(std::max(advance, left + w), int(engine::TextImage::kMaxSide));
  const int H = boxSize > 0 ? boxSize : std::min(lineH, int(engine::TextImage::kMaxSide));
  if (W <= 0 || H <= 0) return false;
  // The glyph's pixels that fall inside the W x H image, as (row, column, coverage).
  const int gy = ascender - top;
  const int r0 = std::max(0, -gy), r1 = std::min(h, H - gy);
  const int c0 = std::max(0, -left), c1 = std::min(w, W - left);
  const int pad = edge ? 1 : 0;
  const int OW = W + 2 * pad, OH = H + 2 * pad;
  width = sc.width = OW;
  height = sc.height = OH;
  if (!(src || onPlane) || r0 >= r1 || c0 >= c1) {
    sc.kind = Scratch::kBlank;
    return true;
  }
  // The coverage that lands in the image, on a plane one texel wider on every side than the
  // image (and its rows rounded up to whole blocks), so each output texel reads its four
  // neighbours without a bounds test. Every texel is then written once: white at its own
  // coverage, alpha the OR of that and (outlined) the largest coverage beside it, which is
  // what drawing the black outline first and OR-ing the glyph over it gives. The blocks have a
  // fixed length and no branches on the pixels, so the compiler vectorises them.
  const int blocks = (OW + kBlock - 1) / kBlock;
  const int PW = blocks * kBlock + 2, PH = OH + 2;
  sc.plane.assign(size_t(PW) * PH, 0);
  sc.planeWidth = PW;
  sc.kind = Scratch::kPlane;
  // The glyph's rows, and for the outline one more on each side.
  sc.inkTop = std::max(0, gy + r0);
  sc.inkEnd = std::min(OH, gy + r1 + 2 * pad);
  sc.row.resize(size_t(blocks) * kBlock * 4);
  if (onPlane) {
    // Rendered as FreeType's smooth renderer renders into a bitmap of the glyph's own size:
    // the outline moved so the bitmap's bottom-left corner is the origin, clipped to that size.
    FT_Bitmap target = slot->bitmap;
    target.pitch = PW;
    target.buffer = &sc.plane[size_t(gy + pad + 1) * PW + size_t(left + pad + 1)];
    FT_Outline_Translate(&slot->outline, -64 * left, -64 * top + 64 * h);
    FT_Raster_Params params;
    std::memset(&params, 0, sizeof params);
    params.target = &target;
    params.flags = FT_RASTER_FLAG_AA;
    if (FT_Outline_Render(faces().library, &slot->outline, &params) != 0) {
      // What a failed FT_LOAD_RENDER gives: nothing loaded.
      sc.kind = boxSize > 0 ? Scratch::kBlank : Scratch::kNone;
      sc.inkTop = sc.inkEnd = 0;
      width = height = sc.width = sc.height = boxSize > 0 ? boxSize + 2 * pad : 0;
      return boxSize > 0;
    }
  } else {
    for (int r = r0; r < r1; ++r)
      std::memcpy(&sc.plane[size_t(gy + r + pad + 1) * PW + size_t(left + c0 + pad + 1)], src + size_t(r) * pitch + c0,
                  size_t(c1 - c0));
  }
  return true;
}

void PreparedInkRows(int& first, int& end) {
  first = scratch().inkTop;
  end = scratch().inkEnd;
}

void WritePreparedChar(unsigned char* dst, size_t rowBytes) { WritePreparedRows(dst, rowBytes, 0, scratch().height); }

void WritePreparedRows(unsigned char* dst, size_t rowBytes, int firstRow, int endRow) {
  Scratch& sc = scratch();
  const int OW = sc.width, OH = std::min(endRow, sc.height);
  const size_t bytes = size_t(OW) * 4;
  switch (sc.kind) {
    case Scratch::kNone:
      return;
    case Scratch::kBlank:
      for (int y = std::max(0, firstRow); y < OH; ++y) std::memset(dst + size_t(y) * rowBytes, 0, bytes);
      return;
    case Scratch::kImage:
      for (int y = std::max(0, firstRow); y < OH; ++y)
        std::memcpy(dst + size_t(y) * rowBytes, &sc.image.rgba[size_t(y) * bytes], bytes);
      return;
    case Scratch::kPlane:
      break;
  }
  // Each row in whole blocks of 16 texels (8 for narrower glyphs), the last one overlapping
  // the one before it; rows narrower still go through the row buffer.
  const int PW = sc.planeWidth;
  for (int y = std::max(0, firstRow); y < OH; ++y) {
    const unsigned char* mid = &sc.plane[size_t(y + 1) * PW + 1];
    unsigned char* row = dst + size_t(y) * rowBytes;
    if (OW >= kBlock) {
      WriteRow<kBlock>(mid, PW, OW, sc.edge, row);
    } else if (OW >= kBlock / 2) {
      WriteRow<kBlock / 2>(mid, PW, OW, sc.edge, row);
    } else {
      unsigned char* buf = sc.row.data();
      WriteRow<kBlock>(mid, PW, kBlock, sc.edge, buf);
      std::memcpy(row, buf, bytes);
    }
  }
}

bool RasteriseChar(const std::string& bytes, const std::string& fontPath, int pixelSize, int boxSize,
                   engine::TextImage::Bitmap& out, bool edge) {
  out.rgba.clear();  // keeps its storage: a caller reusing one bitmap allocates once
  out.width = out.height = 0;
  int w = 0, h = 0;
  if (!PrepareChar(bytes, fontPath, pixelSize, boxSize, edge, w, h)) return false;
  out.width = w;
  out.height = h;
  out.rgba.resize(size_t(w) * h * 4);
  WritePreparedChar(out.rgba.data(), size_t(w) * 4);
  return true;
}

}  // namespace fonttext
