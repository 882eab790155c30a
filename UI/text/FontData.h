#pragma once
// The pure parts of the glyph atlas: character decoding, the login glyph order, the index
// file reader and the outline pass. No engine or GL here, so they are tested and fuzzed alone.
//
// Readers take a byte range and never read past its end; malformed pieces are skipped
// rather than reported, and every result is capped (see the limits below).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fonttext {

// One character from the front of s[*i, size): its code point, or -1 for an invalid
// sequence (then one byte is consumed). The sequence length follows the lead byte
// (0xxxxxxx 1 ... 1111110x 6). *i advances past what was consumed.
int DecodeUTF8(const char* s, size_t size, size_t* i);
// Byte length announced by a lead byte (1 for bytes that lead no sequence).
int UTF8SequenceLength(unsigned char lead);

struct IndexRect {
  int32_t x, y, width, height;
};

// "x;y;w;h;" groups of decimal integers. Empty pieces are skipped; an incomplete last group
// is ignored; a piece that is not a decimal integer (after an optional sign) is read as far as
// its digits go, as atoi would, saturating at the 32-bit range.
std::vector<IndexRect> ParseFontIndex(const char* data, size_t size);
constexpr size_t kMaxIndexRects = 1u << 20;

// The characters of a login list in file order: newlines and invalid sequences skipped,
// repeats dropped. Each entry is the code point and its bytes.
struct ListChar {
  uint32_t code;
  std::string bytes;
};
std::vector<ListChar> ParseCharList(const char* data, size_t size);
constexpr size_t kMaxListChars = 1u << 16;

// The glyph order shared by index files and page images: "!" to "~" without "&", then the
// list characters not already present.
std::vector<ListChar> LoginGlyphOrder(const std::vector<ListChar>& list);

// Adds a one-texel black outline around white-on-transparent RGBA (coverage in the red
// byte): out is (w + 2) x (h + 2). False (out untouched) for sizes out of range.
bool AddEdge(const unsigned char* rgba, int w, int h, std::vector<unsigned char>& out);

}  // namespace fonttext
