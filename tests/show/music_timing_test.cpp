// The music keeps time with the pictures: a whole headless run's WAV, for each card at its
// default rate and at odd typed rates, against an exact render of the same module (taken from
// the program's tail) made here with libopenmpt at a rate where every tick is a whole number of
// samples. The two are compared by the timing of their onsets at points through the show.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "main/tail_marker.h"
#include "run.h"

namespace {

// Mono samples at a rate.
struct Signal {
  int rate_hz = 0;
  std::vector<float> samples;
};

bool ParseWavMono(const std::string& bytes, Signal* out) {
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(36, 4, "data") != 0) {
    return false;
  }
  auto u16 = [&](size_t at) { return uint32_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8); };
  uint32_t channels = u16(22);
  out->rate_hz = static_cast<int>(u16(24) | u16(26) << 16);
  size_t values = (bytes.size() - 44) / 2;
  if (channels == 0) return false;
  out->samples.assign(values / channels, 0.0f);
  for (size_t i = 0; i < values; ++i) {
    int16_t v;
    std::memcpy(&v, bytes.data() + 44 + 2 * i, 2);
    out->samples[i / channels] += float(v);
  }
  return true;
}

// The module the program plays: behind the tail's marker and the opening picture.
std::string TailModule() {
  std::string exe = ReadFile(VELMORA_EXE);
  std::string marker(1, '\0');
  marker.append(reinterpret_cast<const char*>(TailMarker), kTailMarkerBytes);
  size_t at = exe.find(marker);
  if (at == std::string::npos) return "";
  return exe.substr(at + 1 + kTailMarkerBytes + kTailPictureBytes);
}

openmpt_module* OpenModule(const std::string& bytes) {
  openmpt_module* mod = openmpt_module_create_from_memory2(
      bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore,
      nullptr, nullptr, nullptr, nullptr);
  if (mod != nullptr) openmpt_module_ctl_set_text(mod, "play.at_end", "stop");
  return mod;
}

// The energy of a signal before each whole millisecond, summed as its samples arrive: a
// sample that straddles a millisecond's start counts before it by the part that lies before,
// so that the measure does not depend on how many whole samples each millisecond holds.
class EnergyByMs {
 public:
  explicit EnergyByMs(int rate_hz) : rate_hz_(rate_hz) {}
  template <typename T>
  void Add(const T* samples, size_t count) {
    for (size_t n = 0; n < count; ++n, ++sample_) {
      double e = double(samples[n]) * double(samples[n]);
      // Millisecond k starts at k x rate / 1000 samples.
      while (int64_t(before_.size()) * rate_hz_ < (sample_ + 1) * 1000) {
        int64_t into = int64_t(before_.size()) * rate_hz_ - sample_ * 1000;
        before_.push_back(total_ + e * double(into) / 1000.0);
      }
      total_ += e;
    }
  }
  int rate_hz() const { return int(rate_hz_); }
  const std::vector<double>& before() const { return before_; }

 private:
  int64_t rate_hz_;
  int64_t sample_ = 0;
  double total_ = 0;
  std::vector<double> before_;
};

