// Loudness, loudness range, band levels and solo renders of the music for check_assets.
#include "music_measures.h"

#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Turns interleaved stereo floats into loudness and level figures, and renders modules to such
// floats with libopenmpt. MeasureLoudness runs the K-weighting filters once and keeps only the
// power of 100 ms blocks; the loudness functions then average windows of these blocks, so many
// stretches can be measured from one track. The band and RMS figures go back to the samples
// instead. Silence comes out as -200 rather than minus infinity, which keeps later subtractions
// finite.
constexpr double kPi = 3.14159265358979323846;
// 44,100 / 10 = 4,410 frames: four blocks make the 400 ms window of the integrated loudness,
// thirty the 3 s window.
constexpr size_t kBlockFrames = kMeasureRate / 10;

// BS.1770's two stages, the head's high shelf and the low cut, for any rate.
void KWeighting(Biquad* shelf, Biquad* cut) {
  double k = std::tan(kPi * 1681.974450955533 / kMeasureRate), q = 0.7071752369554196;
  double vh = std::pow(10.0, 3.999843853973347 / 20), vb = std::pow(vh, 0.4996667741545416);
  double a0 = 1 + k / q + k * k;
  shelf->b0 = (vh + vb * k / q + k * k) / a0, shelf->b1 = 2 * (k * k - vh) / a0,
  shelf->b2 = (vh - vb * k / q + k * k) / a0;
  shelf->a1 = 2 * (k * k - 1) / a0, shelf->a2 = (1 - k / q + k * k) / a0;
  k = std::tan(kPi * 38.13547087602444 / kMeasureRate), q = 0.5003270373238773;
  a0 = 1 + k / q + k * k;
  cut->b0 = 1, cut->b1 = -2, cut->b2 = 1, cut->a1 = 2 * (k * k - 1) / a0,
  cut->a2 = (1 - k / q + k * k) / a0;
}

// The mean power of `blocks` consecutive 100 ms blocks from `first`.
double WindowPower(const LoudnessTrack& t, size_t first, size_t blocks) {
  double sum = 0;
  for (size_t i = first; i < first + blocks && i < t.block_power.size(); ++i)
    sum += t.block_power[i];
  // Divides by the window's nominal length, so blocks past the end of the track count as silence:
  // 10 blocks present out of 30 give a third of their mean power.
  return sum / static_cast<double>(blocks);
}

// The first whole block at or after `seconds`, and the end of the last whole block before it.
size_t FirstBlock(double seconds) {
  // A block cut by the boundary belongs to neither side: for 7.333 s this gives 74 and EndBlock
  // gives 73, leaving block 73 out. The 1e-9 keeps rounding from pushing an exact tenth of a
  // second into the next block.
  return static_cast<size_t>(std::ceil(std::max(0.0, seconds) * 10 - 1e-9));
}
size_t EndBlock(double seconds) {
  return static_cast<size_t>(std::floor(std::max(0.0, seconds) * 10 + 1e-9));
}

}  // namespace

Biquad LowPass(double hz, double q, double rate) {
  // The tangent makes up for the bilinear transform's warping, so the corner lands on `hz`; that
  // needs `hz` below half of `rate`, where the tangent has its pole.
  double w = std::tan(kPi * hz / rate), n = 1 / (1 + w / q + w * w);
  Biquad f;
  f.b0 = w * w * n, f.b1 = 2 * f.b0, f.b2 = f.b0, f.a1 = 2 * (w * w - 1) * n,
  f.a2 = (1 - w / q + w * w) * n;
  return f;
}
Biquad HighPass(double hz, double q, double rate) {
  double w = std::tan(kPi * hz / rate), n = 1 / (1 + w / q + w * w);
  Biquad f;
  // The b terms sum to 0, so a constant offset is blocked, while the gain at half the rate is 1.
  f.b0 = n, f.b1 = -2 * n, f.b2 = n, f.a1 = 2 * (w * w - 1) * n, f.a2 = (1 - w / q + w * w) * n;
  return f;
}

// Expects the two sides' powers added, not averaged: a power of 0.1 gives -10.691.
double Lufs(double power) { return power > 0 ? -0.691 + 10 * std::log10(power) : -200; }

LoudnessTrack MeasureLoudness(const std::vector<float>& pcm) {
  LoudnessTrack t;
  Biquad shelf[2], cut[2];
  for (int side = 0; side < 2; ++side) KWeighting(&shelf[side], &cut[side]);
  double sum = 0;
  size_t frames = pcm.size() / 2;
  for (size_t i = 0; i < frames; ++i) {
    for (int side = 0; side < 2; ++side) {
      double y = cut[side](shelf[side](pcm[2 * i + side]));
      sum += y * y;
    }
    // Dividing by frames, not samples, leaves the sides summed as Lufs expects. A last block of
    // under 100 ms is dropped.
    if ((i + 1) % kBlockFrames == 0) t.block_power.push_back(sum / kBlockFrames), sum = 0;
  }
  return t;
}

double IntegratedLufs(const LoudnessTrack& t, double from_s, double to_s) {
  std::vector<double> blocks;
  for (size_t b = FirstBlock(from_s); b + 4 <= EndBlock(to_s); ++b) {
    double p = WindowPower(t, b, 4);
    if (Lufs(p) > -70) blocks.push_back(p);
  }
  if (blocks.empty()) return -200;
  double mean = 0;
  for (double p : blocks) mean += p / static_cast<double>(blocks.size());
  // The mean is taken over powers, not over LUFS values, and sets the second gate: a mean of -14
  // LUFS drops blocks at -24 or below.
  double gate = Lufs(mean) - 10, sum = 0;
  int n = 0;
  for (double p : blocks) {
    if (Lufs(p) > gate) sum += p, ++n;
  }
  return n > 0 ? Lufs(sum / n) : -200;
}

