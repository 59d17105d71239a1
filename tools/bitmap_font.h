// bitmap_font.h - a tiny 5 x 7 font for labels on contact sheets.
//
// Upper-case letters, digits and the few signs labels need (space . , : _ -
// + / = ( ) # %); lower-case letters are drawn as upper case and anything
// else as a hollow box. Each glyph is 7 rows of 5 bits (bit 4 leftmost) and
// advances 6 pixels.
#pragma once

#include <cstdint>
#include <string_view>

#include "hostsim/host.h"

namespace vyn::tools {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
inline constexpr int kGlyphAdvance = 6;

// The 7 rows of the glyph of `c`.
const uint8_t* glyphRows(char c);

// Width in pixels of `text` at `scale` (no trailing gap).
int textWidth(std::string_view text, int scale = 1);

// Draws `text` with its top-left corner at (x, y), each font pixel a
// scale x scale square of `ink` (a Y'CbCr word). Pixels outside the picture
// are not drawn.
void drawText(hostsim::Picture& picture, int x, int y, std::string_view text, uint32_t ink, int scale = 1);

} // namespace vyn::tools
