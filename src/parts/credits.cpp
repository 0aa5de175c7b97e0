// Credits: the heading, the three typed pages and the kernel-smeared window of sweeping lines,
// timed by TickCount and by the counters that CreditsTick advances.
#include "parts/credits.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string_view>

#include "gfx/random.h"
#include "gfx/velmhigh.h"
#include "gfx/vga.h"
#include "pc/profile.h"
#include "pc/trace.h"
#include "pc/vga.h"
#include "system/runtime.h"
#include "system/tick.h"

uint8_t* CreditsImage = nullptr;
uint8_t* CreditsScratch = nullptr;
int32_t KernelClock = 0;
uint8_t SweepAngleX = 0;
uint8_t SweepAngleY = 0;
uint16_t RevealDivider = 0;
uint8_t CreditsPage = 1;
uint16_t LastReveal = 0;

namespace {

constexpr int kImageWidth = 160;
constexpr int kImageRows = 100;
// Rows 1..98: the blur kernels leave the first and last row as they are.
constexpr int kBlurFirst = kImageWidth;
constexpr int kBlurEnd = kImageWidth * (kImageRows - 1);
constexpr uint8_t kLineValue = 60;
constexpr uint16_t kImageOffset = 30'877;  // row 96, column 157 of the screen
constexpr uint8_t kImageColourBase = 129;

// The band of rows 66..197 plus the last pixel of row 65, filled straight in video memory.
constexpr int kBandFirst = 21'119;
constexpr int kBandEnd = 63'360;

constexpr int32_t kHoldUntil = 8'600;
constexpr int32_t kPage1Until = 9'550;
constexpr int32_t kPage2Until = 10'500;
constexpr int32_t kCreditsEnd = 11'376;
constexpr int32_t kFadeFrom = 11'250;
// WorkPalette bytes 383..767: the blue of entry 127 and all of entries 128..255.
constexpr int kFadeFirstByte = 383;

constexpr std::string_view kHeading = "CREDITS FOR VELMORA";
struct CreditsPageText {
  std::string_view text;
  uint8_t colour1;
};
constexpr CreditsPageText CreditsPages[3] = {
    {"VOK/TARNWICK - MAIN CODE|INTRO, IFS|LOGOZOOM|GOURAUD|8SINPLASMA|CREDITS|ENDING|DESIGN FXS",
     250},
    {"RENK/TARNWICK - DA REST|ALL GFX|THIS FONT|ALL MUSIC|3D-MATH|BALL PART|BOUNCE FX|PLA CURVES",
     253},
    {"||MOD PLAYER|PROVIDED BY||VARDEN|OF PELLOW", 251},
};
constexpr uint8_t kPageColour2 = 240;

// Costs of one byte of each inner loop: loads, adds and shifts, the store, the loop step.
constexpr pc::Work kBlurByteWork{.alu = 5, .mem = 5, .branch = 1};
constexpr pc::Work kSmoothByteWork{.alu = 8, .mem = 5, .branch = 1};
constexpr pc::Work kDecayByteWork{.alu = 5, .mem = 3, .branch = 1};
constexpr pc::Work kLinePixelWork{.alu = 5, .mem = 1, .branch = 2};
constexpr pc::Work kPlaceByteWork{.alu = 1, .mem = 2, .branch = 1};
constexpr pc::Work kFrameLineWork{.alu = 2, .mem = 1, .branch = 1};
// The two line ends: four sines with their products, truncations and sums.
constexpr pc::Work kSweepWork{.alu = 12, .mem = 8, .fpu_mul = 8, .fpu_trig = 4, .fpu_int = 4};
constexpr pc::Work kTickWork{.alu = 8, .mem = 6, .branch = 4};
constexpr pc::Work kPaletteByteWork{.alu = 2, .mem = 2, .branch = 2};

void Plot(int x, int y, uint8_t colour) {
  int at = kImageWidth * y + x - 1;
  // The show's lines stay inside the image; anything else is dropped, never written.
  if (at >= 0 && at < kCreditsImageBytes) CreditsImage[at] = colour;
}

// The decay kernels: the image copied aside, then every byte v := (v + m s) >> shift.
void Decay(int m, int shift) {
  std::memcpy(CreditsScratch, CreditsImage, kCreditsImageBytes);
  pc::SpendMemory(kCreditsImageBytes);
  uint8_t* __restrict image = CreditsImage;
  const uint8_t* __restrict scratch = CreditsScratch;
  for (int i = 0; i < kCreditsImageBytes; ++i) {
    uint16_t sum = static_cast<uint16_t>(image[i] + m * scratch[i]);
    image[i] = static_cast<uint8_t>(sum >> shift);
  }
  pc::SpendWork(kDecayByteWork, kCreditsImageBytes);
}

void FillBand(uint8_t colour) {
  std::memset(pc::VideoMemory() + kBandFirst, colour, kBandEnd - kBandFirst);
  pc::SpendWork({.alu = 1, .mem = 1, .branch = 1}, (kBandEnd - kBandFirst) / 4);
  pc::SpendVideoWrite(kBandEnd - kBandFirst);
}

void SetUpPalette() {
  for (int i = 0; i <= 60; ++i) {
    SetWorkColor(static_cast<uint8_t>(128 + i), static_cast<uint8_t>(i + 3),
                 static_cast<uint8_t>(i / 2), static_cast<uint8_t>(i / 4));
  }
  SetWorkColor(255, 0, 0, 0);
  SetWorkColor(254, 0, 0, 0);
  pc::SpendWork({.alu = 6, .mem = 4, .branch = 1}, 63);
  UploadPalette();
}

// The heading types itself out while its colours and the frame fade up with SweepAngleY.
void PlayIntro() {
  SweepAngleY = 0;
  while (SweepAngleY < 62) {
    if (SweepAngleY > 19) {
      SetWorkColor(254, static_cast<uint8_t>(SweepAngleY - 19),
                   static_cast<uint8_t>(SweepAngleY - 19), static_cast<uint8_t>(SweepAngleY - 19));
    }
    SetWorkColor(255, SweepAngleY, SweepAngleY, SweepAngleY);
    DrawCreditsHeading(static_cast<uint16_t>(SweepAngleY / 3));
    StepCreditsImage();
    UploadPalette();
    ShowCreditsBand();
    pc::CountFrameDrawn();
  }
}

void PlayHold() {
  DrawCreditsHeading(static_cast<uint16_t>(kHeading.size()));
  do {
    StepCreditsImage();
    ShowCreditsBand();
    pc::CountFrameDrawn();
  } while (TickCount <= kHoldUntil);
}

// Each draw adds the characters revealed since the last one over what is already there.
void PlayPages() {
  TextReveal = 0;
  CreditsPage = 1;
  while (TickCount < kCreditsEnd) {
    if (LastReveal != TextReveal) {
      const CreditsPageText& page = CreditsPages[CreditsPage - 1];
      DrawText(1, 80, page.text, page.colour1, kPageColour2, 1);
      LastReveal = TextReveal;
    }
    if ((CreditsPage == 1 && TickCount > kPage1Until) ||
        (CreditsPage == 2 && TickCount > kPage2Until)) {
      DrawCreditsHeading(static_cast<uint16_t>(kHeading.size()));
      TextReveal = 0;
      CreditsPage = static_cast<uint8_t>(CreditsPage + 1);
    }
    StepCreditsImage();
    ShowCreditsBand();
    pc::CountFrameDrawn();
  }
}

// Which kernel smears the window when; the clock is read once per frame.
struct KernelSpan {
  int32_t first, last;
  void (*kernel)();
};
constexpr KernelSpan kKernelSchedule[] = {
    {101, 200, Decay4},       {201, 400, Decay8},       {401, 600, Decay16},
    {601, 700, Decay32},      {701, 1000, BlurCross},   {1001, 1300, BlurCrossEven},
    {1301, 1600, BlurSmooth}, {1601, 1900, BlurRise},   {1901, 2200, BlurCross},
    {2201, 2500, BlurRise},   {2501, 2700, BlurSmooth}, {2701, 3000, BlurCrossEven},
    {3001, 3300, BlurCross},  {3301, 3400, Decay32},    {3401, 3600, Decay16},
};

// The first 100 ticks jump straight to the first decay; after the last span the schedule
// goes back to 601, so from there it repeats every 3,000 ticks.
void RunScheduledKernel() {
  int32_t clock = KernelClock;
  pc::SpendWork({.alu = 4, .mem = 2, .branch = 2}, 4);
  if (clock >= 1 && clock <= 100) {
    KernelClock = 101;
    return;
  }
  if (clock >= 3601 && clock <= 4000) {
    Decay16();
    KernelClock = 601;
    return;
  }
  for (const KernelSpan& span : kKernelSchedule) {
    if (clock >= span.first && clock <= span.last) {
      span.kernel();
      return;
    }
  }
}

}  // namespace

