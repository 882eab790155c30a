#pragma once
// One character rendered the way the engine's text rasteriser renders a one-character string
// (a line-high image, white on transparent, coverage in every byte), but keeping each font
// face open at its last size: resizing a TrueType face runs its hinting program again, which
// costs more than rendering the glyph. Falls back to the engine's rasteriser (and its
// fallback font) when the font file cannot be opened. Main thread only.
#include <cstddef>
#include <string>

#include "engine/gl/TextImage.h"

namespace fonttext {

// fontPath is resolved through the file utilities (once per name); boxSize > 0 gives a fixed square box
// (used for the space). False when the character renders as nothing.
// With edge set the result is already outlined (as AddEdge would make it), in one pass.
bool RasteriseChar(const std::string& bytes, const std::string& fontPath, int pixelSize, int boxSize,
                   engine::TextImage::Bitmap& out, bool edge = false);

// The same in two steps, so a caller can place the character before its pixels go anywhere:
// PrepareChar renders it and gives its size (false when it renders as nothing), and
// WritePreparedChar writes exactly width x height RGBA texels of the character prepared last,
// row after row rowBytes apart, into dst (an image, or a block of a larger one).
bool PrepareChar(const std::string& bytes, const std::string& fontPath, int pixelSize, int boxSize, bool edge,
                 int& width, int& height);
void WritePreparedChar(unsigned char* dst, size_t rowBytes);
// Rows firstRow to endRow (exclusive) of it only, dst still pointing at its first row; and
// the rows outside of which every texel of it is transparent.
void WritePreparedRows(unsigned char* dst, size_t rowBytes, int firstRow, int endRow);
void PreparedInkRows(int& first, int& end);

// Characters rendered so far (tests check that nothing is rendered twice).
unsigned long RasterisedCount();

}  // namespace fonttext
