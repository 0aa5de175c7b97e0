// Readers of the editable asset sources shared by the asset tools: palette text files and the
// font text. Each returns false with a line in `error` when the source breaks its format.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A palette text: lines "index red green blue" (6-bit values) and "ramp first last", which
// fills the entries between two given ones linearly (rounded to the nearest value). Entries
// that no line gives stay black. Fills 768 bytes.
bool ReadPaletteText(const std::string& path, std::vector<uint8_t>* palette, std::string* error);

// The font text: cells "char C" followed by up to 13 rows of '.', '#' (value 1) and '+'
// (value 2); lines starting with "--" are comments. Fills the 72 cells of 208 bytes for the
// codes 33..104 (14,976 bytes).
bool ReadFontText(const std::string& path, std::vector<uint8_t>* font, std::string* error);

inline constexpr int kFontFirstCode = 33;
inline constexpr int kFontCells = 72;
inline constexpr int kFontCellBytes = 208;
