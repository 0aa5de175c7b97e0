// Biglogo: the logo renderer, the common start, the frame lines, the four tick procedures and
// the five interludes, each a different sequence of zoom arguments.
#include "parts/biglogo.h"

#include <cstring>

#include "gfx/assets.h"
#include "gfx/random.h"
#include "gfx/velmhigh.h"
#include "gfx/vga.h"
#include "pc/cpu.h"
#include "pc/profile.h"
#include "pc/trace.h"
#include "pc/vga.h"
#include "system/tick.h"

const uint8_t* const LogoBitmap = kLogoBitmap;
double LogoPos = 0;
double LogoSpeed = 0;
double LogoBounce = 0;
double LogoGravity = 0;

void InitBiglogo() { LogoPos = LogoSpeed = LogoBounce = LogoGravity = 0; }

namespace {

// One pixel of DrawLogoZoom: add the step, shift, range test, load and store.
constexpr pc::Work kZoomPixelWork{.alu = 3, .mem = 2, .branch = 1};
// One row of DrawLogoZoom: the row step, shift, range test and the source row's address.
constexpr pc::Work kZoomRowWork{.alu = 5, .mem = 2, .branch = 2};
// A blank row is cleared 4 bytes at a time.
constexpr pc::Work kBlankUnitWork{.alu = 1, .mem = 1, .branch = 1};
// One position of the frame lines: the colour, two addresses, two stores to video memory.
constexpr pc::Work kLinePixelWork{.alu = 5, .mem = 2, .branch = 2};
// One byte of WhitenTick: load, compare, increment, store.
constexpr pc::Work kWhitenByteWork{.alu = 2, .mem = 2, .branch = 1};
// BounceTick's motion step in reals.
constexpr pc::Work kBounceWork{.mem = 8, .branch = 3, .fpu_add = 3};

constexpr uint8_t kFrameLineRow = 65;

// A frame of the interludes: the logo into VirtualScreen and on to the screen, not synchronised
// with the retrace.
void Frame(int16_t x_step, int16_t y_step, int16_t x_start, int16_t y_start) {
  DrawLogoZoom(x_step, y_step, x_start, y_start);
  ShowScreen();
  pc::CountFrameDrawn();
}

int16_t Wrap16(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

// LogoPos is eight bytes that BounceTick rewrites; it is copied with the tick held off.
double ReadLogoPos() {
  pc::Cli();
  double pos = LogoPos;
  pc::Sti();
  return pos;
}

void RunInterlude1() {
  BeginInterlude();
  SetTickHook(CountUpTick, "CountUpTick");
  while (TickCount < 1216) {
    int16_t s = Wrap16(TickCount / 4 - 240);
    Frame(s, s, Wrap16((64 - s) * 160), Wrap16((s - 64) * 10));
  }
  Frame(64, 64, 0, 0);
  for (int i = 0; i < 64; ++i) {
    SetWorkColor(static_cast<uint8_t>(150 + i), static_cast<uint8_t>(i / 8),
                 static_cast<uint8_t>(i / 4), static_cast<uint8_t>(i));
  }
  SetWorkColor(214, 8, 16, 63);
  UploadPalette();
  DrawFrameLines(214, 185);
}

void RunInterlude2() {
  BeginInterlude();
  SetTickHook(CountOddTick, "CountOddTick");
  // The tick may move a counter after the loop test; the clamps keep it in range.
  CounterA = 64;
  while (CounterA > 10) {
    if (CounterA < 10) CounterA = 11;
    Frame(64, CounterA, 0, Wrap16(-(64 - CounterA) * 15));
  }
  CounterB = 10;
  while (CounterB < 64) {
    if (CounterB > 64) CounterB = 63;
    Frame(64, CounterB, 0, Wrap16(-2 * CounterB * CounterB - 768));
  }
  Frame(64, 64, 0, -8960);
  SetWorkColor(255, 16, 16, 32);
  SetDacColor(255, 16, 16, 32);
}

void RunInterlude3() {
  BeginInterlude();
  SetTickHook(WhitenTick, "WhitenTick");
  CounterA = 64;
  while (CounterA > 8) {
    Frame(CounterA, CounterA, Wrap16((64 - CounterA) * 140),
          Wrap16((20 - (2 * CounterA + CounterA / 2)) * 64));
  }
}

void RunInterlude4() {
  BeginInterlude();
  LogoPos = 202;
  LogoSpeed = 0;
  LogoBounce = 5;
  LogoGravity = 0.1995;
  for (int i = 0; i < 64; ++i) {
    SetWorkColor(static_cast<uint8_t>(190 + i), static_cast<uint8_t>(i / 4),
                 static_cast<uint8_t>(i / 2), static_cast<uint8_t>(i));
  }
  UploadPalette();
  SetTickHook(BounceTick, "BounceTick");
  CounterA = 120;
  while (CounterA > 1) {
    int32_t q = Round((ReadLogoPos() - 1) * 64);
    Frame(64, 64, 0, Wrap16(-q));
  }
  Frame(64, 64, 0, -64);
  UploadPalette();
  DrawFrameLines(253, 198);
}

void RunInterlude5() {
  BeginInterlude();
  Frame(64, 64, 0, 0);
  SetTickHook(CountUpTick, "CountUpTick");
  UploadPalette();
  CounterB = 1;
  while (CounterB < 57) Frame(64, 64, 0, Wrap16(-4 * CounterB * CounterB));
}

}  // namespace

void DrawLogoZoom(int16_t x_step, int16_t y_step, int16_t x_start, int16_t y_start) {
  // Every row takes its pixels from the same columns of its source row: the columns are worked
  // out once, kLogoWidth standing for a column outside the logo (black). A row whose source
  // row is the last one drawn is that row again.
  uint16_t from[320];
  int16_t x = x_start;
  for (int column = 0; column < 320; ++column) {
    x = static_cast<int16_t>(x + x_step);
    int16_t k = static_cast<int16_t>(x >> 6);
    from[column] = (k >= 0 && k < kLogoWidth) ? static_cast<uint16_t>(k) : kLogoWidth;
  }
  uint8_t source[kLogoWidth + 1];
  source[kLogoWidth] = 0;
  const uint8_t* last_out = nullptr;
  int last_source_row = -1;
  int16_t y = y_start;
  int64_t drawn_rows = 0;
  for (int row = 0; row < 200; ++row) {
    uint8_t* out = VirtualScreen + row * 320;
    y = static_cast<int16_t>(y + y_step);
    int16_t r = static_cast<int16_t>(y >> 6);
    if (r < 0 || r > kLogoHeight) {
      std::memset(out, 0, 320);
      continue;
    }
    // Source rows count from 1; an r of 0 repeats row 0.
    int source_row = r == 0 ? 0 : r - 1;
    if (source_row == last_source_row) {
      std::memcpy(out, last_out, 320);
    } else {
      std::memcpy(source, LogoBitmap + source_row * kLogoWidth, kLogoWidth);
      for (int column = 0; column < 320; ++column) out[column] = source[from[column]];
      last_source_row = source_row;
    }
    last_out = out;
    ++drawn_rows;
  }
  pc::SpendWork(kZoomRowWork, 200);
  pc::SpendWork(kZoomPixelWork, drawn_rows * 320);
  pc::SpendWork(kBlankUnitWork, (200 - drawn_rows) * 80);
}

void BeginInterlude() {
  SetTickHook(NoTick, "NoTick");
  std::memcpy(WorkPalette, LogoPalette, pc::kDacBytes);
  pc::SpendMemory(pc::kDacBytes);
  WaitRetraceStart();
  WaitRetraceEnd();
  WaitRetraceStart();
  UploadPalette();
  CounterA = 0;
  CounterB = 0;
}

void DrawFrameLines(uint8_t top_colour, uint16_t lower_row) {
  uint8_t* video = pc::VideoMemory();
  for (int i = 1; i <= 320; ++i) {
    uint8_t colour = static_cast<uint8_t>(top_colour - i / 5);
    video[RowOffset[kFrameLineRow] + i - 1] = colour;
    video[RowOffset[lower_row] + 320 - i] = colour;
    pc::SpendWork(kLinePixelWork);
    pc::SpendVideoWrite(2);
    if (i % 4 == 3) {
      WaitRetraceStart();
      WaitRetraceEnd();
    }
  }
}

void CountUpTick() {
  CounterA = static_cast<int16_t>(CounterA + 4);
  CounterB = static_cast<int16_t>(CounterB + 1);
}

void CountOddTick() {
  if ((TickCount & 1) == 0) return;
  CounterA = static_cast<int16_t>(CounterA - 1);
  CounterB = static_cast<int16_t>(CounterB + 1);
}

void WhitenTick() {
  if ((TickCount & 1) != 0) {
    CounterB = static_cast<int16_t>(CounterB + 1);
    CounterA = static_cast<int16_t>(CounterA - 1);
  }
  if (CounterA < 40) {
    for (int i = 0; i < pc::kDacBytes; ++i) {
      if (WorkPalette[i] < 63) ++WorkPalette[i];
    }
    pc::SpendWork(kWhitenByteWork, pc::kDacBytes);
    UploadPalette();
  }
}

void BounceTick() {
  LogoSpeed = LogoSpeed + LogoGravity;
  LogoPos = LogoPos - LogoSpeed;
  if (LogoPos < 3) {
    LogoSpeed = LogoBounce - 11;
    LogoBounce = LogoBounce + 2;
    if (LogoBounce > 11) {
      LogoBounce = 11;
      LogoGravity = 0;
    }
  }
  pc::SpendWork(kBounceWork);
  CounterA = static_cast<int16_t>(CounterA - 1);
}

void RunBiglogo(int16_t n) {
  switch (static_cast<uint8_t>(n)) {
    case 1:
      RunInterlude1();
      break;
    case 2:
      RunInterlude2();
      break;
    case 3:
      RunInterlude3();
      break;
    case 4:
      RunInterlude4();
      break;
    case 5:
      RunInterlude5();
      break;
    default:
      BeginInterlude();
      break;
  }
}
