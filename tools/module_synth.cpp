// Sample synthesis for make_module. Pitches follow the tracker's scale: a sample played at
// C-2 runs at 8,363 Hz, so a looped cycle of N samples sounds 8,363 / N Hz at C-2. Drums and
// one-shots are made at 16,726 Hz to be played at C-3. Noise comes from a fixed generator.
#include "module_synth.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDrumRate = 16'726;

struct Noise {
  uint32_t state;
  double Next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
  }
};

double Param(const std::map<std::string, double>& p, const char* key, double fallback) {
  auto it = p.find(key);
  return it == p.end() ? fallback : it->second;
}

// Scales to the loudest sample times `gain` and stores as signed 8-bit.
std::vector<int8_t> Quantise(const std::vector<double>& v, double gain) {
  double peak = 1e-9;
  for (double x : v) peak = std::max(peak, std::fabs(x));
  std::vector<int8_t> out(v.size());
  for (size_t i = 0; i < v.size(); ++i)
    out[i] = static_cast<int8_t>(std::lround(std::clamp(v[i] / peak * gain * 127, -127.0, 127.0)));
  // Even length, as the module stores lengths in words.
  if (out.size() % 2 != 0) out.push_back(0);
  return out;
}

// The kick: a sine falling from a snap at 1 kHz to its body near 48 Hz, driven into a soft
// clip, with a short burst of bright noise on top (its click, what small speakers play).
std::vector<double> Kick(double seconds, double click_level) {
  std::vector<double> v(static_cast<size_t>(seconds * kDrumRate));
  Noise n{31};
  double phase = 0, low = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    double t = static_cast<double>(i) / kDrumRate;
    double f = 48 + 150 * std::exp(-t * 30) + 900 * std::exp(-t * 250);
    phase += 2 * kPi * f / kDrumRate;
    double x = n.Next();
    low += (x - low) * 0.35;
    double click = (x - low) * std::exp(-t * 450) * click_level;
    v[i] = std::tanh(1.8 * std::sin(phase) * std::exp(-t * 7.5)) + click;
  }
  return v;
}

// A fourth-order Butterworth low pass (high = false) or high pass over `v` at `rate`, in place:
// the hats and cymbals keep below what an 11,025 Hz card can hold, and above the snare.
void Butterworth(std::vector<double>* v, double hz, bool high) {
  for (double q : {0.5412, 1.3066}) {
    double w = std::tan(kPi * hz / kDrumRate), n = 1 / (1 + w / q + w * w);
    double b0 = high ? n : w * w * n, b1 = high ? -2 * n : 2 * w * w * n, b2 = b0;
    double a1 = 2 * (w * w - 1) * n, a2 = (1 - w / q + w * w) * n;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double& x : *v) {
      double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1, x1 = x, y2 = y1, y1 = y, x = y;
    }
  }
}

// Noise through a one-pole high pass (bright) or low pass, with a decay.
std::vector<double> NoiseHit(double seconds, double decay, double brightness, uint32_t seed) {
  std::vector<double> v(static_cast<size_t>(seconds * kDrumRate));
  Noise n{seed};
  double low = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    double t = static_cast<double>(i) / kDrumRate;
    double x = n.Next();
    low += (x - low) * (1 - brightness);
    v[i] = (x - low) * std::exp(-t * decay);
  }
  return v;
}

std::vector<double> Snare() {
  std::vector<double> v = NoiseHit(0.22, 16, 0.55, 1234);
  double phase = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    double t = static_cast<double>(i) / kDrumRate;
    phase += 2 * kPi * (180 + 80 * std::exp(-t * 40)) / kDrumRate;
    v[i] = v[i] * 1.1 + std::sin(phase) * std::exp(-t * 30) * 0.9;
  }
  return v;
}

std::vector<double> Clap() {
  std::vector<double> v = NoiseHit(0.25, 12, 0.6, 777);
  for (size_t i = 0; i < v.size(); ++i) {
    double t = static_cast<double>(i) / kDrumRate;
    double bursts = t < 0.03 ? (std::fmod(t, 0.01) < 0.004 ? 1.0 : 0.3) : 1.0;
    v[i] *= bursts;
  }
  return v;
}

std::vector<double> Tom() {
  std::vector<double> v(static_cast<size_t>(0.35 * kDrumRate));
  double phase = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    double t = static_cast<double>(i) / kDrumRate;
    phase += 2 * kPi * (95 + 90 * std::exp(-t * 18)) / kDrumRate;
    v[i] = std::sin(phase) * std::exp(-t * 9);
  }
  return v;
}

