// Recording formats: the pictures' size and the sound's length.
#include "host/outputs/record_format.h"

#include "host/shared/text_screen.h"

// Sets the shared picture size and converts video frames to sound sample frames.
RecordFrameSize RecordFrameSizeFor(bool with_text_screens) {
  if (with_text_screens) return {kTextScreenWidth, kTextScreenHeight, 2};
  return {pc::kMode13Width, pc::kMode13Height, 1};
}

int64_t SampleFramesFor(int64_t frames, int rate_hz) {
  // The product is widened to 128 bits against overflow; half the divisor rounds it.
  __int128 num = static_cast<__int128>(frames) * kFrameRateDen * rate_hz;
  return static_cast<int64_t>((num + kFrameRateNum / 2) / kFrameRateNum);
}
