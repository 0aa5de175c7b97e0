// What a recording is made of: the frame rate, the pictures' size and the sound's length that
// every format shares (the format itself is chosen by the file's extension, record_kinds.h).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/shared/record_kinds.h"
#include "pc/vga.h"

// Frames per second of the 70 Hz mode as an exact ratio: the dot clock over the dots of a frame.
inline constexpr int64_t kFrameRateNum = pc::kDotClockHz;
inline constexpr int64_t kFrameRateDen = pc::kDotsPerFrame;

// The frames a recording is sent: the graphics pictures alone at 320 x 200, or (with the text
// screens) 640 x 400, where a graphics pixel is a 2 x 2 square and the text screen is drawn with
// the 8 x 16 font as the window draws it.
struct RecordFrameSize {
  int width, height;
  int graphics_scale;  // each mode-13h pixel is this many pixels across and down
};
RecordFrameSize RecordFrameSizeFor(bool with_text_screens);

// Sample frames that cover `frames` video frames at `rate_hz`, rounded to the nearest.
int64_t SampleFramesFor(int64_t frames, int rate_hz);