// A looped tone: `voices` detuned copies of a band-limited wave, one loop of `cycles` periods
// of `period` samples, with `attack` periods of fade-in before the loop.
Instrument Tone(double period, int cycles, int voices, double harmonics_tilt, int harmonics,
                double pulse, int attack, double gain) {
  int loop = static_cast<int>(period * cycles);
  int total = static_cast<int>(period * attack) + loop;
  std::vector<double> v(total);
  for (int i = 0; i < total; ++i) {
    double x = 0;
    for (int k = 0; k < voices; ++k) {
      double cyc = cycles + (k == 0 ? 0 : (k % 2 == 1 ? 1 : -1) * ((k + 1) / 2));
      double ph = 2 * kPi * cyc * i / loop + k * 1.7;
      for (int h = 1; h <= harmonics; ++h) {
        double amp = std::pow(static_cast<double>(h), -harmonics_tilt);
        if (pulse > 0) amp *= std::sin(kPi * h * pulse) * 1.3;
        x += amp * std::sin(h * ph) / voices;
      }
    }
    double env = attack > 0 ? std::min(1.0, i / (period * attack)) : 1.0;
    v[i] = x * env;
  }
  Instrument out;
  out.data = Quantise(v, gain);
  out.loop_start = static_cast<size_t>(period * attack) & ~size_t{1};
  out.loop_length = static_cast<size_t>(loop) & ~size_t{1};
  if (out.loop_start + out.loop_length > out.data.size())
    out.loop_length = out.data.size() - out.loop_start;
  return out;
}

// A chord pad: root, third (major or minor), fifth and octave, each as two copies detuned
// by a cycle either way over a loop of 96 root periods of 64 samples (C3 at C-2), sawtooth-like
// with its upper harmonics softened, faded in over `attack` root periods before the loop.
Instrument Chord(bool minor, int attack, double gain) {
  constexpr int kPeriod = 64, kCycles = 96, kLoop = kPeriod * kCycles;
  const int voices[4] = {kCycles, minor ? 115 : 120, 144, 192};  // 6/5 (near), 5/4, 3/2, 2
  int lead_in = kPeriod * attack, total = lead_in + kLoop;
  std::vector<double> v(total);
  for (int i = 0; i < total; ++i) {
    double x = 0;
    for (int k = 0; k < 4; ++k) {
      for (int d = -1; d <= 1; d += 2) {
        double ph = 2 * kPi * (voices[k] + d) * i / kLoop + k * 2.1 + d * 0.9;
        for (int h = 1; h <= 8; ++h)
          x += std::sin(h * ph) / (h * (1 + 0.25 * h * h)) * (k == 0 ? 1.0 : 0.8);
      }
    }
    v[i] = x * std::min(1.0, static_cast<double>(i) / lead_in);
  }
  Instrument out;
  out.data = Quantise(v, gain);
  out.loop_start = static_cast<size_t>(lead_in);
  out.loop_length = kLoop;
  return out;
}

// The lead: two pulse waves a cycle apart over a loop of 128 periods of 32 samples (C4 at C-2),
// so they beat slowly, with the pulse width swinging once around the loop; before the loop,
// `attack` periods of a brighter tone that settles into it, for a bite at every note. A `drive`
// above 0 rounds it through a soft clip (tanh), so that it sounds louder at the same peak; the
// loop stays whole, as the clip keeps its period.
Instrument Lead(int kPeriod, double width, int harmonics, int attack, double drive, double gain) {
  const int kCycles = 4096 / kPeriod, kLoop = kPeriod * kCycles;
  int lead_in = kPeriod * attack, total = lead_in + kLoop;
  std::vector<double> v(total);
  for (int i = 0; i < total; ++i) {
    double loop_phase = 2 * kPi * (i - lead_in) / kLoop;
    double w = width + 0.12 * std::sin(loop_phase);
    double bite = i < lead_in ? 1.0 - static_cast<double>(i) / lead_in : 0.0;
    int top = harmonics + static_cast<int>(std::lround(4 * bite));
    double x = 0;
    for (int k = 0; k < 2; ++k) {
      double ph = 2 * kPi * (kCycles + k) * (i - lead_in) / kLoop + k * 1.3;
      for (int h = 1; h <= top && h * 2 < kPeriod; ++h)
        x += std::sin(kPi * h * w) / h * std::sin(h * ph);
    }
    v[i] = x * (1 + 0.35 * bite);
  }
  if (drive > 0) {
    double peak = 1e-9;
    for (int i = lead_in; i < total; ++i) peak = std::max(peak, std::fabs(v[i]));
    for (double& x : v) x = std::tanh(drive * x / peak);
  }
  Instrument out;
  out.data = Quantise(v, gain);
  out.loop_start = static_cast<size_t>(lead_in);
  out.loop_length = kLoop;
  return out;
}

std::vector<double> Pluck(double period, double seconds) {
  std::vector<double> v(static_cast<size_t>(seconds * kDrumRate));
  for (size_t i = 0; i < v.size(); ++i) {
    double t = static_cast<double>(i) / kDrumRate;
    double ph = 2 * kPi * static_cast<double>(i) / period;
    double bright = std::exp(-t * 9);
    double x = 0;
    for (int h = 1; h <= 9; h += 2) x += std::sin(h * ph) / h * (h == 1 ? 1 : bright);
    v[i] = x * std::exp(-t * 4.5);
  }
  return v;
}

