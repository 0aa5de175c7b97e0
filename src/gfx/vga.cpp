// Vga: mode set, row table, plotter, DAC and palettes, retrace waits, number parsing.
#include "gfx/vga.h"

#include <cstring>

#include "pc/ports.h"
#include "pc/profile.h"
#include "pc/vga.h"

uint8_t Palettes[2 * pc::kDacBytes];
uint16_t BytesPerLine = 0;
uint16_t RowOffset[1025];
PutPixelProc PutPixel = nullptr;

namespace {

constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint16_t kInputStatus = 0x3DA;
constexpr uint8_t kRetraceBit = 0x08;

// One pass of a polling loop: IN, TEST, JZ.
constexpr pc::Work kPollWork{.alu = 1, .branch = 1};
// One byte of FadeStep: load two bytes, compare, step, store.
constexpr pc::Work kFadeByteWork{.alu = 3, .mem = 3, .branch = 1};

}  // namespace

void InitVga() {
  std::memset(Palettes, 0, sizeof Palettes);
  BytesPerLine = 0;
  std::memset(RowOffset, 0, sizeof RowOffset);
  PutPixel = nullptr;
}

void SetMode13() {
  BytesPerLine = pc::kMode13Width;
  pc::BiosSetVideoMode(pc::VideoMode::kMode13);
}

void SetTextMode() { pc::BiosSetVideoMode(pc::VideoMode::kText); }

void BuildRowOffset() {
  for (int y = 0; y <= 1024; ++y) RowOffset[y] = static_cast<uint16_t>(y * BytesPerLine);
  pc::SpendWork({.alu = 2, .mem = 1, .branch = 1}, 1025);
}

void PutPixelLinear(uint16_t x, uint16_t y, uint8_t colour) {
  pc::MachineClock clock;
  PutPixelLinearOn(clock, x, y, colour);
}

void SetDacColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  pc::Out(kDacWriteIndex, index);
  pc::Out(kDacData, red);
  pc::Out(kDacData, green);
  pc::Out(kDacData, blue);
}

void UploadPalette() {
  pc::Out(kDacWriteIndex, 0);
  for (int i = 0; i < pc::kDacBytes; ++i) pc::Out(kDacData, WorkPalette[i]);
}

void SetWorkColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  uint8_t* e = WorkPalette + index * 3;
  e[0] = red;
  e[1] = green;
  e[2] = blue;
}

void SetTargetColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  uint8_t* e = TargetPalette + index * 3;
  e[0] = red;
  e[1] = green;
  e[2] = blue;
}

void FadeStep() {
  for (int i = 0; i < pc::kDacBytes; ++i) {
    if (WorkPalette[i] > TargetPalette[i]) {
      --WorkPalette[i];
    } else if (WorkPalette[i] < TargetPalette[i]) {
      ++WorkPalette[i];
    }
  }
  pc::SpendWork(kFadeByteWork, pc::kDacBytes);
}

// A pass that finds nothing is the loop's work and the next IN; the passes that would read
// the status unchanged go by at once.
namespace {
pc::Picos RetracePollPassPs() { return pc::WorkPs(kPollWork) + pc::Profile().port_ps; }
}  // namespace

void WaitRetraceStart() {
  const pc::Picos pass_ps = RetracePollPassPs();
  while ((pc::In(kInputStatus) & kRetraceBit) == 0) {
    pc::SkipIdlePasses(pass_ps, pc::VgaStatusChangePs());
    pc::SpendWork(kPollWork);
  }
}

void WaitRetraceEnd() {
  const pc::Picos pass_ps = RetracePollPassPs();
  while ((pc::In(kInputStatus) & kRetraceBit) != 0) {
    pc::SkipIdlePasses(pass_ps, pc::VgaStatusChangePs());
    pc::SpendWork(kPollWork);
  }
}
