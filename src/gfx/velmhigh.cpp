// Velmhigh: the off-screen frame, text, tables and shared variables.
#include "gfx/velmhigh.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "gfx/assets.h"
#include "gfx/vga.h"
#include "pc/profile.h"
#include "pc/vga.h"
#include "system/runtime.h"

// Pictures are composed in an off-screen frame, and block copies then move whole rows of it to
// video memory. The palettes and the font are pointers into one asset block, so the initialisation
// must run before text is measured or drawn. Text drawing relies on the glyph widths measured
// there and on RowOffset, which has to be built beforehand. Drawing, clearing and copying also
// report their work through pc::SpendWork.
uint8_t* VirtualScreen = nullptr;
const uint8_t* LogoPalette = nullptr;
const uint8_t* PlasmaPalette = nullptr;
const uint8_t* PicturePalette = nullptr;
const uint8_t* FontData = nullptr;
uint8_t GlyphWidth[256];
uint16_t TextReveal = 100;
uint8_t SinTable[256];
uint8_t CosTable[256];
int16_t CounterA = 0;
int16_t CounterB = 0;
uint16_t AngleA = 0;
uint16_t AngleB = 0;
uint16_t AngleC = 0;
uint16_t TrailLength = 0;

namespace {

constexpr int kGlyphRows = 13;
constexpr int kGlyphColumns = 16;
constexpr int kGlyphBytes = kGlyphRows * kGlyphColumns;
constexpr int kFirstGlyph = 33;
constexpr int kLastGlyph = 104;

// A block move of 4-byte units: per unit a load, a store and the loop step; the bus time of
// the bytes written to video memory comes on top.
constexpr pc::Work kMoveUnitWork{.alu = 1, .mem = 2, .branch = 1};
// One glyph cell position looked at by DrawText.
constexpr pc::Work kGlyphPixelWork{.alu = 3, .mem = 2, .branch = 1};

// Offsets and length are in bytes, a row being 320: 9,600 is the start of row 30. Source and
// target rows may differ, which shifts the band on screen.
void CopyToScreen(int from, int to, int bytes) {
  std::memcpy(pc::VideoMemory() + to, VirtualScreen + from, static_cast<size_t>(bytes));
  pc::SpendWork(kMoveUnitWork, bytes / 4);
  pc::SpendVideoWrite(bytes);
}

}  // namespace

void InitVelmhigh() {
  TextReveal = 100;
  LogoPalette = kAssetBlock;
  PlasmaPalette = kAssetBlock + pc::kDacBytes;
  PicturePalette = kAssetBlock + 1536;
  // Three palettes of 768 bytes come first; 72 cells of 208 bytes then end exactly at 17,280.
  FontData = kAssetBlock + 2304;
  VirtualScreen = static_cast<uint8_t*>(GetMemOrDie(kScreenBytes, "the off-screen frame"));
  // Reads the font through FontData, so the pointer must be set by now.
  MeasureGlyphs();
  for (int i = 0; i < 256; ++i) {
    double angle = i * std::numbers::pi / 128;
    // The offset 126 keeps the result in a byte: step 64 gives 252, step 192 gives 0.
    SinTable[i] = static_cast<uint8_t>(std::lround(126 * std::sin(angle) + 126));
    CosTable[i] = static_cast<uint8_t>(std::lround(126 * std::cos(angle) + 126));
  }
  CounterA = CounterB = 0;
  AngleA = AngleB = AngleC = 0;
  TrailLength = 0;
}

void MeasureGlyphs() {
  std::memset(GlyphWidth, 0, sizeof GlyphWidth);
  GlyphWidth[32] = 7;
  for (int code = kFirstGlyph; code <= kLastGlyph; ++code) {
    const uint8_t* cell = FontData + (code - kFirstGlyph) * kGlyphBytes;
    // Scans from the right, so the first column with ink is the width; a blank cell keeps width 0.
    for (int column = kGlyphColumns; column >= 1; --column) {
      int sum = 0;
      for (int row = 0; row < kGlyphRows; ++row) sum += cell[row * kGlyphColumns + column - 1];
      if (sum != 0) {
        GlyphWidth[code] = static_cast<uint8_t>(column);
        break;
      }
    }
  }
}

void DrawText(int16_t x, int16_t y, std::string_view text, uint8_t colour1, uint8_t colour2,
              int16_t spacing) {
  int pen = x;
  // Blanks and line breaks count toward the limit too, not just visible glyphs.
  size_t n = std::min<size_t>(text.size(), TextReveal);
  int64_t looked_at = 0;
  for (size_t i = 0; i < n; ++i) {
    uint8_t code = static_cast<uint8_t>(text[i]);
    if (code == ' ') {
      pen += 7 + spacing;
      continue;
    }
    if (code == '|') {
      pen = x + spacing;
      // 13 glyph rows plus one empty row between lines.
      y = static_cast<int16_t>(y + 14);
      continue;
    }
    int w = GlyphWidth[code];
    if (w > 0 && code >= kFirstGlyph && code <= kLastGlyph) {
      const uint8_t* cell = FontData + (code - kFirstGlyph) * kGlyphBytes;
      for (int k = 1; k <= w; ++k) {
        for (int r = 1; r <= kGlyphRows; ++r) {
          uint8_t v = cell[(r - 1) * kGlyphColumns + k - 1];
          if (v == 0) continue;
          int row = y + r;
          // RowOffset has 1,025 entries, so a row outside 0..1024 must be skipped before the
          // look-up.
          if (row < 0 || row > 1024) continue;
          // k counts from 1, so the first column lands on pen itself: row 10, pen 20 gives 3,220.
          int32_t pos = RowOffset[row] + pen + k - 1;
          if (pos < 0 || pos >= kScreenBytes) continue;
          VirtualScreen[pos] = v == 1 ? colour1 : colour2;
        }
      }
      // Counts the whole measured area, transparent and clipped pixels included, because the loop
      // visits them as well.
      looked_at += w * kGlyphRows;
    }
    // A character without a glyph has width 0 but still advances by the spacing.
    pen += w + spacing;
  }
  pc::SpendWork(kGlyphPixelWork, looked_at);
  pc::SpendWork({.alu = 6, .mem = 2, .branch = 2}, static_cast<int64_t>(n));
}

void ShowScreen() { CopyToScreen(0, 0, kScreenBytes); }
void ShowGouraudBand() { CopyToScreen(9'600, 320, 43'520); }
void ShowDotsBand() { CopyToScreen(12'800, 21'120, 38'080); }
void ShowCreditsBand() { CopyToScreen(21'120, 21'120, 42'240); }

void ClearVirtualScreen() {
  std::memset(VirtualScreen, 0, kScreenBytes);
  pc::SpendWork({.alu = 1, .mem = 1, .branch = 1}, kScreenBytes / 4);
}