void InitCredits() {
  CreditsImage = nullptr;
  CreditsScratch = nullptr;
  KernelClock = 0;
  SweepAngleX = 0;
  SweepAngleY = 0;
  RevealDivider = 0;
  CreditsPage = 1;
  LastReveal = 0;
}

void RunCredits() {
  CreditsImage = static_cast<uint8_t*>(GetMemOrDie(kCreditsImageBytes, "the credits image"));
  CreditsScratch = static_cast<uint8_t*>(GetMemOrDie(kCreditsImageBytes, "the credits scratch"));
  std::memset(CreditsImage, 0, kCreditsImageBytes);
  std::memset(CreditsScratch, 0, kCreditsImageBytes);
  pc::SpendWork({.alu = 1, .mem = 1, .branch = 1}, 2 * kCreditsImageBytes / 4);
  FillBand(128);
  SetTickHook(NoTick, "NoTick");
  SetUpPalette();
  SetTickHook(CreditsTick, "CreditsTick");

  PlayIntro();
  PlayHold();
  PlayPages();

  FillBand(0);
  FreeMem(CreditsScratch);
  FreeMem(CreditsImage);
  CreditsScratch = nullptr;
  CreditsImage = nullptr;
}

void CreditsTick() {
  pc::SpendWork(kTickWork);
  ++KernelClock;
  SweepAngleX = static_cast<uint8_t>(SweepAngleX + 1);
  if (SweepAngleX & 1) {
    SweepAngleY = static_cast<uint8_t>(SweepAngleY + 1);
    if (SweepAngleY & 1) {
      RevealDivider = static_cast<uint16_t>(RevealDivider + 1);
      if (RevealDivider & 1) TextReveal = static_cast<uint16_t>(TextReveal + 1);
    }
  }
  if (TickCount > kFadeFrom && (TickCount & 1) != 0) {
    for (int i = kFadeFirstByte; i < pc::kDacBytes; ++i) {
      if (WorkPalette[i] > 0) --WorkPalette[i];
    }
    pc::SpendWork(kPaletteByteWork, pc::kDacBytes - kFadeFirstByte);
    UploadPalette();
  }
}