// A rate at which every tick of every tempo the module sets is a whole number of samples: the
// mixer lays a tick of 2.5 / tempo s as whole samples, exact where 5 x rate / (2 x tempo) is
// whole. The multiple of the least such step nearest 44,100 Hz; 0 when it would be too high.
int ExactRate(const std::string& bytes, std::set<int>* tempos) {
  openmpt_module* mod = OpenModule(bytes);
  if (mod == nullptr) return 0;
  std::vector<int16_t> scratch(64);
  do {
    tempos->insert(openmpt_module_get_current_tempo(mod));
  } while (openmpt_module_read_mono(mod, 8'000, scratch.size(), scratch.data()) > 0);
  openmpt_module_destroy(mod);
  int64_t step = 1;
  for (int tempo : *tempos) {
    int64_t need = 2 * int64_t{tempo} / std::gcd(2 * int64_t{tempo}, int64_t{5});
    step = std::lcm(step, need);
    if (step > 2'000'000) return 0;
  }
  int64_t rate = std::max<int64_t>(1, (44'100 + step / 2) / step) * step;
  return static_cast<int>(rate);
}

// The module as the mixer renders it at `rate_hz`, mono, kept only as its energy.
EnergyByMs RenderReference(const std::string& bytes, int rate_hz) {
  EnergyByMs out(rate_hz);
  openmpt_module* mod = OpenModule(bytes);
  if (mod == nullptr) return out;
  std::vector<int16_t> chunk(4'096);
  size_t got;
  while ((got = openmpt_module_read_mono(mod, rate_hz, chunk.size(), chunk.data())) > 0) {
    out.Add(chunk.data(), got);
  }
  openmpt_module_destroy(mod);
  return out;
}

// Onset strength per millisecond: how much the level over the last 5 ms rose above the level
// of the 5 ms before.
std::vector<double> Onsets(const EnergyByMs& energy) {
  const std::vector<double>& before = energy.before();
  constexpr size_t kSpanMs = 5;
  double span_samples = double(kSpanMs) * energy.rate_hz() / 1000.0;
  auto level = [&](size_t ms) {
    return std::sqrt(std::max(0.0, before[ms] - before[ms - kSpanMs]) / span_samples);
  };
  std::vector<double> onset(before.size(), 0.0);
  for (size_t k = 2 * kSpanMs; k < before.size(); ++k) {
    onset[k] = std::max(0.0, level(k) - level(k - kSpanMs));
  }
  return onset;
}

struct Lag {
  double ms = 0;         // how far the run's music is ahead of the exact render
  double agreement = 0;  // normalised correlation at the best lag
};

// The lag of the run's onsets in [at, at + window) ms against the reference's, searched over
// +-`reach` ms, refined between milliseconds by a parabola through the peak.
Lag LagAt(const std::vector<double>& run, const std::vector<double>& ref, int at, int window,
          int reach) {
  auto score = [&](int d) {
    double dot = 0, a = 0, b = 0;
    for (int k = at; k < at + window; ++k) {
      int j = k + d;
      double x = run[size_t(k)], y = j >= 0 && size_t(j) < ref.size() ? ref[size_t(j)] : 0.0;
      dot += x * y, a += x * x, b += y * y;
    }
    return a > 0 && b > 0 ? dot / std::sqrt(a * b) : 0.0;
  };
  std::vector<double> scores(size_t(2 * reach + 1));
  for (int d = -reach; d <= reach; ++d) scores[size_t(d + reach)] = score(d);
  size_t best = size_t(std::max_element(scores.begin(), scores.end()) - scores.begin());
  Lag lag{double(int(best) - reach), scores[best]};
  if (best > 0 && best + 1 < scores.size()) {
    double l = scores[best - 1], c = scores[best], r = scores[best + 1];
    double bend = l - 2 * c + r;
    if (bend < 0) lag.ms += 0.5 * (l - r) / bend;
  }
  return lag;
}

struct Case {
  const char* sound;
  const char* typed;  // at the rate prompt
  int rate_hz;
};

TEST(MusicTiming, WholeRunKeepsTheExactRendersTimeAtEveryCardAndRate) {
  std::string module = TailModule();
  ASSERT_FALSE(module.empty());
  std::set<int> tempos;
  int exact_hz = ExactRate(module, &tempos);
  ASSERT_GT(exact_hz, 0) << "no rate makes every tick of the module's tempos whole";
  std::vector<double> ref_onsets = Onsets(RenderReference(module, exact_hz));
  ASSERT_GT(ref_onsets.size(), 120'000u);

  const Case cases[] = {
      {"sbpro", "\n", 11'025},    {"sb1", "\n", 11'025},      {"sb2", "\n", 11'025},
      {"gus", "", 44'100},        {"sb1", "11111\n", 11'111}, {"sbpro", "21739\n", 21'739},
      {"sb2", "15000\n", 15'000},
  };
  constexpr int kWindowMs = 6'000, kReachMs = 600;
  for (const Case& c : cases) {
    ScratchDir dir;
    RunResult r = RunProgram(VELMORA_EXE,
                             {"--headless", "--sound", c.sound, "--wav", dir / "m.wav"}, c.typed);
    ASSERT_EQ(r.exit_code, 0) << c.sound << r.err;
    Signal run;
    ASSERT_TRUE(ParseWavMono(ReadFile(dir / "m.wav"), &run)) << c.sound;
    ASSERT_EQ(run.rate_hz, c.rate_hz);
    EnergyByMs run_energy(run.rate_hz);
    run_energy.Add(run.samples.data(), run.samples.size());
    std::vector<double> run_onsets = Onsets(run_energy);
    int length_ms = int(run_onsets.size());
    ASSERT_GT(length_ms, 120'000) << c.sound;
    // Points from the start to the end of the run, the last one ending with it.
    std::string figures;
    for (int i = 0; i <= 6; ++i) {
      int at = 1'000 + i * (length_ms - kWindowMs - 1'000) / 6;
      Lag lag = LagAt(run_onsets, ref_onsets, at, kWindowMs, kReachMs);
      EXPECT_GT(lag.agreement, 0.5) << c.sound << " " << c.rate_hz << " at " << at << " ms";
      EXPECT_LT(std::abs(lag.ms), 2.0) << c.sound << " " << c.rate_hz << " at " << at << " ms";
      char line[48];
      std::snprintf(line, sizeof line, " %.0fs:%+.2f", (at + kWindowMs) / 1000.0, lag.ms);
      figures += line;
    }
    std::printf("%s at %d Hz (tempos %d..%d, exact render at %d Hz), ms ahead:%s\n", c.sound,
                c.rate_hz, *tempos.begin(), *tempos.rbegin(), exact_hz, figures.c_str());
  }
}

}  // namespace
