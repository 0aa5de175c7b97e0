// The host's own 8 x 16 character cells for the text screen in the window and the overlay line:
// a 5 x 7 design per printable character, drawn at double height with a one-pixel margin.
#pragma once
#include <cstdint>

inline constexpr int kGlyphWidth = 8;
inline constexpr int kGlyphHeight = 16;

// The 16 rows of character `ch` (bit 7 is the leftmost pixel). Characters outside printable
// ASCII show as an empty box.
const uint8_t* Glyph8x16(uint8_t ch);