void StepCreditsImage() {
  constexpr double k = std::numbers::pi / 128;
  int16_t x = static_cast<int16_t>(Trunc(70 * std::sin(SweepAngleX * k)) + 80);
  int16_t y = static_cast<int16_t>(Trunc(40 * std::sin(SweepAngleY * k)) + 50);
  DrawImageLine(x, y, static_cast<int16_t>(160 - x), static_cast<int16_t>(100 - y), kLineValue);
  x = static_cast<int16_t>(Trunc(70 * std::sin(SweepAngleX * k)) + 80);
  y = static_cast<int16_t>(Trunc(40 * std::cos(SweepAngleY * k)) + 50);
  DrawImageLine(x, y, static_cast<int16_t>(160 - x), static_cast<int16_t>(100 - y), kLineValue);
  pc::SpendWork(kSweepWork);

  RunScheduledKernel();
  PlaceImage(kImageOffset);
}

void DrawCreditsHeading(uint16_t reveal) {
  ClearVirtualScreen();
  uint16_t kept = TextReveal;
  TextReveal = reveal;
  DrawText(1, 66, kHeading, 255, 254, 4);
  TextReveal = kept;

  uint8_t* s = VirtualScreen;
  for (int c = 156; c <= 317; ++c) s[95 * 320 + c] = 255;
  for (int c = 317; c >= 156; --c) s[196 * 320 + c] = 255;
  for (int r = 96; r <= 195; ++r) s[r * 320 + 317] = 255;
  for (int r = 195; r >= 96; --r) s[r * 320 + 156] = 255;
  pc::SpendWork(kFrameLineWork, 2 * 162 + 2 * 100);
}

void DrawImageLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
  int sx = x1 < x2 ? 1 : -1;
  int dx = std::abs(x2 - x1);
  int sy = y1 < y2 ? 1 : -1;
  int dy = std::abs(y2 - y1);
  int x = x1;
  int y = y1;
  Plot(x, y, colour);
  int plotted = 1;
  if (dx != 0 || dy != 0) {
    if (dx > dy) {
      int e = 2 * dy - dx;
      do {
        if (e >= 0) {
          y += sy;
          e += 2 * (dy - dx);
        } else {
          e += 2 * dy;
        }
        x += sx;
        Plot(x, y, colour);
        ++plotted;
      } while (x != x2);
    } else {
      int e = 2 * dx - dy;
      do {
        if (e >= 0) {
          x += sx;
          e += 2 * (dx - dy);
        } else {
          e += 2 * dx;
        }
        y += sy;
        Plot(x, y, colour);
        ++plotted;
      } while (y != y2);
    }
  }
  pc::SpendWork(kLinePixelWork, plotted);
}

void PlaceImage(uint16_t offset) {
  // Through local restrict pointers: a byte stored must not make the compiler load the two
  // global pointers again, so that a row is copied many bytes at a time.
  uint8_t* __restrict screen = VirtualScreen;
  const uint8_t* __restrict image = CreditsImage;
  for (int r = 0; r < kImageRows; ++r) {
    const int row_at = offset + 320 * r;
    const uint8_t* __restrict from = image + kImageWidth * r;
    if (row_at + kImageWidth <= kScreenBytes) {
      uint8_t* __restrict to = screen + row_at;
      for (int k = 0; k < kImageWidth; ++k) {
        to[k] = static_cast<uint8_t>(from[k] + kImageColourBase);
      }
      continue;
    }
    // A row that leaves the screen or wraps past 64 KiB, byte by byte. Only the show's own
    // offset is used, which keeps the block on the screen.
    for (int k = 0; k < kImageWidth; ++k) {
      uint16_t at = static_cast<uint16_t>(row_at + k);
      if (at < kScreenBytes) screen[at] = static_cast<uint8_t>(from[k] + kImageColourBase);
    }
  }
  pc::SpendWork(kPlaceByteWork, kCreditsImageBytes);
}

