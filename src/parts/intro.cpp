// Intro: the opening picture, drawn in black and then shown by four palette fades with holds
// between them, timed against fixed tick counts.
#include "parts/intro.h"

#include <cstring>

#include "gfx/velmhigh.h"
#include "gfx/vga.h"
#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/profile.h"
#include "system/runtime.h"
#include "system/show_data.h"
#include "system/tick.h"

namespace {

// Where picture pixel (0, 0) goes, in the plotter's coordinates (x counted from 1).
constexpr uint16_t kPictureLeft = 24;
constexpr uint16_t kPictureTop = 60;

constexpr int kFadeIterations = 63;

// One pass of a loop that waits for a tick: load TickCount, compare, jump.
constexpr pc::Work kTickPollWork{.alu = 2, .mem = 1, .branch = 1};
// One entry of the monochrome palette: three loads, the sum, a shift, two halvings, stores.
constexpr pc::Work kMonoEntryWork{.alu = 6, .mem = 6, .branch = 1};

void WaitForTick(int32_t tick) { WaitUntilTick(tick, kTickPollWork); }

// The picture as stored behind the marker. The buffer is cleared first, so whatever cannot be
// read (no file, a bad seek, a short or failed read) shows as colour 0 and the timing runs on.
void LoadPicture(uint8_t* buffer) {
  std::memset(buffer, 0, kPictureBytes);
  pc::SpendMemory(kPictureBytes);
  int handle = pc::DosOpen(pc::ExePath());
  if (handle < 0) return;
  if (pc::DosSeek(handle, DataOffset)) {
    pc::Cli();
    int64_t got = pc::DosRead(handle, buffer, kPictureBytes);
    pc::Sti();
    if (got < 0) std::memset(buffer, 0, kPictureBytes);
  }
  pc::DosClose(handle);
}

void DrawPicture(const uint8_t* buffer) {
  for (uint16_t row = 0; row < kPictureHeight; ++row) {
    for (uint16_t column = 0; column < kPictureWidth; ++column) {
      PutPixel(static_cast<uint16_t>(column + kPictureLeft),
               static_cast<uint16_t>(row + kPictureTop), buffer[row * kPictureWidth + column]);
    }
  }
}

// The first sixteen colours as a dim blue-tinted grey, and the dark blue of entry 23 held
// almost black, while everything else stays black.
void SetMonochromeTarget() {
  std::memset(Palettes, 0, sizeof Palettes);
  pc::SpendMemory(sizeof Palettes);
  for (int i = 1; i <= 16; ++i) {
    const uint8_t* e = PicturePalette + i * 3;
    uint8_t s = static_cast<uint8_t>((e[0] + e[1] + e[2]) / 8);
    SetTargetColor(static_cast<uint8_t>(i), static_cast<uint8_t>(s / 2),
                   static_cast<uint8_t>(s / 2), s);
  }
  pc::SpendWork(kMonoEntryWork, 16);
  SetTargetColor(23, 4, 2, 2);
}

// The four fades differ only in where the uploads, the steps and the retrace waits fall in an
// iteration: one step per three displayed frames for the first, per two for the others.
void FadeIn() {
  for (int n = 0; n < kFadeIterations; ++n) {
    WaitRetraceStart();
    UploadPalette();
    FadeStep();
    WaitRetraceEnd();
    WaitRetraceStart();
    WaitRetraceEnd();
    WaitRetraceStart();
    WaitRetraceEnd();
    WaitRetraceStart();
  }
}

void FadeToFirstColours() {
  for (int n = 0; n < kFadeIterations; ++n) {
    WaitRetraceStart();
    UploadPalette();
    FadeStep();
    WaitRetraceEnd();
    WaitRetraceStart();
    WaitRetraceEnd();
    WaitRetraceStart();
  }
}

void FadeToPicture() {
  for (int n = 0; n < kFadeIterations; ++n) {
    UploadPalette();
    FadeStep();
    WaitRetraceStart();
    WaitRetraceEnd();
    WaitRetraceStart();
    WaitRetraceEnd();
  }
}

void FadeOut() {
  for (int n = 0; n < kFadeIterations; ++n) {
    WaitRetraceStart();
    UploadPalette();
    WaitRetraceEnd();
    FadeStep();
    WaitRetraceStart();
    WaitRetraceEnd();
  }
}

}  // namespace

void RunIntro() {
  uint8_t* picture = static_cast<uint8_t*>(GetMemOrDie(kPictureBytes, "the opening picture"));
  SetTickHook(NoTick, "NoTick");
  LoadPicture(picture);

  WaitRetraceStart();
  for (int i = 0; i <= 255; ++i) SetDacColor(static_cast<uint8_t>(i), 0, 0, 0);
  DrawPicture(picture);

  SetMonochromeTarget();
  WaitForTick(53);
  FadeIn();

  // Entries 1 to 20 and the red of entry 21 take their real colours; entry 23 stays at
  // (4, 2, 2) and the teal ramp 144..254 stays black until the next fade.
  std::memcpy(TargetPalette + 3, PicturePalette + 3, 61);
  pc::SpendMemory(61);
  FadeToFirstColours();

  WaitForTick(550);
  std::memcpy(TargetPalette, PicturePalette, pc::kDacBytes);
  pc::SpendMemory(pc::kDacBytes);
  FadeToPicture();

  std::memset(TargetPalette, 0, pc::kDacBytes);
  pc::SpendMemory(pc::kDacBytes);
  WaitForTick(800);
  FadeOut();

  ClearVirtualScreen();
  ShowScreen();
  FreeMem(picture);
}
