// The music's clock: lays the sound card's samples over the module's ticks by their exact
// length, so that the music's position never drifts from the module's tempo.
//
// The mixer (libopenmpt, in its classic tempo mode) plays a tick of 2.5 / tempo seconds as
// floor(rate x 2.5 / tempo) whole samples and drops the fraction: at 11,025 Hz and 125 BPM a
// tick of 220.5 samples becomes 220, and the music runs 0.227 % fast. So the player has the
// mixer render one tick at a time at a mixing rate that is a multiple of the card's rate, and
// this clock decides which of the tick's rendered frames each card sample takes: the one under
// the card sample's exact moment inside the tick. At 11,025 Hz a tick takes 220 or 221 card
// samples, carrying the fraction to the next; no sample is interpolated, and where the ticks
// are whole at the mixing rate (44,100 Hz at 125 BPM) the card simply takes every M-th
// rendered sample. Where they are not, the mixer's voices are tuned up by the share of the tick
// it dropped, so that the frames it renders hold the whole tick's sound at the right pitch.
// All of the timing is integer arithmetic: the same samples on every run.
#pragma once
#include <cstddef>
#include <cstdint>

namespace sound {

// The frames the mixer renders for one tick at `mix_rate_hz` and `tempo` BPM (its rounding).
size_t MixerTickFrames(int mix_rate_hz, int tempo);

// The pitch factor that makes the mixer's frames of a tick hold the whole tick: the tick's
// exact length over the frames rendered; exactly 1 where the tick is whole.
double MixerPitchFactor(int mix_rate_hz, int tempo);

// The rate to mix at for a card playing at `card_rate_hz`: the lowest multiple of it that
// reaches 44,100 Hz (11,025 Hz: 44,100; 11,111 Hz: 44,444; 44,100 Hz: itself).
int MixRateFor(int card_rate_hz);

class TickTiming {
 public:
  // The card's rate; may change at any moment, the position in the tick is kept.
  void SetCardRate(int rate_hz);
  // The next tick begins: `tempo` BPM, rendered by the mixer as `frames` frames (at least 1).
  // The part of a card sample the last tick left over is carried into this one.
  void BeginTick(int tempo, size_t frames);
  // True while the next card sample falls inside the current tick.
  bool InTick() const { return frames_ != 0 && phase_ < length_; }
  // The rendered frame of the current tick the next card sample takes; steps past the sample.
  // Only while InTick().
  size_t TakeSample();
  // Ticks begun so far.
  uint64_t ticks() const { return ticks_; }

 private:
  // Positions are counted in 1/(2 x tempo x kSubsteps) of a card sample, so that a card sample
  // (2 x tempo x kSubsteps) and a tick (5 x rate x kSubsteps) are both whole numbers of units.
  static constexpr int64_t kSubsteps = 1 << 16;
  int rate_hz_ = 0;
  int tempo_ = 0;
  size_t frames_ = 0;   // the current tick's rendered frames; 0 before the first tick
  int64_t length_ = 0;  // the current tick's length
  int64_t phase_ = 0;   // the next card sample's moment from the tick's start
  uint64_t ticks_ = 0;
};

}  // namespace sound
