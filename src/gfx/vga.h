// Vga: the adapter as the show uses it. Mode 13h and the row table, the pixel plotter slot,
// direct DAC writes, the two palettes in memory with their one-step fade and the retrace waits.
#pragma once
#include <cstdint>

#include "pc/clock.h"
#include "pc/profile.h"
#include "pc/vga.h"

// WorkPalette is what UploadPalette sends; TargetPalette, stored right behind it, is what
// FadeStep moves it toward. 256 x (red, green, blue), 0..63 each.
extern uint8_t Palettes[2 * pc::kDacBytes];
inline uint8_t* const WorkPalette = Palettes;
inline uint8_t* const TargetPalette = Palettes + pc::kDacBytes;

// 0 until SetMode13, then 320.
extern uint16_t BytesPerLine;
// RowOffset[y] = y x BytesPerLine, kept to 16 bits; built once after SetMode13.
extern uint16_t RowOffset[1025];

// The pixel plotter slot: x counted from 1, y from 0. Holds PutPixelLinear during all parts.
using PutPixelProc = void (*)(uint16_t x, uint16_t y, uint8_t colour);
extern PutPixelProc PutPixel;

// Called by StartUp: the BIOS mode set to 13h (clears video memory, default colours).
void SetMode13();
// Called by StartUp and CloseDown: the BIOS mode set to 80 x 25 text.
void SetTextMode();
void BuildRowOffset();
void PutPixelLinear(uint16_t x, uint16_t y, uint8_t colour);

// PutPixelLinear's work, charged to `clock` (pc::MachineClock or a loop's pc::LoopClock).
template <typename Clock>
inline void PutPixelLinearOn(Clock& clock, uint16_t x, uint16_t y, uint8_t colour) {
  // PutPixelLinear: the call, the table look-up, the add and the store to video memory.
  constexpr pc::Work kPutPixelWork{.alu = 4, .mem = 2, .call = 1};
  // Rows past the table wrap the same way the table does.
  uint16_t row = y <= 1024 ? RowOffset[y] : static_cast<uint16_t>(y * BytesPerLine);
  pc::VideoMemory()[static_cast<uint16_t>(row + x - 1)] = colour;
  clock.Spend(pc::WorkPs(kPutPixelWork) + pc::Profile().video_write_ps);
}

// A plot through the PutPixel slot from a loop with its own clock: the linear plotter's work
// charged to that clock, any other plotter called with the machine clock brought up to date.
template <typename Clock>
inline void PutPixelOn(Clock& clock, uint16_t x, uint16_t y, uint8_t colour) {
  if (PutPixel == PutPixelLinear) {
    PutPixelLinearOn(clock, x, y, colour);
  } else {
    clock.Sync();
    PutPixel(x, y, colour);
    clock.Resume();
  }
}

void SetDacColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
// Sends all of WorkPalette to the DAC after one index write; called from frame loops and ticks.
void UploadPalette();
void SetWorkColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
void SetTargetColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
// Moves every byte of WorkPalette one step toward TargetPalette; does not touch the DAC.
void FadeStep();

// Poll the input status register until the vertical retrace starts, or until it ends.
void WaitRetraceStart();
void WaitRetraceEnd();

// Resets the module's variables to their program-start values (for tests).
void InitVga();
