// The music checks of check_assets catch what they are for: a kick off its grid (a flam, a
// short beat, a tempo jump), an end that is cut or not silent in time, and sides or a low end
// that lean. Small made-up modules and sounds show each fault.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "asset_checks.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 44'100;

// One 64-row pattern of an eight-channel module: speed 3 and the given tempo on row 0, the
// kick (sample 1) struck on channel 1 at `kick_rows`, and tempo commands on channel 8.
std::vector<uint8_t> KickModule(const std::vector<int>& kick_rows, const std::vector<std::pair<int, int>>& tempos) {
  std::vector<uint8_t> m(1084 + 2048 + 64, 0);
  std::memcpy(&m[20], "kick", 4);
  m[20 + 23] = 32;  // 64 bytes
  m[20 + 25] = 64;
  m[20 + 29] = 1;
  m[950] = 1;
  m[951] = 127;
  std::memcpy(&m[1080], "8CHN", 4);
  auto cell = [&](int row, int ch) { return &m[1084 + row * 32 + ch * 4]; };
  cell(0, 1)[2] = 0x0F, cell(0, 1)[3] = 3;
  for (int row : kick_rows) {
    uint8_t* c = cell(row, 0);
    c[0] = 0x00, c[1] = 214, c[2] = 0x10;  // C-3, sample 1
  }
  for (auto [row, tempo] : tempos) cell(row, 7)[2] = 0x0F, cell(row, 7)[3] = static_cast<uint8_t>(tempo);
  for (int i = 0; i < 64; ++i) m[1084 + 2048 + static_cast<size_t>(i)] = static_cast<uint8_t>(i < 8 ? 100 : 0);
  return m;
}

int KickFaults(const std::vector<uint8_t>& module) {
  MusicReport report;
  int n = 0;
  for (const std::string& f : CheckKickGrid(module, &report)) n += f.find("kick") != std::string::npos;
  return n;
}

TEST(MusicChecks, TheKickKeepsOneGridOfEighthsAtASteadyTempo) {
  struct Case {
    const char* what;
    std::vector<int> kicks;
    std::vector<std::pair<int, int>> tempos;
    bool fault;
  } cases[] = {
      {"four on the floor", {0, 8, 16, 24, 32, 40, 48, 56}, {{0, 125}}, false},
      {"a broken beat on eighths", {0, 12, 20, 32, 44, 52}, {{0, 125}}, false},
      {"a tempo nudged by 4 %", {0, 8, 16, 24, 32, 40}, {{0, 120}, {24, 125}}, false},
      {"a flam, two kicks a row apart", {0, 8, 16, 17, 24}, {{0, 125}}, true},
      {"a beat cut short by a section restart", {0, 8, 16, 22, 30}, {{0, 125}}, true},
      {"a tempo jump of 20 %", {0, 8, 16, 24, 32, 40}, {{0, 125}, {24, 150}}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(KickFaults(KickModule(c.kicks, c.tempos)) > 0, c.fault) << c.what;
}

// Interleaved stereo: a 440 Hz tone at `level` dBFS (a function of time) on both sides.
std::vector<float> Tone(double seconds, double (*level)(double)) {
  std::vector<float> pcm(static_cast<size_t>(seconds * kRate) * 2);
  for (size_t i = 0; i < pcm.size() / 2; ++i) {
    double t = static_cast<double>(i) / kRate, db = level(t);
    float v = db < -150 ? 0.0f : static_cast<float>(std::pow(10.0, db / 20) * std::sqrt(2.0) * std::sin(2 * kPi * 440 * t));
    pcm[2 * i] = pcm[2 * i + 1] = v;
  }
  return pcm;
}

TEST(MusicChecks, TheEndFadesSmoothlyIntoDigitalSilenceBeforeTheShowEnds) {
  struct Case {
    const char* what;
    double seconds;
    double (*level)(double);
    bool fault;
  } cases[] = {
      {"a fade of 15 dB a second into silence at 8 s", 10,
       [](double t) { return t < 4 ? -20.0 : t < 8 ? -20 - 15 * (t - 4) : -200.0; }, false},
      {"a cut from -20 dBFS", 10, [](double t) { return t < 8 ? -20.0 : -200.0; }, true},
      {"a swell in the fade", 10,
       [](double t) { return t < 4 ? -20.0 : t < 8 ? -20 - 15 * (t - 4) + (t > 6 && t < 6.5 ? 20 : 0) : -200.0; }, true},
      {"sound until after the show's last tick", 188,
       [](double t) { return t < 184 ? -20.0 : t < 188 ? -20 - 15 * (t - 184) : -200.0; }, true},
  };
  for (const Case& c : cases) {
    MusicReport report;
    EXPECT_EQ(!CheckFadeOut(Tone(c.seconds, c.level), &report).empty(), c.fault) << c.what;
  }
}

TEST(MusicChecks, TheSidesAndTheLowEndStandCentred) {
  struct Case {
    const char* what;
    double left_low, right_low, left_high, right_high;  // amplitudes of 60 Hz and 2 kHz
    bool fault;
  } cases[] = {
      {"centred", 0.3, 0.3, 0.2, 0.2, false},
      {"a bass 0.5 dB to the left", 0.3, 0.283, 0.2, 0.2, false},
      {"the right side 1.2 dB down above the bass", 0.1, 0.1, 0.3, 0.3 / 1.148, true},
      {"a bass leaning 6 dB right, highs making up for it", 0.15, 0.3, 0.35, 0.2, true},
  };
  for (const Case& c : cases) {
    std::vector<float> pcm(static_cast<size_t>(4 * kRate) * 2);
    for (size_t i = 0; i < pcm.size() / 2; ++i) {
      double t = static_cast<double>(i) / kRate, low = std::sin(2 * kPi * 60 * t), high = std::sin(2 * kPi * 2000 * t);
      pcm[2 * i] = static_cast<float>(c.left_low * low + c.left_high * high);
      pcm[2 * i + 1] = static_cast<float>(c.right_low * low + c.right_high * high);
    }
    MusicReport report;
    EXPECT_EQ(!CheckBalance(pcm, &report).empty(), c.fault) << c.what;
  }
}

}  // namespace
