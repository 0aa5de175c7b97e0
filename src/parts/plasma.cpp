// Plasma: the frame loop that draws the diamond mosaic cell by cell, the colour sum of each
// cell, and the tick procedure that moves the phases and fades the palette in and out.
#include "parts/plasma.h"

#include <cstring>

#include "gfx/velmhigh.h"
#include "gfx/vga.h"
#include "pc/profile.h"
#include "pc/trace.h"
#include "system/tick.h"

uint16_t PlasmaPhaseA = 0;
uint16_t PlasmaPhaseB = 0;
uint16_t PlasmaPhaseC = 0;
uint16_t PlasmaFrameA = 0;
uint16_t PlasmaFrameB = 0;
uint16_t PlasmaFrameT = 0;

namespace {

constexpr int32_t kPlasmaEnd = 5'850;
constexpr int32_t kFadeInBefore = 5'500;
constexpr int32_t kFadeOutAfter = 5'720;
// Entry 0 stays out of the fade to black.
constexpr int kFadeOutFirstByte = 3;

// The diamond's pixels as offsets from its centre: rows dy = 0, +-1, ..., +-5, each listed
// with its columns dx; every pixel with |dx| + |dy| <= 6 and dx + dy even, without the four
// tips, plus the four pixels next to the centre.
struct DiamondRow {
  int dy;
  int count;
  int dx[7];
};
constexpr DiamondRow kDiamondRows[] = {
    {0, 7, {-4, -2, -1, 0, 1, 2, 4}},
    {-1, 7, {-5, -3, -1, 0, 1, 3, 5}},
    {1, 7, {-5, -3, -1, 0, 1, 3, 5}},
    {-2, 5, {-4, -2, 0, 2, 4}},
    {2, 5, {-4, -2, 0, 2, 4}},
    {-3, 4, {-3, -1, 1, 3}},
    {3, 4, {-3, -1, 1, 3}},
    {-4, 3, {-2, 0, 2}},
    {4, 3, {-2, 0, 2}},
    {-5, 2, {-1, 1}},
    {5, 2, {-1, 1}},
};

constexpr int BuildCount() {
  int n = 0;
  for (const DiamondRow& r : kDiamondRows) n += r.count;
  return n;
}
static_assert(BuildCount() == kDiamondPixels);

struct DiamondOffsets {
  int16_t at[kDiamondPixels];
};
constexpr DiamondOffsets BuildOffsets() {
  DiamondOffsets o{};
  int n = 0;
  for (const DiamondRow& r : kDiamondRows) {
    for (int k = 0; k < r.count; ++k) o.at[n++] = static_cast<int16_t>(r.dy * 320 + r.dx[k]);
  }
  return o;
}
constexpr DiamondOffsets kDiamond = BuildOffsets();

// One cell: eight table look-ups with their index arithmetic, the sum and the shift, the call;
// then the centre's offset and the 49 stores.
constexpr pc::Work kValueWork{.alu = 34, .mem = 9, .call = 1};
constexpr pc::Work kDiamondWork{.alu = 4, .mem = 50, .call = 1};
constexpr pc::Work kTickWork{.alu = 10, .mem = 8, .branch = 4};
constexpr pc::Work kPaletteByteWork{.alu = 2, .mem = 2, .branch = 2};

uint8_t Sin(uint16_t index) { return SinTable[index & 0xFF]; }
uint8_t Cos(uint16_t index) { return CosTable[index & 0xFF]; }

uint16_t PlasmaRowTerms(int16_t j);
uint16_t PlasmaColumnTerms(int16_t i);
uint16_t PlasmaSumTerms(int16_t i_plus_j);
uint16_t PlasmaDifferenceTerms(int16_t j_minus_i);

}  // namespace

void DrawPlasmaFrame() {
  PlasmaFrameA = PlasmaPhaseA;
  PlasmaFrameB = PlasmaPhaseB;
  PlasmaFrameT = PlasmaPhaseC;
  // PlasmaValue's four groups of terms, each worked out once for the frame.
  uint16_t rows[kPlasmaRows + 1], columns[kPlasmaColumns + 1];
  uint16_t sums[kPlasmaRows + kPlasmaColumns + 1];
  uint16_t differences[kPlasmaRows + kPlasmaColumns];  // j - i + kPlasmaColumns
  for (int16_t j = 1; j <= kPlasmaRows; ++j) rows[j] = PlasmaRowTerms(j);
  for (int16_t i = 1; i <= kPlasmaColumns; ++i) columns[i] = PlasmaColumnTerms(i);
  for (int16_t k = 2; k <= kPlasmaRows + kPlasmaColumns; ++k) sums[k] = PlasmaSumTerms(k);
  for (int16_t k = 1 - kPlasmaColumns; k <= kPlasmaRows - 1; ++k)
    differences[k + kPlasmaColumns] = PlasmaDifferenceTerms(k);
  for (int16_t j = 1; j <= kPlasmaRows; ++j) {
    for (int16_t i = 1; i <= kPlasmaColumns; ++i) {
      uint16_t v = static_cast<uint16_t>(rows[j] + columns[i] + sums[i + j] +
                                         differences[j - i + kPlasmaColumns]);
      DrawDiamondCell(i, j, static_cast<uint8_t>(v >> 7));
    }
    pc::SpendWork(kValueWork, kPlasmaColumns);
    pc::SpendWork(kDiamondWork, kPlasmaColumns);
  }
}