// The blur kernels work in place, byte by byte from the start of row 1: the left neighbour and
// the row above are already new when a byte is worked. Each row is worked in two steps with the
// same result: first what the byte's sum takes from bytes already settled (the row above, and
// the byte itself, its right and the row below, not yet worked), all at once; then along the
// row, the new left neighbour carried from one byte to the next.
namespace {

static_assert((kBlurEnd - kBlurFirst) % kImageWidth == 0 && kImageWidth % 4 == 0);

// Works every row: `settled(p, i)` is the part of byte i's sum that is not its left
// neighbour's, `next(left, settled)` the new byte from the new left neighbour.
template <typename Settled, typename Next>
void BlurRows(Settled settled, Next next) {
  uint8_t* __restrict p = CreditsImage;
  uint32_t left = p[kBlurFirst - 1];
  uint16_t sums[kImageWidth];
  for (int row = kBlurFirst; row < kBlurEnd; row += kImageWidth) {
    for (int k = 0; k < kImageWidth; ++k) sums[k] = settled(p, row + k);
    for (int k = 0; k < kImageWidth; ++k) {
      left = next(left, sums[k]);
      p[row + k] = static_cast<uint8_t>(left);
    }
  }
}

// BlurRows for the kernels whose new byte is (left + settled) div 4, four bytes at a time:
// taking div 4 twice is taking div 16 once, so the four new bytes all follow from the left
// neighbour of the first, (left + s0 + 4 s1 + ... + 4^(n-1) s(n-1)) div 4^n for the nth.
template <typename Settled>
void BlurRowsQuarter(Settled settled) {
  uint8_t* __restrict p = CreditsImage;
  uint32_t left = p[kBlurFirst - 1];
  uint16_t sums[kImageWidth];
  for (int row = kBlurFirst; row < kBlurEnd; row += kImageWidth) {
    for (int k = 0; k < kImageWidth; ++k) sums[k] = settled(p, row + k);
    for (int k = 0; k < kImageWidth; k += 4) {
      uint32_t s1 = sums[k];
      uint32_t s2 = s1 + 4 * uint32_t{sums[k + 1]};
      uint32_t s3 = s2 + 16 * uint32_t{sums[k + 2]};
      uint32_t s4 = s3 + 64 * uint32_t{sums[k + 3]};
      p[row + k] = static_cast<uint8_t>((left + s1) >> 2);
      p[row + k + 1] = static_cast<uint8_t>((left + s2) >> 4);
      p[row + k + 2] = static_cast<uint8_t>((left + s3) >> 6);
      left = (left + s4) >> 8;
      p[row + k + 3] = static_cast<uint8_t>(left);
    }
  }
}

}  // namespace

void BlurRise() {
  // (p + left + right + below) div 4
  BlurRowsQuarter([](const uint8_t* p, int i) {
    return static_cast<uint16_t>(p[i] + p[i + 1] + p[i + kImageWidth]);
  });
  pc::SpendWork(kBlurByteWork, kBlurEnd - kBlurFirst);
}

void BlurSmooth() {
  // (p + 2 left + 2 right + 2 below + above) div 8
  BlurRows(
      [](const uint8_t* p, int i) {
        return static_cast<uint16_t>(p[i] + 2 * p[i + 1] + 2 * p[i + kImageWidth] +
                                     p[i - kImageWidth]);
      },
      [](uint32_t left, uint32_t sum) { return (2 * left + sum) >> 3; });
  pc::SpendWork(kSmoothByteWork, kBlurEnd - kBlurFirst);
}

void BlurCross() {
  // (left + right + above + below) div 4
  BlurRowsQuarter([](const uint8_t* p, int i) {
    return static_cast<uint16_t>(p[i + 1] + p[i - kImageWidth] + p[i + kImageWidth]);
  });
  pc::SpendWork(kBlurByteWork, kBlurEnd - kBlurFirst);
}

void BlurCrossEven() {
  // (left + right + above + below) div 4, the lowest bit cleared: twice (left + sum) div 8.
  // After the first byte every left neighbour is even, so half of it is carried:
  // (2 half + sum) div 8 is the next half, one add and one shift a byte.
  uint8_t* __restrict p = CreditsImage;
  auto settled = [p](int i) {
    return static_cast<uint16_t>(p[i + 1] + p[i - kImageWidth] + p[i + kImageWidth]);
  };
  uint32_t half = ((p[kBlurFirst - 1] + uint32_t{settled(kBlurFirst)}) >> 3);
  p[kBlurFirst] = static_cast<uint8_t>(2 * half);
  uint16_t sums[kImageWidth];
  for (int row = kBlurFirst; row < kBlurEnd; row += kImageWidth) {
    const int first = row == kBlurFirst ? 1 : 0;
    for (int k = first; k < kImageWidth; ++k) sums[k] = settled(row + k);
    for (int k = first; k < kImageWidth; ++k) {
      half = (2 * half + sums[k]) >> 3;
      p[row + k] = static_cast<uint8_t>(2 * half);
    }
  }
  pc::SpendWork(kBlurByteWork, kBlurEnd - kBlurFirst);
}

void Decay4() { Decay(2, 2); }
void Decay8() { Decay(6, 3); }
void Decay16() { Decay(14, 4); }
void Decay32() { Decay(30, 5); }
