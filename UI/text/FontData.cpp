/*
 * Decodes UTF-8 and index text, fixes the order of login glyphs and outlines coverage pixels,
 * taking plain buffers and keeping no state between calls. ParseCharList steps through its bytes
 * with DecodeUTF8, and callers pass its result to LoginGlyphOrder. The loader pairs entry k of
 * that order with rectangle k from ParseFontIndex, so changing what either one skips shifts the
 * glyphs after it. AddEdge stands apart and works on pixels alone.
 */
#include "UI/text/FontData.h"

#include <climits>
#include <set>

namespace fonttext {

int UTF8SequenceLength(unsigned char c) {
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) return 2;
  if ((c & 0xF0) == 0xE0) return 3;
  if ((c & 0xF8) == 0xF0) return 4;
  if ((c & 0xFC) == 0xF8) return 5;
  if ((c & 0xFE) == 0xFC) return 6;
  return 1;
}

int DecodeUTF8(const char* s, size_t size, size_t* i) {
  if (*i >= size) return -1;
  const unsigned char c = static_cast<unsigned char>(s[*i]);
  if (c < 0x80) {
    ++*i;
    return c;
  }
  const int len = UTF8SequenceLength(c);
  if (len == 1 || size - *i < size_t(len)) {  // a stray continuation byte, 0xFE/0xFF, or cut short
    ++*i;
    return -1;
  }
  static const unsigned char kLeadMask[7] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
  // For E2 82 AC the lead leaves 2, then (2 << 6) | 2 = 130 and (130 << 6) | 0x2C = 8364, which is
  // U+20AC.
  uint32_t cp = c & kLeadMask[len];
  for (int k = 1; k < len; ++k) {
    const unsigned char cc = static_cast<unsigned char>(s[*i + k]);
    if ((cc & 0xC0) != 0x80) {
      // Only the lead byte is dropped, so the next call starts on the byte after it, which may
      // itself begin a valid character.
      ++*i;
      return -1;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  *i += len;
  // Six-byte sequences reach 31 bits: still a non-negative int.
  return static_cast<int>(cp & 0x7FFFFFFF);
}

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int32_t ParsePiece(const char* p, const char* end) {
  while (p < end && IsSpace(*p)) ++p;
  bool neg = false;
  if (p < end && (*p == '-' || *p == '+')) neg = *p++ == '-';
  long long v = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    // Past 2^40 further digits are consumed but not added, so v cannot overflow and still lies far
    // enough out for the clamps below to catch it.
    if (v < (1ll << 40)) v = v * 10 + (*p - '0');
    ++p;
  }
  if (neg) v = -v;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

std::vector<IndexRect> ParseFontIndex(const char* data, size_t size) {
  std::vector<IndexRect> out;
  int32_t group[4];
  int n = 0;
  const char* p = data;
  const char* end = data + size;
  while (p < end && out.size() < kMaxIndexRects) {
    const char* q = p;
    while (q < end && *q != ';') ++q;
    const char* a = p;
    while (a < q && IsSpace(*a)) ++a;
    if (a < q) {
      group[n++] = ParsePiece(a, q);
      if (n == 4) {
        out.push_back({group[0], group[1], group[2], group[3]});
        n = 0;
      }
    }
    p = q < end ? q + 1 : q;
  }
  return out;
}

std::vector<ListChar> ParseCharList(const char* data, size_t size) {
  std::vector<ListChar> out;
  std::set<uint32_t> seen;
  size_t i = 0;
  while (i < size && out.size() < kMaxListChars) {
    const size_t start = i;
    const int cp = DecodeUTF8(data, size, &i);
    // A failed decode has already advanced i by one byte, so the loop still ends.
    if (cp < 0 || cp == '\n') continue;
    if (!seen.insert(uint32_t(cp)).second) continue;
    out.push_back({uint32_t(cp), std::string(data + start, i - start)});
  }
  return out;
}

std::vector<ListChar> LoginGlyphOrder(const std::vector<ListChar>& list) {
  std::vector<ListChar> order;
  std::set<uint32_t> present;
  // 33 to 126 is 94 codes, less '&' makes 93.
  order.reserve(93 + list.size());
  for (int c = 33; c <= 126; ++c) {
    if (c == '&') continue;
    order.push_back({uint32_t(c), std::string(1, char(c))});
    present.insert(uint32_t(c));
  }
  for (const ListChar& ch : list)
    if (present.insert(ch.code).second) order.push_back(ch);
  return order;
}

bool AddEdge(const unsigned char* rgba, int w, int h, std::vector<unsigned char>& out) {
  // Checked before out is resized; the cap also keeps the allocation to 8194 x 8194 x 4 bytes.
  if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return false;
  const int W = w + 2, H = h + 2;
  out.assign(size_t(W) * H * 4, 0);
  unsigned char* o = out.data();
  const size_t row = size_t(W) * 4;
  // Outline first: black with the largest neighbouring coverage as alpha (the colour bytes
  // of a black pixel are already 0, and nothing else is written before the text pass).
  for (int r = 0; r < h; ++r) {
    const unsigned char* s = rgba + size_t(r) * w * 4;
    unsigned char* centre = o + (size_t(r) + 1) * row + 4;  // output (r + 1, 1)
    for (int c = 0; c < w; ++c, s += 4, centre += 4) {
      const unsigned char a = s[0];
      if (a == 0) continue;
      // The one-texel border keeps all four neighbours inside out, even for a corner texel.
      // Diagonals are left alone.
      unsigned char* nb[4] = {centre - row, centre + row, centre - 4, centre + 4};
      for (unsigned char* p : nb)
        if (p[3] < a) p[3] = a;
    }
  }
  // Then the text itself, OR-ed over the outline.
  for (int r = 0; r < h; ++r) {
    const unsigned char* s = rgba + size_t(r) * w * 4;
    unsigned char* p = o + (size_t(r) + 1) * row + 4;
    for (int c = 0; c < w; ++c, s += 4, p += 4) {
      const unsigned char a = s[0];
      if (a == 0) continue;
      p[0] |= a;
      p[1] |= a;
      p[2] |= a;
      // Alpha may exceed both inputs: 0x81 over an outline of 0x42 gives 0xC3.
      p[3] |= a;
    }
  }
  return true;
}

}  // namespace fonttext
