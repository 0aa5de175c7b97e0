// The VGA adapter: 64 KiB of video memory at segment A000h, the DAC, the input status register,
// the BIOS mode set (INT 10h, AH = 00h), and the frame timing of a 70 Hz mode.
#pragma once
#include <cstdint>

#include "pc/clock.h"

namespace pc {

enum class VideoMode : uint8_t { kText = 0x03, kMode13 = 0x13 };

inline constexpr int kVideoMemoryBytes = 65'536;
inline constexpr int kDotClockHz = 25'175'000;
inline constexpr int kDotsPerLine = 800;
inline constexpr int kLinesPerFrame = 449;
inline constexpr int kRetraceFirstLine = 412;  // status bit 3 is set on lines 412 and 413
inline constexpr int kRetraceLines = 2;
inline constexpr int64_t kDotsPerFrame = int64_t{kDotsPerLine} * kLinesPerFrame;
// A frame's period cut to whole nanoseconds (70.086 frames a second), for clocks that count them.
inline constexpr int64_t kFramePeriodNs = kDotsPerFrame * 1'000'000'000 / kDotClockHz;
// The picture of mode 13h: one byte a pixel, row by row.
inline constexpr int kMode13Width = 320;
inline constexpr int kMode13Height = 200;
// On the 4:3 monitor a pixel of mode 13h is 5 wide to 6 high: the picture at whole square
// pixels is 1600 x 1200.
inline constexpr int kMode13PixelWidth = 5;
inline constexpr int kMode13PixelHeight = 6;

// The DAC's 256 entries of red, green and blue, 6 bits each in a byte: a whole palette.
inline constexpr int kDacEntries = 256;
inline constexpr int kDacBytes = kDacEntries * 3;

// A DAC value (6 bits) as 8 bits: its top bits repeated below it, so 0 stays 0 and 63 is 255.
inline constexpr uint8_t DacTo8Bit(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

namespace detail {
extern uint8_t video_memory[kVideoMemoryBytes];
}

// Video memory at A000:0000. Writers charge their bus time themselves (SpendVideoWrite).
inline uint8_t* VideoMemory() { return detail::video_memory; }

// BIOS video service 00h: mode 13h clears video memory and loads the default 256 colours;
// mode 3 clears the text screen and loads the 16 text colours.
void BiosSetVideoMode(VideoMode mode);
VideoMode CurrentVideoMode();

// The DAC as the card holds it: 256 x (red, green, blue), 6 bits each.
const uint8_t* Dac();

// Port side (called from ports.cpp).
void VgaWriteDacIndex(uint8_t index);
void VgaWriteDacReadIndex(uint8_t index);
void VgaWriteDacData(uint8_t value);
uint8_t VgaReadDacData();
uint8_t VgaReadStatus();
// The first moment after now at which the input status register reads differently (a loop
// polling it skips the passes before it with SkipIdlePasses).
Picos VgaStatusChangePs();

// Time of the start (scan line 0) of frame n, counted from power-on.
Picos FrameStartPs(uint64_t n);
// Frames started since power-on.
uint64_t FrameCount();

namespace detail {
extern Picos frame_next_ps;
void FrameEvent();
void ResetVga();
}  // namespace detail

}  // namespace pc
