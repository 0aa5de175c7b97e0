// The music's clock over long runs: how many card samples each tick takes at rates where a tick
// is not a whole number of samples, where the card's samples fall in the rendered frames, and
// the mixing rate and tuning chosen for each card rate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "sound/tick_timing.h"

namespace {

struct Played {
  std::vector<uint64_t> first_sample;       // the card sample each tick starts with
  std::vector<std::vector<size_t>> frames;  // the rendered frames each tick's samples took
};

// Plays `ticks` ticks, the k-th at tempos[k / every % size], through a clock at `rate_hz`, the
// mixer rendering each tick at MixRateFor(rate_hz); keeps the frames of the first `kept` ticks.
Played Play(int rate_hz, const std::vector<int>& tempos, int every, uint64_t ticks, size_t kept) {
  sound::TickTiming clock;
  clock.SetCardRate(rate_hz);
  int mix_hz = sound::MixRateFor(rate_hz);
  Played run;
  for (uint64_t sample = 0; run.first_sample.size() <= ticks; ++sample) {
    while (!clock.InTick()) {
      int tempo = tempos[clock.ticks() / uint64_t(every) % tempos.size()];
      clock.BeginTick(tempo, sound::MixerTickFrames(mix_hz, tempo));
      run.first_sample.push_back(sample);
      if (run.frames.size() < kept) run.frames.emplace_back();
    }
    size_t frame = clock.TakeSample();
    if (clock.ticks() <= kept) run.frames.back().push_back(frame);
  }
  return run;
}

// The exact first card sample of every tick: the first at or after the tick's start, with a
// tick of tempo T lasting 5 / (2 T) s, summed as a fraction over a common denominator.
std::vector<uint64_t> ExactStarts(int rate_hz, const std::vector<int>& tempos, int every,
                                  uint64_t ticks) {
  int64_t den = 1;
  for (int t : tempos) den = std::lcm(den, int64_t{2} * t);
  std::vector<uint64_t> starts;
  __int128 num = 0;  // the tick's start in card samples, times den
  for (uint64_t k = 0; k <= ticks; ++k) {
    starts.push_back(static_cast<uint64_t>((num + den - 1) / den));
    int tempo = tempos[k / uint64_t(every) % tempos.size()];
    num += __int128{5} * rate_hz * (den / (int64_t{2} * tempo));
  }
  return starts;
}

TEST(MusicClock, TicksTakeTheirExactShareOfCardSamplesOverALongRun) {
  struct Case {
    int rate_hz;
    std::vector<int> tempos;
    int every;
    int64_t slack;
  };
  const Case cases[] = {
      {11'025, {125}, 1, 0},
      {11'111, {125}, 1, 0},
      {21'739, {125}, 1, 0},
      {4'000, {255}, 1, 0},
      {44'100, {130}, 1, 0},
      {8'000, {33}, 1, 0},
      // A tempo change carries the part of a sample left over into the new tempo's units,
      // rounded to a few millionths of a sample, which may move a sample lying that close to
      // a tick's boundary into the next tick: never further.
      {11'025, {125, 97, 130, 33, 255}, 7, 1},
      {15'000, {125, 97}, 1, 1},
  };
  constexpr uint64_t kTicks = 100'000;  // 33 minutes at 125 BPM
  for (const Case& c : cases) {
    Played run = Play(c.rate_hz, c.tempos, c.every, kTicks, 0);
    std::vector<uint64_t> exact = ExactStarts(c.rate_hz, c.tempos, c.every, kTicks);
    int64_t worst = 0;
    for (uint64_t k = 0; k <= kTicks; ++k) {
      worst = std::max(worst, std::abs(int64_t(run.first_sample[k]) - int64_t(exact[k])));
    }
    EXPECT_LE(worst, c.slack) << c.rate_hz << " Hz, " << c.tempos.size() << " tempos";
    // Each tick takes the whole samples of its exact length, rounded one way or the other.
    for (uint64_t k = 0; k < kTicks; ++k) {
      int tempo = c.tempos[k / uint64_t(c.every) % c.tempos.size()];
      double share = 5.0 * c.rate_hz / (2.0 * tempo);
      double took = double(run.first_sample[k + 1] - run.first_sample[k]);
      if (std::abs(took - share) >= 1.0 + double(c.slack)) {
        ADD_FAILURE() << c.rate_hz << " Hz: tick " << k << " took " << took << " for " << share;
        break;
      }
    }
  }
}

TEST(MusicClock, CardTakesTheRenderedFrameUnderEachSample) {
  // Whole ticks at the mixing rate: the card takes every M-th rendered sample, the sample grid
  // running on across the tick boundary (a 220.5-sample tick starts half a card sample in).
  Played even = Play(11'025, {125}, 1, 4, 4);
  ASSERT_EQ(sound::MixRateFor(11'025), 44'100);
  ASSERT_EQ(even.frames[0].size(), 221u);
  ASSERT_EQ(even.frames[1].size(), 220u);
  for (size_t j = 0; j < 221; ++j) EXPECT_EQ(even.frames[0][j], 4 * j);
  for (size_t j = 0; j < 220; ++j) EXPECT_EQ(even.frames[1][j], 2 + 4 * j);
  // A tick that is not whole (888 frames for 888.9 at 44,444 Hz): the frames are spread over
  // the whole tick, one card sample per four frames give or take one, from the first to the last.
  Played odd = Play(11'111, {125}, 1, 40, 40);
  for (const std::vector<size_t>& tick : odd.frames) {
    ASSERT_GE(tick.size(), 222u);
    EXPECT_LT(tick.front(), 4u);
    EXPECT_GE(tick.back(), 888u - 5u);
    for (size_t j = 1; j < tick.size(); ++j) {
      EXPECT_GE(tick[j] - tick[j - 1], 3u);
      EXPECT_LE(tick[j] - tick[j - 1], 4u);
    }
  }
}

TEST(MusicClock, MixingRateAndTuningForEachCardRate) {
  struct Case {
    int card_hz, mix_hz, tempo;
    size_t frames;
    double pitch;
  };
  const Case cases[] = {
      {11'025, 44'100, 125, 882, 1.0},
      {44'100, 44'100, 125, 882, 1.0},
      {22'050, 44'100, 125, 882, 1.0},
      {8'000, 48'000, 125, 960, 1.0},
      {4'000, 48'000, 125, 960, 1.0},
      {11'111, 44'444, 125, 888, 888.88 / 888},
      {44'100, 44'100, 97, 1'136, 1'136.5979381443299 / 1'136},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sound::MixRateFor(c.card_hz), c.mix_hz) << c.card_hz;
    EXPECT_EQ(sound::MixerTickFrames(c.mix_hz, c.tempo), c.frames) << c.card_hz;
    EXPECT_DOUBLE_EQ(sound::MixerPitchFactor(c.mix_hz, c.tempo), c.pitch) << c.card_hz;
  }
}

}  // namespace