std::vector<double> Bell(double period, double seconds, double decay) {
  std::vector<double> v(static_cast<size_t>(seconds * kDrumRate));
  for (size_t i = 0; i < v.size(); ++i) {
    double t = static_cast<double>(i) / kDrumRate;
    double ph = 2 * kPi * static_cast<double>(i) / period;
    double index = 2.2 * std::exp(-t * 3);
    v[i] = std::sin(ph + index * std::sin(3.5 * ph)) * std::exp(-t * decay);
  }
  return v;
}

std::vector<double> Riser(double seconds) {
  std::vector<double> v(static_cast<size_t>(seconds * kDrumRate));
  Noise n{99};
  double low = 0, phase = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    double u = static_cast<double>(i) / static_cast<double>(v.size());
    low += (n.Next() - low) * (0.05 + 0.6 * u);
    phase += 2 * kPi * (200 + 1800 * u * u) / kDrumRate;
    v[i] = (low * 1.5 + 0.3 * std::sin(phase)) * u * u;
  }
  return v;
}

std::vector<double> Zap() {
  std::vector<double> v(static_cast<size_t>(0.5 * kDrumRate));
  double phase = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    double t = static_cast<double>(i) / kDrumRate;
    phase += 2 * kPi * (2400 * std::exp(-t * 9) + 60) / kDrumRate;
    v[i] = (std::sin(phase) > 0 ? 1 : -1) * std::exp(-t * 6) * 0.8;
  }
  return v;
}

std::vector<double> Boom() {
  constexpr double kSeconds = 1.1, kRelease = 0.15;
  std::vector<double> v(static_cast<size_t>(kSeconds * kDrumRate));
  std::vector<double> hiss = NoiseHit(kSeconds, 3, 0.02, 4242);
  double phase = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    double t = static_cast<double>(i) / kDrumRate;
    phase += 2 * kPi * (38 + 60 * std::exp(-t * 6)) / kDrumRate;
    double release = std::min(1.0, (kSeconds - t) / kRelease);  // no click where it ends
    v[i] = (std::sin(phase) * std::exp(-t * 2.2) + hiss[i] * 0.5) * release;
  }
  return v;
}

}  // namespace

bool SynthesiseInstrument(const std::string& kind, const std::map<std::string, double>& p,
                          Instrument* out) {
  double gain = Param(p, "gain", 1.0);
  Instrument made;
  if (kind == "kick")
    made.data = Quantise(Kick(0.32, Param(p, "click", 0.8)), gain);
  else if (kind == "snare")
    made.data = Quantise(Snare(), gain);
  else if (kind == "clap")
    made.data = Quantise(Clap(), gain);
  else if (kind == "hat" || kind == "openhat" || kind == "crash") {
    const double seconds = kind == "hat" ? 0.06 : kind == "openhat" ? 0.3 : 1.5;
    const double decay = kind == "hat" ? 55 : kind == "openhat" ? 9 : 2.4;
    std::vector<double> v = NoiseHit(seconds, decay, 0.05,
                                     kind == "hat"       ? 55
                                     : kind == "openhat" ? 56
                                                         : 57);
    // Played at C-3 (16.6 kHz), a low rate's fold-back starts above 5.5 kHz.
    Butterworth(&v, Param(p, "low", 4600), false);
    Butterworth(&v, Param(p, "low", 4600), false);
    Butterworth(&v, Param(p, "high", 1800), true);
    made.data = Quantise(v, gain);
  } else if (kind == "tom")
    made.data = Quantise(Tom(), gain);
  else if (kind == "riser")
    made.data = Quantise(Riser(Param(p, "seconds", 3.8)), gain);
  else if (kind == "zap")
    made.data = Quantise(Zap(), gain);
  else if (kind == "boom")
    made.data = Quantise(Boom(), gain);
  else if (kind == "pluck")
    made.data = Quantise(Pluck(Param(p, "period", 64), 0.6), gain);
  else if (kind == "bell") {
    made.data = Quantise(
        Bell(Param(p, "period", 32), Param(p, "seconds", 1.4), Param(p, "decay", 2.2)), gain);
  }
  // Looped tones: at C-2 a 128-sample bass cycle is C2, a 64-sample pad cycle C3, a 32-sample lead
  // cycle C4.
  else if (kind == "bass")
    made = Tone(128, 8, 1, Param(p, "tilt", 1.15), static_cast<int>(Param(p, "harmonics", 28)), 0,
                0, gain);
  else if (kind == "pad")
    made = Tone(64, 96, 3, Param(p, "tilt", 1.0), static_cast<int>(Param(p, "harmonics", 14)), 0,
                48, gain);
  else if (kind == "strings")
    made = Tone(64, 64, 4, 1.4, 10, 0, 40, gain);
  else if (kind == "lead") {
    made = Lead(static_cast<int>(Param(p, "period", 32)), Param(p, "pulse", 0.3),
                static_cast<int>(Param(p, "harmonics", 11)), 24, Param(p, "drive", 0), gain);
  } else if (kind == "chord") {
    made = Chord(Param(p, "minor", 0) != 0, 40, gain);
  } else
    return false;
  made.name = out->name;
  made.volume = out->volume;
  *out = made;
  return true;
}
