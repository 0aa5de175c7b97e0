// The music's clock: which rendered frame of the current tick each card sample takes, with the
// tick's exact length kept in whole units.
#include "sound/tick_timing.h"

#include <algorithm>

namespace sound {
namespace {

constexpr int64_t kMixFloorHz = 44'100;

// a x b / c, rounded to the nearest, for the rare changes of unit (tempo or rate).
int64_t ScaleRounded(int64_t a, int64_t b, int64_t c) {
  return static_cast<int64_t>((static_cast<__int128>(a) * b + c / 2) / c);
}

}  // namespace

size_t MixerTickFrames(int mix_rate_hz, int tempo) {
  int64_t frames = int64_t{5} * std::max(mix_rate_hz, 1) / (int64_t{2} * std::max(tempo, 1));
  return static_cast<size_t>(std::max<int64_t>(frames, 1));
}

double MixerPitchFactor(int mix_rate_hz, int tempo) {
  int64_t exact_num = int64_t{5} * std::max(mix_rate_hz, 1);
  int64_t exact_den = int64_t{2} * std::max(tempo, 1);
  size_t frames = MixerTickFrames(mix_rate_hz, tempo);
  if (exact_num % exact_den == 0) return 1.0;
  return double(exact_num) / double(exact_den) / double(frames);
}

int MixRateFor(int card_rate_hz) {
  int64_t rate = std::max(card_rate_hz, 1);
  return static_cast<int>((kMixFloorHz + rate - 1) / rate * rate);
}

void TickTiming::SetCardRate(int rate_hz) {
  if (rate_hz <= 0 || rate_hz == rate_hz_) return;
  if (frames_ != 0) {
    phase_ = ScaleRounded(phase_, rate_hz, rate_hz_);
    length_ = 5 * kSubsteps * rate_hz;
  }
  rate_hz_ = rate_hz;
}

void TickTiming::BeginTick(int tempo, size_t frames) {
  tempo = std::max(tempo, 1);
  if (frames_ == 0) {
    phase_ = 0;
  } else {
    // What the last card sample reached past the tick's end, now in the new tempo's units.
    phase_ = ScaleRounded(std::max<int64_t>(phase_ - length_, 0), tempo, tempo_);
  }
  tempo_ = tempo;
  frames_ = std::max<size_t>(frames, 1);
  length_ = 5 * kSubsteps * rate_hz_;
  ++ticks_;
}

size_t TickTiming::TakeSample() {
  size_t frame =
      static_cast<size_t>(static_cast<__int128>(phase_) * static_cast<int64_t>(frames_) / length_);
  phase_ += 2 * kSubsteps * tempo_;
  return std::min(frame, frames_ - 1);
}

}  // namespace sound
