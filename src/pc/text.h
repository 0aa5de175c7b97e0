// The 80 x 25 colour text screen and keyboard line input, as DOS and the BIOS give them to a
// program: a current attribute, character and line output with wrapping at column 80 and
// scrolling at row 25, and reading a line of up to 80 characters.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;
inline constexpr int kInputLineMax = 80;

struct TextCell {
  uint8_t ch;
  uint8_t attr;
};

// The screen as the card holds it (row-major, 2,000 cells) and the cursor.
const TextCell* TextCells();
int CursorRow();
int CursorColumn();

void SetTextAttribute(uint8_t attr);
uint8_t TextAttribute();
// Writes characters at the cursor; "\n" ends the line (carriage return and line feed).
void WriteText(std::string_view text);
void WriteLine(std::string_view text);
// Reads one keyboard line: at most 80 characters are kept, the rest of a longer line is
// dropped, the end of input reads as an empty line. The typed line is echoed and ends the
// screen line. The clock does not run while the program waits.
std::string ReadLine();

// The attribute palette's defaults: text colour i shows DAC entry kAttributeDac[i]; mode 13h's
// first 16 DAC entries are these colours in order.
inline constexpr int kAttributeDac[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

// The text screen in the 16 colours of the attribute palette, through the DAC: (r, g, b) 0..255.
void TextColourRgb(int colour, uint8_t rgb[3]);

// The default 16 text colours at the attribute palette's DAC entries (used by the mode set).
void LoadTextDac(uint8_t* dac);
void ClearTextScreen();

namespace detail {
void ResetText();
}

}  // namespace pc
