/*
 * Converts between NUL-terminated byte text and 16-bit units, and measures, hashes and compares
 * such text. The functions that read text all step through NextUnit, so they agree on where it
 * ends and how many units it has. The caller supplies the output buffers, sized with UTF8Len for
 * units or UTF8CharLen plus one byte for text.
 */
#include "particle/util/UTF8.h"

namespace {

// Decodes one character at *p and advances; false at the end of the text. A character cut
// short by the terminator ends the text, so no byte past the NUL is ever touched.
bool NextUnit(const unsigned char*& p, uint16_t& unit) {
  unsigned b0 = p[0];
  if (b0 == 0) return false;
  if (b0 < 0x80) {
    unit = static_cast<uint16_t>(b0);
    p += 1;
    return true;
  }
  unsigned b1 = p[1];
  if (b1 == 0) return false;
  // Bit 0x20 of the first byte separates the two-byte form from the three-byte one. C3 A9 gives 3
  // << 6 | 0x29 = 0xE9.
  if ((b0 & 0x20) == 0) {
    unit = static_cast<uint16_t>(((b0 & 0x1F) << 6) | (b1 & 0x3F));
    p += 2;
    return true;
  }
  unsigned b2 = p[2];
  if (b2 == 0) return false;
  unit = static_cast<uint16_t>(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
  p += 3;
  return true;
}

}  // namespace

extern "C" {

int UTF8Len(const char* text) {
  if (!text) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  uint16_t unit;
  int n = 0;
  while (NextUnit(p, unit)) ++n;
  return n;
}

// Writes exactly UTF8Len(text) units and no terminator.
void ConvertUtf8(const char* text, uint16_t* units) {
  if (!text) return;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  uint16_t unit;
  while (NextUnit(p, unit)) *units++ = unit;
}

uint32_t UTF8Hash(const char* text) {
  // "ab" hashes to 97 * 31 + 98 = 3105; longer texts wrap modulo 2^32. Null and empty both give 0.
  uint32_t h = 0;
  if (!text) return h;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  uint16_t unit;
  while (NextUnit(p, unit)) h = h * 31u + unit;
  return h;
}

// Returns 1 for equal and 0 for different, not an ordering as strcmp does; null equals only null,
// not an empty text.
int UTF8Comp(const char* a, const char* b) {
  if (!a || !b) return a == b;
  const unsigned char* pa = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* pb = reinterpret_cast<const unsigned char*>(b);
  for (;;) {
    uint16_t ua = 0, ub = 0;
    bool ha = NextUnit(pa, ua);
    bool hb = NextUnit(pb, ub);
    if (ha != hb) return 0;
    if (!ha) return 1;
    if (ua != ub) return 0;
  }
}

int UTF8CharLen(const uint16_t* units, int n) {
  int bytes = 0;
  for (int i = 0; i < n; ++i) {
    uint16_t u = units[i];
    // Unit 0 fails the first test and counts as two bytes, so no NUL appears inside the encoded
    // text.
    bytes += (u >= 0x0001 && u <= 0x007F) ? 1 : (u <= 0x07FF ? 2 : 3);
  }
  return bytes;
}

char* Unicode2UTF8(const uint16_t* units, int n, char* out) {
  unsigned char* o = reinterpret_cast<unsigned char*>(out);
  for (int i = 0; i < n; ++i) {
    uint16_t u = units[i];
    if (u >= 0x0001 && u <= 0x007F) {
      *o++ = static_cast<unsigned char>(u);
    } else if (u <= 0x07FF) {
      *o++ = static_cast<unsigned char>(0xC0 | (u >> 6));
      *o++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
    } else {
      *o++ = static_cast<unsigned char>(0xE0 | (u >> 12));
      *o++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
      *o++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
    }
  }
  *o = 0;
  return out;
}

}  // extern "C"
