// The text screen drawn as a picture of text-colour numbers with the host's 8 x 16 font.
#include "host/shared/text_screen.h"

#include <cstring>

#include "host/shared/font8x16.h"
#include "pc/vga.h"

// Turns text cells into a picture of colour numbers, and supplies the matching DAC entries and the
// cursor's blink phase. The caller passes that phase in as `cursor_on`; the drawing keeps no
// state.
void RenderTextScreen(const pc::TextCell* cells, int cursor_row, int cursor_column, bool cursor_on,
                      uint8_t* pixels) {
  for (int row = 0; row < pc::kTextRows; ++row) {
    for (int column = 0; column < pc::kTextColumns; ++column) {
      pc::TextCell cell = cells[row * pc::kTextColumns + column];
      // Attribute 0x1E gives foreground 14 on background 1; the top bit is ignored.
      uint8_t fg = cell.attr & 15, bg = (cell.attr >> 4) & 7;
      const uint8_t* glyph = Glyph8x16(cell.ch);
      bool cursor = cursor_on && row == cursor_row && column == cursor_column;
      for (int y = 0; y < kGlyphHeight; ++y) {
        // The cursor replaces the glyph's last two rows with solid foreground.
        uint8_t bits = cursor && y >= kGlyphHeight - 2 ? 0xFF : glyph[y];
        uint8_t* out = pixels + (row * kGlyphHeight + y) * kTextScreenWidth + column * kGlyphWidth;
        for (int x = 0; x < kGlyphWidth; ++x) out[x] = (bits & (0x80 >> x)) ? fg : bg;
      }
    }
  }
}

void TextScreenDac(uint8_t* dac) {
  std::memset(dac, 0, pc::kDacBytes);
  for (int i = 0; i < 16; ++i) {
    uint8_t rgb[3];
    pc::TextColourRgb(i, rgb);
    // Shifts 8-bit levels down to the DAC's 6 bits: 255 becomes 63.
    for (int c = 0; c < 3; ++c) dac[i * 3 + c] = static_cast<uint8_t>(rgb[c] >> 2);
  }
}

bool CursorOnAtFrame(uint64_t frame_number) { return (frame_number / 16) % 2 == 0; }