void InitPlasma() {
  PlasmaPhaseA = PlasmaPhaseB = PlasmaPhaseC = 0;
  PlasmaFrameA = PlasmaFrameB = PlasmaFrameT = 0;
}

// Every term in 16-bit unsigned arithmetic that wraps; table indices keep their low 8 bits.
// The terms are grouped by what they depend on: the row j, the column i, i + j and j - i; the
// sum of the groups wraps as the sum of the terms does.
namespace {

uint16_t PlasmaRowTerms(int16_t j) {
  const uint16_t a = PlasmaFrameA;
  const uint16_t b = PlasmaFrameB;
  const uint16_t t = PlasmaFrameT;
  const uint16_t uj = static_cast<uint16_t>(j);
  uint16_t v = static_cast<uint16_t>(8 * t);
  v = static_cast<uint16_t>(v + 2 * Sin(static_cast<uint16_t>((a >> 1) + 2 * uj)));
  v = static_cast<uint16_t>(v + 16 * Cos(static_cast<uint16_t>(2 * ((b >> 2) - uj))));
  return v;
}

uint16_t PlasmaColumnTerms(int16_t i) {
  const uint16_t a = PlasmaFrameA;
  const uint16_t b = PlasmaFrameB;
  const uint16_t ui = static_cast<uint16_t>(i);
  uint16_t v = static_cast<uint16_t>(
      8 * Sin(static_cast<uint16_t>(2 * ((static_cast<uint16_t>(a + b) >> 3) + ui))));
  v = static_cast<uint16_t>(v - 2 * Sin(static_cast<uint16_t>(4 * (a - 2 * ui))));
  return v;
}

uint16_t PlasmaSumTerms(int16_t i_plus_j) {
  const uint16_t a = PlasmaFrameA;
  const uint16_t k = static_cast<uint16_t>(i_plus_j);
  uint16_t v = static_cast<uint16_t>(0 - 4 * Cos(static_cast<uint16_t>((a >> 2) + k)));
  v = static_cast<uint16_t>(v + 8 * Sin(static_cast<uint16_t>(2 * (a + k))));
  return v;
}

uint16_t PlasmaDifferenceTerms(int16_t j_minus_i) {
  const uint16_t b = PlasmaFrameB;
  return static_cast<uint16_t>(
      16 * Cos(static_cast<uint16_t>((b >> 4) + static_cast<uint16_t>(j_minus_i))));
}

}  // namespace

uint8_t PlasmaValue(int16_t i, int16_t j) {
  uint16_t v = static_cast<uint16_t>(PlasmaRowTerms(j) + PlasmaColumnTerms(i) +
                                     PlasmaSumTerms(static_cast<int16_t>(i + j)) +
                                     PlasmaDifferenceTerms(static_cast<int16_t>(j - i)));
  return static_cast<uint8_t>(v >> 7);
}

void DrawDiamondCell(int16_t i, int16_t j, uint8_t colour) {
  uint8_t* centre = VirtualScreen + RowOffset[7 * j - 2] + (7 * i - 2);
  // Unrolled whole: 49 stores at fixed offsets, in the diamond's order.
#pragma GCC unroll 49
  for (int k = 0; k < kDiamondPixels; ++k) centre[kDiamond.at[k]] = colour;
}

void PlasmaTick() {
  pc::SpendWork(kTickWork);
  if ((PlasmaPhaseC & 8) != 0) {
    PlasmaPhaseA = static_cast<uint16_t>(PlasmaPhaseA + 2);
    PlasmaPhaseB = static_cast<uint16_t>(PlasmaPhaseB + 3);
  }
  PlasmaPhaseC = static_cast<uint16_t>(PlasmaPhaseC + 8);
  bool odd = (TickCount & 1) != 0;
  if (TickCount < kFadeInBefore && odd) {
    for (int k = 0; k < pc::kDacBytes; ++k) {
      if (WorkPalette[k] > TargetPalette[k]) --WorkPalette[k];
    }
    pc::SpendWork(kPaletteByteWork, pc::kDacBytes);
  }
  if (TickCount > kFadeOutAfter && odd) {
    for (int k = kFadeOutFirstByte; k < pc::kDacBytes; ++k) {
      if (WorkPalette[k] > 0) --WorkPalette[k];
    }
    pc::SpendWork(kPaletteByteWork, pc::kDacBytes - kFadeOutFirstByte);
  }
  UploadPalette();
}

void PlasmaFrame() {
  DrawPlasmaFrame();
  ShowScreen();
  ClearVirtualScreen();
}

void RunPlasma() {
  std::memcpy(TargetPalette, PlasmaPalette, pc::kDacBytes);
  pc::SpendMemory(pc::kDacBytes);
  UploadPalette();
  SetTickHook(PlasmaTick, "PlasmaTick");
  while (TickCount < kPlasmaEnd) {
    PlasmaFrame();
    pc::CountFrameDrawn();
  }
  ShowScreen();
}
