// Measures of the music as a mixing engineer takes them: loudness after ITU-R BS.1770 (the
// K-weighted power of both sides, in LUFS), its range inside a stretch (EBU R 128's LRA, from
// 3-second windows), the level of a frequency band, and renders of the module with some of its
// samples muted (a solo of the lead, of the arpeggio). Used by the music checks of check_assets.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

constexpr int kMeasureRate = 44'100;

// One second-order section of a filter, run sample by sample.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double operator()(double x) {
    double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    return y;
  }
};
// Bilinear Butterworth sections (quality q: 0.5412 and 1.3066 make a fourth order) at `hz` for
// a signal at `rate`.
Biquad LowPass(double hz, double q, double rate);
Biquad HighPass(double hz, double q, double rate);
// Loudness units of a mean K-weighted power; -200 for silence.
double Lufs(double power);

// The K-weighted power of interleaved stereo (1.0 = full scale) in 100 ms blocks: what every
// loudness figure below is summed from.
struct LoudnessTrack {
  std::vector<double> block_power;  // mean square of both sides, summed, per 100 ms
};
LoudnessTrack MeasureLoudness(const std::vector<float>& pcm);

// Integrated loudness of [from, to) seconds, gated as BS.1770 gates it (400 ms blocks every
// 100 ms, absolute gate at -70 LUFS, relative gate 10 LU under the mean); -200 for silence.
double IntegratedLufs(const LoudnessTrack& track, double from_s, double to_s);
// Short-term loudness of the 3 seconds ending at `at_s`.
double ShortTermLufs(const LoudnessTrack& track, double at_s);
// The loudness range of [from, to): 95th minus 10th percentile of the 3-second loudness every
// 100 ms (whole windows inside the stretch), gated at -70 LUFS and 20 LU under their mean.
double LoudnessRangeLu(const LoudnessTrack& track, double from_s, double to_s);

// RMS level in dBFS of the mono mix of [from, to) seconds through a fourth-order Butterworth
// band pass from `low_hz` to `high_hz` (0: no high pass).
double BandLevelDb(const std::vector<float>& pcm, double low_hz, double high_hz, double from_s,
                   double to_s);
// RMS level in dBFS of signed 8-bit sample data above `hz`, played at `rate_hz`, relative to
// its whole level (fourth-order high pass): how much a sample has that a low rate folds back.
double SampleShareAboveDb(const std::vector<int8_t>& data, double rate_hz, double hz);

// RMS level in dBFS of [from, to) seconds, both sides.
double RmsDb(const std::vector<float>& pcm, double from_s, double to_s);

// The module rendered at `rate_hz` (44.1 kHz unless said) stereo by libopenmpt's defaults until
// it ends, with every sample whose name is not in `solo` muted (empty: all play). False when it
// cannot be played.
bool RenderModule(const std::vector<uint8_t>& module, const std::set<std::string>& solo,
                  std::vector<float>* pcm, int rate_hz = kMeasureRate);
// The module's sample names, slot 1 first.
std::vector<std::string> SampleNames(const std::vector<uint8_t>& module);
