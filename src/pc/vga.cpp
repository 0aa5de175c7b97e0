// The VGA adapter in mode 13h and text mode 3, with a 25.175 MHz dot clock, 800 dots per line
// and 449 lines per frame (70.086 Hz).
//
//   3C7h  DAC read index (write): the entry read next through 3C9h
//   3C8h  DAC write index (write): resets the component counter to red
//   3C9h  DAC data: red, green, blue of the current entry, then the next entry (6 bits each)
//   3DAh  input status 1 (read): bit 3 vertical retrace (lines 412 and 413), bit 0 display
//         disabled (lines 400 to 448)
#include "pc/vga.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "pc/profile.h"
#include "pc/sinks.h"
#include "pc/text.h"
#include "pc/trace.h"
#include "pc/vga_internal.h"

namespace pc {
namespace {

std::array<uint8_t, kDacBytes> dac;
VideoMode mode = VideoMode::kText;
uint8_t dac_write_index = 0, dac_read_index = 0;
int dac_write_component = 0, dac_read_component = 0;
uint64_t frames = 0;         // frames started so far
Picos retrace_start_ps = 0;  // retrace window of the current frame
Picos retrace_end_ps = 0;
Picos blank_start_ps = 0;
Picos frame_end_ps = 0;
std::vector<FrameListener> listeners;

Picos DotsToPs(int64_t dots) {
  return static_cast<Picos>(static_cast<__int128>(dots) * kPicosPerSecond / kDotClockHz);
}

// The default 256-colour palette of the BIOS in mode 13h: the 16 EGA colours, 16 greys, then
// nine rings of 24 hues (three intensities by three saturations), then black.
void LoadDefaultDac() {
  static constexpr uint8_t kGreys[16] = {0,  5,  8,  11, 14, 17, 20, 24,
                                         28, 32, 36, 40, 45, 50, 56, 63};
  static constexpr uint8_t kLevels[9][5] = {
      {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  static constexpr uint8_t kHues[24][3] = {
      {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
      {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
      {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
  dac.fill(0);
  LoadTextDac(dac.data());
  // Mode 13h's first 16 entries are the 16 text colours in order.
  std::array<uint8_t, 48> first16;
  for (int i = 0; i < 16; ++i) std::memcpy(&first16[i * 3], &dac[kAttributeDac[i] * 3], 3);
  std::memcpy(dac.data(), first16.data(), 48);
  for (int i = 0; i < 16; ++i) std::memset(&dac[(16 + i) * 3], kGreys[i], 3);
  for (int ring = 0; ring < 9; ++ring) {
    for (int h = 0; h < 24; ++h) {
      uint8_t* e = &dac[(32 + ring * 24 + h) * 3];
      for (int c = 0; c < 3; ++c) e[c] = kLevels[ring][kHues[h][c]];
    }
  }
  std::memset(&dac[248 * 3], 0, 8 * 3);
}

void StartFrameTiming(uint64_t n) {
  Picos start = FrameStartPs(n);
  int64_t base = static_cast<int64_t>(n) * kDotsPerFrame;
  retrace_start_ps = DotsToPs(base + int64_t{kRetraceFirstLine} * kDotsPerLine);
  retrace_end_ps = DotsToPs(base + int64_t{kRetraceFirstLine + kRetraceLines} * kDotsPerLine);
  blank_start_ps = DotsToPs(base + int64_t{400} * kDotsPerLine);
  frame_end_ps = FrameStartPs(n + 1);
  (void)start;
}

}  // namespace

const uint8_t* Dac() { return dac.data(); }
VideoMode CurrentVideoMode() { return mode; }
uint64_t FrameCount() { return frames; }

Picos FrameStartPs(uint64_t n) { return DotsToPs(static_cast<int64_t>(n) * kDotsPerFrame); }

void BiosSetVideoMode(VideoMode new_mode) {
  Spend(Profile().dos_call_ps);
  mode = new_mode;
  dac_write_component = dac_read_component = 0;
  if (new_mode == VideoMode::kMode13) {
    std::memset(detail::video_memory, 0, kVideoMemoryBytes);
    LoadDefaultDac();
    SpendVideoWrite(kVideoMemoryBytes);
    Trace("mode", "13h");
  } else {
    LoadTextDac(dac.data());
    ClearTextScreen();
    Trace("mode", "text");
  }
}

void VgaWriteDacIndex(uint8_t index) {
  dac_write_index = index;
  dac_write_component = 0;
}

void VgaWriteDacReadIndex(uint8_t index) {
  dac_read_index = index;
  dac_read_component = 0;
}

void VgaWriteDacData(uint8_t value) {
  dac[dac_write_index * 3 + dac_write_component] = value & 63;
  if (++dac_write_component == 3) {
    dac_write_component = 0;
    ++dac_write_index;
  }
}

uint8_t VgaReadDacData() {
  uint8_t value = dac[dac_read_index * 3 + dac_read_component];
  if (++dac_read_component == 3) {
    dac_read_component = 0;
    ++dac_read_index;
  }
  return value;
}

uint8_t VgaReadStatus() {
  Picos t = Now();
  uint8_t status = 0;
  if (t >= retrace_start_ps && t < retrace_end_ps) status |= 0x08;
  if (t >= blank_start_ps && t < frame_end_ps) status |= 0x01;
  return status;
}

Picos VgaStatusChangePs() {
  // The edges of this frame in time order: display off (line 400), retrace on and off.
  Picos t = Now();
  for (Picos edge : {blank_start_ps, retrace_start_ps, retrace_end_ps}) {
    if (t < edge) return edge;
  }
  return frame_end_ps;
}

void AddFrameListener(FrameListener listener) { listeners.push_back(listener); }

namespace detail {

uint8_t video_memory[kVideoMemoryBytes];
Picos frame_next_ps = 0;

void FrameEvent() {
  uint64_t n = frames++;
  StartFrameTiming(n);
  frame_next_ps = FrameStartPs(n + 1);
  Reschedule();
  if (HaveFrameSinks()) {
    Frame f{};
    f.number = n;
    f.time_ps = FrameStartPs(n);
    f.tick = WatchedTickCount();
    f.mode = mode;
    f.pixels = video_memory;
    f.dac = dac.data();
    f.cells = TextCells();
    f.cursor_row = CursorRow();
    f.cursor_column = CursorColumn();
    EmitFrame(f);
  }
  for (FrameListener l : listeners) l();
}

void ResetVga() {
  std::memset(video_memory, 0, kVideoMemoryBytes);
  mode = VideoMode::kText;
  dac.fill(0);
  LoadTextDac(dac.data());
  dac_write_index = dac_read_index = 0;
  dac_write_component = dac_read_component = 0;
  frames = 0;
  frame_next_ps = 0;  // frame 0 starts at power-on
  StartFrameTiming(0);
}

}  // namespace detail

}  // namespace pc