double ShortTermLufs(const LoudnessTrack& t, double at_s) {
  size_t end = EndBlock(at_s);
  // Before 3 s have passed the window is the track's first 3 s, which also keeps `end - 30` from
  // wrapping below zero.
  return end < 30 ? Lufs(WindowPower(t, 0, 30)) : Lufs(WindowPower(t, end - 30, 30));
}

double LoudnessRangeLu(const LoudnessTrack& t, double from_s, double to_s) {
  std::vector<double> windows;
  for (size_t b = FirstBlock(from_s); b + 30 <= EndBlock(to_s); ++b) {
    double p = WindowPower(t, b, 30);
    if (Lufs(p) > -70) windows.push_back(p);
  }
  if (windows.size() < 2) return 0;
  double mean = 0;
  for (double p : windows) mean += p / static_cast<double>(windows.size());
  std::vector<double> kept;
  for (double p : windows) {
    if (Lufs(p) > Lufs(mean) - 20) kept.push_back(Lufs(p));
  }
  std::sort(kept.begin(), kept.end());
  auto at = [&](double q) {
    // Nearest rank without interpolation: with 41 windows kept, 0.95 picks index 38 and 0.10 index
    // 4. `kept` has an entry here, as the loudest window can't lie under the gate.
    return kept[static_cast<size_t>(std::lround(q * static_cast<double>(kept.size() - 1)))];
  };
  return at(0.95) - at(0.10);
}

double BandLevelDb(const std::vector<float>& pcm, double low_hz, double high_hz, double from_s,
                   double to_s) {
  Biquad lp1 = LowPass(high_hz, 0.5412, kMeasureRate), lp2 = LowPass(high_hz, 1.3066, kMeasureRate);
  Biquad hp1 = HighPass(std::max(low_hz, 1.0), 0.5412, kMeasureRate),
         hp2 = HighPass(std::max(low_hz, 1.0), 1.3066, kMeasureRate);
  size_t from = static_cast<size_t>(std::max(0.0, from_s) * kMeasureRate),
         to = std::min(pcm.size() / 2, static_cast<size_t>(to_s * kMeasureRate));
  // Settle the filters for 100 ms before the stretch.
  size_t start = from > kBlockFrames ? from - kBlockFrames : 0;
  double sum = 0;
  for (size_t i = start; i < to; ++i) {
    double y = lp2(lp1(0.5 * (pcm[2 * i] + pcm[2 * i + 1])));
    if (low_hz > 0) y = hp2(hp1(y));
    // The lead-in samples run through the filters but aren't summed, so the filters' start-up
    // doesn't colour the level.
    if (i >= from) sum += y * y;
  }
  return to > from && sum > 0 ? 10 * std::log10(sum / static_cast<double>(to - from)) : -200;
}

double SampleShareAboveDb(const std::vector<int8_t>& data, double rate_hz, double hz) {
  Biquad hp1 = HighPass(hz, 0.5412, rate_hz), hp2 = HighPass(hz, 1.3066, rate_hz);
  double all = 0, above = 0;
  for (int8_t v : data) {
    double y = hp2(hp1(v));
    // Both sums use raw 8-bit units, so the scale cancels in the ratio; a result of -20 means a
    // hundredth of the power lies above `hz`.
    all += static_cast<double>(v) * v, above += y * y;
  }
  return all > 0 && above > 0 ? 10 * std::log10(above / all) : -200;
}

double RmsDb(const std::vector<float>& pcm, double from_s, double to_s) {
  // Doubling after the cast keeps both bounds even, so the stretch starts on a left sample and
  // holds whole frames.
  size_t from = 2 * static_cast<size_t>(std::max(0.0, from_s) * kMeasureRate);
  size_t to = std::min(pcm.size(), 2 * static_cast<size_t>(std::max(0.0, to_s) * kMeasureRate));
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(pcm[i]) * pcm[i];
  return to > from && sum > 0 ? 10 * std::log10(sum / static_cast<double>(to - from)) : -200;
}

std::vector<std::string> SampleNames(const std::vector<uint8_t>& m) {
  std::vector<std::string> names;
  for (int s = 0; s < 31 && 20 + s * 30 + 22 <= static_cast<int>(m.size()); ++s) {
    const char* at = reinterpret_cast<const char*>(&m[20 + s * 30]);
    // A name that fills all 22 bytes has no terminating zero, hence the bounded length.
    names.emplace_back(at, strnlen(at, 22));
  }
  return names;
}

bool RenderModule(const std::vector<uint8_t>& module, const std::set<std::string>& solo,
                  std::vector<float>* pcm, int rate_hz) {
  try {
    openmpt::module_ext mod(module);
    if (!solo.empty()) {
      auto* live =
          static_cast<openmpt::ext::interactive*>(mod.get_interface(openmpt::ext::interactive_id));
      std::vector<std::string> names = SampleNames(module);
      for (int s = 0; s < mod.get_num_samples() && s < static_cast<int>(names.size()); ++s) {
        // Slots count from 0 here, as in `names`. The match is exact, so a sample with any other
        // spelling is muted.
        live->set_instrument_mute_status(s, solo.count(names[s]) == 0);
      }
    }
    std::vector<float> block(2 * 4410);
    for (;;) {
      size_t n = mod.read_interleaved_stereo(rate_hz, 4410, block.data());
      if (n == 0) return true;
      // `n` counts frames, so twice as many floats are taken. They are added after whatever `pcm`
      // already holds.
      pcm->insert(pcm->end(), block.begin(), block.begin() + static_cast<long>(n * 2));
    }
  } catch (const std::exception&) {
    return false;
  }
}
