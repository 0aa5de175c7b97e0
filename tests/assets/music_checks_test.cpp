// The music checks of check_assets catch what they are for: a kick off the beat (a flam, a
// broken beat, a push), a row longer than the others, a stop that is no whole beat or a cue
// struck off its tick, an end that is cut, too early or too loud, sides or a low end that lean,
// doubled voices, a pad that leaps, a key that never moves, cymbals a low rate folds back,
// loudness measured off its standard, an opening that drops, parts that do not climb, an accent
// no louder than the beat, a bell outside its chord, and an opening picture that reads as a box.
// Small made-up modules, sounds and pictures show each fault.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "arrangement_checks.h"
#include "asset_checks.h"
#include "gfx/assets.h"
#include "music_measures.h"
#include "score_checks.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 44'100;

// An eight-channel module of `patterns` patterns played in order, speed 3 and tempo 125 on row 0,
// sample N named names[N - 1] (64 bytes of a ramp each), and cells set by row across patterns.
struct TestModule {
  std::vector<uint8_t> bytes;
  explicit TestModule(int patterns, const std::vector<std::string>& names = {"kick"}) {
    bytes.assign(1084 + 2048u * static_cast<size_t>(patterns), 0);
    for (size_t s = 0; s < names.size(); ++s) {
      std::memcpy(&bytes[20 + s * 30], names[s].data(), std::min<size_t>(names[s].size(), 22));
      bytes[20 + s * 30 + 23] = 32, bytes[20 + s * 30 + 25] = 64, bytes[20 + s * 30 + 29] = 1;
    }
    bytes[950] = static_cast<uint8_t>(patterns), bytes[951] = 127;
    for (int p = 0; p < patterns; ++p)
      bytes[952 + static_cast<size_t>(p)] = static_cast<uint8_t>(p);
    std::memcpy(&bytes[1080], "8CHN", 4);
    Effect(0, 6, 0xF03), Effect(0, 7, 0xF7D);
    for (size_t s = 0; s < names.size(); ++s) {
      for (int i = 0; i < 64; ++i) bytes.push_back(static_cast<uint8_t>(i < 8 ? 100 : 0));
    }
  }
  uint8_t* Cell(int row, int ch) {
    return &bytes[1084 + static_cast<size_t>(row) * 32 + static_cast<size_t>(ch) * 4];
  }
  // A note (0 = C-1) of sample `sample` on `ch`, and an effect beside it.
  void Note(int row, int ch, int sample, int note, int effect = 0) {
    static const int periods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
    uint8_t* c = Cell(row, ch);
    c[0] = static_cast<uint8_t>((sample & 0xF0) | periods[note] >> 8),
    c[1] = static_cast<uint8_t>(periods[note]);
    c[2] = static_cast<uint8_t>((sample & 0x0F) << 4);
    Effect(row, ch, effect);
  }
  void Effect(int row, int ch, int effect) {
    uint8_t* c = Cell(row, ch);
    c[2] = static_cast<uint8_t>((c[2] & 0xF0) | (effect >> 8)), c[3] = static_cast<uint8_t>(effect);
  }
};

TEST(MusicChecks, TheKickStaysOnTheBeatAndTheHatsOnTheSixteenths) {
  struct Case {
    const char* what;
    std::vector<int> kicks;
    int kick_effect;                        // on every kick
    std::vector<std::pair<int, int>> hats;  // (row, effect) of sample 3
    bool fault;
  } cases[] = {
      {"four on the floor, hats on the sixteenths",
       {0, 8, 16, 24, 32, 40, 48, 56},
       0,
       {{0, 0}, {2, 0}, {4, 0}, {6, 0}},
       false},
      {"kicks on one and three, a beat left out", {0, 16, 40, 48}, 0, {}, false},
      {"a broken beat on eighths", {0, 12, 20, 32, 44, 52}, 0, {}, true},
      {"a flam, two kicks a row apart", {0, 8, 16, 17, 24}, 0, {}, true},
      {"kicks pushed a tick late", {0, 8, 16, 24}, 0xED1, {}, true},
      {"a hat on an odd row", {0, 8}, 0, {{0, 0}, {3, 0}}, true},
      {"a hat swung by a note delay", {0, 8}, 0, {{0, 0}, {2, 0xED1}}, true},
  };
  for (const Case& c : cases) {
    TestModule m(1, {"kick", "snare", "hat"});
    for (int row : c.kicks) m.Note(row, 0, 1, 24, c.kick_effect);
    for (auto [row, effect] : c.hats) m.Note(row, 3, 3, 24, effect);
    MusicReport report;
    EXPECT_EQ(!CheckKickGrid(m.bytes, &report).empty(), c.fault) << c.what;
  }
}

// At speed 3 and 125 BPM a row is 60 ms, a module tick 20 ms and a beat 36 show ticks: the cues
// here are show ticks. Each case strikes a note on row 0 and on each of `struck` (with `delay`,
// a note delay of that many module ticks).
TEST(MusicChecks, OneSteadyGridAndANoteStruckOnEveryCue) {
  struct Case {
    const char* what;
    std::vector<int> cues, struck;
    int delay;
    std::vector<std::pair<int, int>> commands;  // (row, effect) on channel 8
    bool fault;
  } cases[] = {
      {"a cue on the fourth beat, struck there", {0, 144}, {32}, 0, {}, false},
      {"a cue 27 ms after its beat, struck on the beat", {0, 146}, {32}, 0, {}, true},
      {"the same cue struck a module tick late", {0, 146}, {32}, 1, {}, false},
      {"a cue 120 ms after its beat, struck two rows in", {0, 153}, {34}, 0, {}, false},
      {"a row one tick longer", {0, 144}, {32}, 0, {{12, 0xF04}, {13, 0xF03}}, true},
      {"a tempo change", {0, 144}, {32}, 0, {{16, 0xF7F}}, true},
      {"a stop of half a beat", {0, 144}, {32}, 0, {{31, 0xEE4}}, true},
      // Row 31 lasts nine rows: the beat after it starts at 2.4 s, tick 180.
      {"a stop of a beat into a section", {0, 180}, {32}, 0, {{31, 0xEE8}}, false},
      // Row 15 ends at 1.44 s, a beat and a half from every cue.
      {"a stop of a beat inside a section", {0, 216}, {40}, 0, {{15, 0xEE8}}, true},
      // Rows 7, 15 and 23 end at ticks 72, 144 and 216.
      {"three stops, each into a section",
       {0, 72, 144, 216},
       {8, 16, 24},
       0,
       {{7, 0xEE8}, {15, 0xEE8}, {23, 0xEE8}},
       true},
      {"two of them", {0, 72, 144}, {8, 16}, 0, {{7, 0xEE8}, {15, 0xEE8}}, false},
  };
  for (const Case& c : cases) {
    TestModule m(1);
    m.Note(0, 0, 1, 24);
    for (int row : c.struck) m.Note(row, 1, 1, 24, c.delay > 0 ? 0xED0 | c.delay : 0);
    for (auto [row, command] : c.commands) m.Effect(row, 7, command);
    MusicReport report;
    EXPECT_EQ(!CheckSteadyGrid(PlayRows(m.bytes), c.cues, &report).empty(), c.fault) << c.what;
  }
}

// Interleaved stereo: a 440 Hz tone at `level` dBFS (a function of time) on both sides.
std::vector<float> Tone(double seconds, double (*level)(double)) {
  std::vector<float> pcm(static_cast<size_t>(seconds * kRate) * 2);
  for (size_t i = 0; i < pcm.size() / 2; ++i) {
    double t = static_cast<double>(i) / kRate, db = level(t);
    float v = db < -150 ? 0.0f
                        : static_cast<float>(std::pow(10.0, db / 20) * std::sqrt(2.0) *
                                             std::sin(2 * kPi * 440 * t));
    pcm[2 * i] = pcm[2 * i + 1] = v;
  }
  return pcm;
}

// The show's end is at 187.33 s; the picture starts to fade at 185.33 s (tick 13,900).
TEST(MusicChecks, TheEndFadesWithThePictureAndStopsWithTheShow) {
  struct Case {
    const char* what;
    double seconds;
    double (*level)(double);
    bool fault;
  } cases[] = {
      {"22.5 dB a second from tick 13,900 to the show's end", 187.333,
       [](double t) { return t < 185.333 ? -20.0 : -20 - 22.5 * (t - 185.333); }, false},
      {"a cut to silence at tick 13,950", 187.333,
       [](double t) { return t < 186.0 ? -20.0 : -200.0; }, true},
      {"already down to -30 dBFS when the picture starts to fade", 187.333,
       [](double t) { return t < 185.333 ? -30.0 : -30 - 20 * (t - 185.333); }, true},
      {"still -50 dBFS at the end", 187.333,
       [](double t) { return t < 185.333 ? -20.0 : -20 - 15 * (t - 185.333); }, true},
      {"a silent tail of 3 s after the show's end", 190.333,
       [](double t) {
         return t < 185.333 ? -20.0 : t < 187.333 ? -20 - 22.5 * (t - 185.333) : -200.0;
       },
       true},
      {"a second of digital silence at 60 s", 187.333,
       [](double t) {
         return t > 60 && t < 61 ? -200.0 : t < 185.333 ? -20.0 : -20 - 22.5 * (t - 185.333);
       },
       true},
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
      double t = static_cast<double>(i) / kRate, low = std::sin(2 * kPi * 60 * t),
             high = std::sin(2 * kPi * 2000 * t);
      pcm[2 * i] = static_cast<float>(c.left_low * low + c.left_high * high);
      pcm[2 * i + 1] = static_cast<float>(c.right_low * low + c.right_high * high);
    }
    MusicReport report;
    EXPECT_EQ(!CheckBalance(pcm, &report).empty(), c.fault) << c.what;
  }
}

// Which of CheckVoices' faults name `what`.
bool VoiceFault(const std::vector<uint8_t>& module, const std::string& what) {
  MusicReport report;
  for (const std::string& f : CheckVoices(PlayRows(module), SampleNames(module), &report)) {
    if (f.find(what) != std::string::npos) return true;
  }
  return false;
}

TEST(MusicChecks, EveryChannelAVoiceOfItsOwn) {
  const std::vector<std::string> names = {"kick", "snare", "hat", "bass", "clap"};
  struct Case {
    const char* what;
    void (*lay)(TestModule*);
    const char* fault;  // the fault expected, or nullptr for none of the three below
  } cases[] = {
      {"kick and bass each on one channel, snare and hats apart",
       [](TestModule* m) {
         for (int r = 0; r < 64; r += 8)
           m->Note(r, 0, 1, 24), m->Note(r, 1, 4, 9), m->Note(r + 4, 3, 3, 24);
         for (int r = 8; r < 64; r += 16) m->Note(r, 2, 2, 24);
       },
       nullptr},
      {"the kick doubled on two channels to centre it",
       [](TestModule* m) { m->Note(0, 0, 1, 24), m->Note(0, 1, 1, 24); }, "double one voice"},
      {"a hat two rows after the clap on its channel",
       [](TestModule* m) { m->Note(8, 5, 5, 24), m->Note(10, 5, 3, 24); },
       "plays the snare or clap and the hats"},
  };
  for (const Case& c : cases) {
    TestModule m(1, names);
    c.lay(&m);
    for (const char* kind : {"double one voice", "plays the snare or clap and the hats"}) {
      EXPECT_EQ(VoiceFault(m.bytes, kind), c.fault != nullptr && std::string(c.fault) == kind)
          << c.what << ": " << kind;
    }
  }
  // The tracker's idioms: note delay, note cut, retrigger and sample offset, all four or a fault.
  TestModule idioms(1, names);
  const int effects[] = {0xED1, 0xEC2, 0xE92, 0x940};
  for (int i = 0; i < 4; ++i) idioms.Note(8 * i, 2, 2, 24, effects[i]);
  EXPECT_FALSE(VoiceFault(idioms.bytes, "tracker idiom"));
  idioms.Effect(24, 2, 0);
  EXPECT_TRUE(VoiceFault(idioms.bytes, "tracker idiom"));
}

TEST(MusicChecks, APadVoiceMovesByStep) {
  const std::vector<std::string> names = {"pad", "lead"};
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> notes;  // (row, note) on channel 5; note < 0: a cut
    int sample;
    int largest;
  } cases[] = {
      {"C E F E D: steps", {{0, 24}, {16, 28}, {32, 29}, {48, 28}, {56, 26}}, 1, 4},
      {"D F A: a third at most", {{0, 26}, {16, 29}, {32, 33}}, 1, 4},
      {"a new entry after a cut may start anywhere", {{0, 33}, {16, -1}, {32, 21}}, 1, 0},
      {"a lead's leap is no pad's", {{0, 33}, {16, 21}}, 2, 0},
  };
  for (const Case& c : cases) {
    TestModule m(1, names);
    for (auto [row, note] : c.notes) {
      if (note < 0)
        m.Effect(row, 4, 0xC00);
      else
        m.Note(row, 4, c.sample, note);
    }
    EXPECT_EQ(LargestPadMove(PlayRows(m.bytes), names), c.largest) << c.what;
  }
}

TEST(MusicChecks, TheKeyOfAStretchOfNotes) {
  const std::vector<std::string> names = {"lead", "kick"};
  struct Case {
    const char* what;
    std::vector<int> notes;  // on quarter notes, 0 = C-1
    int sample;
    int key;  // 0..11 major, 12..23 minor, from C
  } cases[] = {
      {"A minor with its leading tone", {9, 12, 16, 21, 20, 21, 16, 12, 9, 11, 12, 16}, 1, 12 + 9},
      {"the same a whole tone up: B minor",
       {11, 14, 18, 23, 22, 23, 18, 14, 11, 13, 14, 18},
       1,
       12 + 11},
      {"no notes", {}, 1, -1},
      {"a kick's pitch is no key", {24, 24, 24, 24}, 2, -1},
  };
  for (const Case& c : cases) {
    TestModule m(1, names);
    for (size_t i = 0; i < c.notes.size(); ++i)
      m.Note(static_cast<int>(i) * 4, 6, c.sample, c.notes[i]);
    EXPECT_EQ(KeyOf(PlayRows(m.bytes), names, 0, 4), c.key) << c.what;
  }
}

TEST(MusicChecks, CymbalsKeepBelowWhatALowRateFoldsBack) {
  struct Case {
    const char* what;
    double (*wave)(int);
    bool fault;
  } cases[] = {
      {"white noise",
       [](int i) { return static_cast<double>((i * 1103515245u + 12345u) >> 16 & 0xFF) - 128; },
       true},
      {"a 3 kHz tone at C-3", [](int i) { return 100 * std::sin(2 * kPi * 3000 * i / 16574.0); },
       false},
      {"a 7 kHz tone at C-3", [](int i) { return 100 * std::sin(2 * kPi * 7000 * i / 16574.0); },
       true},
  };
  for (const Case& c : cases) {
    TestModule m(1, {"crash"});
    m.bytes.resize(m.bytes.size() - 64);
    m.bytes[20 + 22] = 0x10, m.bytes[20 + 23] = 0;  // 8,192 bytes
    for (int i = 0; i < 8192; ++i)
      m.bytes.push_back(static_cast<uint8_t>(static_cast<int8_t>(std::lround(c.wave(i)))));
    MusicReport report;
    EXPECT_EQ(!CheckCymbals(m.bytes, &report).empty(), c.fault) << c.what;
  }
}

// Loudness as BS.1770 and EBU R 128 define it: a 997 Hz sine whose two sides each hold -23 dB
// of power reads -20 LUFS; a stretch of two levels 10 LU apart has a loudness range of 10 LU.
TEST(MusicChecks, LoudnessAndItsRangeByTheStandard) {
  struct Case {
    const char* what;
    double (*level)(double);
    double hz, lufs, lra;
  } cases[] = {
      {"997 Hz at -20 dBFS", [](double) { return -20.0 - 3.0103; }, 997, -20.0, 0.0},
      // (ffmpeg's ebur128 reads the same tone 1.8 LU under its 997 Hz twin.)
      {"the same at 100 Hz, which the weighting lowers", [](double) { return -20.0 - 3.0103; }, 100,
       -21.8, 0.0},
      // The mean of the two powers: 10 log10((1 + 0.1) / 2).
      {"10 s at -20 LUFS, 10 s at -30", [](double t) { return (t < 10 ? -20.0 : -30.0) - 3.0103; },
       997, -22.6, 10.0},
  };
  for (const Case& c : cases) {
    std::vector<float> pcm(static_cast<size_t>(20 * kRate) * 2);
    for (size_t i = 0; i < pcm.size() / 2; ++i) {
      double t = static_cast<double>(i) / kRate;
      pcm[2 * i] = pcm[2 * i + 1] = static_cast<float>(
          std::pow(10.0, c.level(t) / 20) * std::sqrt(2.0) * std::sin(2 * kPi * c.hz * t));
    }
    LoudnessTrack track = MeasureLoudness(pcm);
    EXPECT_NEAR(IntegratedLufs(track, 0, 20), c.lufs, 0.15) << c.what;
    EXPECT_NEAR(LoudnessRangeLu(track, 0, 20), c.lra, 0.3) << c.what;
  }
  // Band levels: a 300 Hz tone lies in 120-500 Hz and some 40 dB down in 2-6 kHz.
  std::vector<float> low(static_cast<size_t>(2 * kRate) * 2);
  for (size_t i = 0; i < low.size(); ++i)
    low[i] = static_cast<float>(0.1 * std::sin(2 * kPi * 300 * static_cast<double>(i / 2) / kRate));
  EXPECT_NEAR(BandLevelDb(low, 120, 500, 0.5, 2), -23.0, 0.5);
  EXPECT_LT(BandLevelDb(low, 2000, 6000, 0.5, 2), -60);
}

// The opening (7.33 s, to tick 550) as the issue heard it and as it should be.
TEST(MusicChecks, TheOpeningRisesFromItsFirstNote) {
  struct Case {
    const char* what;
    double (*level)(double);
    bool fault;
  } cases[] = {
      {"a swell of 15 dB", [](double t) { return -40 + 15 * t / 7.4; }, false},
      {"a swell that drops 8 dB at 3.9 s",
       [](double t) { return t < 3.9 ? -30.0 : -38 + 8 * (t - 3.9) / 3.5; }, true},
      {"no swell", [](double) { return -30.0; }, true},
  };
  for (const Case& c : cases) {
    MusicReport report;
    EXPECT_EQ(!CheckOpeningRise(Tone(7.4, c.level), &report).empty(), c.fault) << c.what;
  }
}

// The show's parts, each at one level, the closing loudest or not, the credits under the plasma
// or not.
TEST(MusicChecks, TheShowsPartsClimbToTheClosing) {
  struct Case {
    const char* what;
    double dots, plasma, particles, credits, closing;
    bool fault;
  } cases[] = {
      {"a climb to the closing", -21, -20, -19, -19.5, -17.5, false},
      {"a closing no louder than the particles", -21, -20, -19, -19.5, -19, true},
      {"a closing 2 LU over the dot sphere", -21, -20, -19.5, -19.8, -19, true},
      {"credits under the plasma", -21, -20, -19, -20.5, -17.5, true},
      {"a plasma under the dot sphere", -20, -21, -19, -19.5, -17.5, true},
  };
  for (const Case& c : cases) {
    static Case now;
    now = c;
    auto level = [](double t) {
      double tick = t * 75;
      // Each side's power 3 dB under the part's level: both sides sum to it.
      return (tick < 4423    ? now.dots
              : tick < 7250  ? now.plasma
              : tick < 8501  ? now.particles
              : tick < 11435 ? now.credits
                             : now.closing) -
             3.0103;
    };
    MusicReport report;
    EXPECT_EQ(!CheckPartArc(Tone(187.4, level), &report).empty(), c.fault) << c.what;
  }
}

// Noise bursts on every eighth of a 125-a-minute beat over a quiet noise floor, and one burst on
// 4.8 s louder than the rest, or not.
TEST(MusicChecks, AnAccentStandsOutOfTheBeatAroundIt) {
  for (double accent_db : {0.0, 12.0}) {
    std::vector<float> pcm(static_cast<size_t>(10 * kRate) * 2);
    uint32_t state = 1;
    for (size_t i = 0; i < pcm.size() / 2; ++i) {
      double t = static_cast<double>(i) / kRate;
      state = state * 1664525u + 1013904223u;
      double noise = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
      double since = std::fmod(t + 1e-9, 0.24);
      double burst = since < 0.05 ? std::exp(-since * 60) : 0;
      double gain = std::fabs(t - 4.8) < 0.05 ? std::pow(10.0, accent_db / 20) : 1.0;
      pcm[2 * i] = pcm[2 * i + 1] = static_cast<float>(noise * (0.01 + 0.1 * burst * gain));
    }
    double ratio = AccentRatio(pcm, 4.8, 0.48);
    if (accent_db > 0)
      EXPECT_GE(ratio, 1.5);
    else
      EXPECT_LT(ratio, 1.2);
  }
}

// The farewell (from row 2,936, the beat nearest tick 13,203): a B major pad on channels 5 to 7
// and a bell on channel 8, D sharp or D.
TEST(MusicChecks, TheFarewellsBellsRingInThePadsChord) {
  for (int bell : {27, 26}) {
    TestModule m(50, {"kick", "pad", "bell"});
    m.Note(2936, 4, 2, 11), m.Note(2936, 5, 2, 15), m.Note(2936, 6, 2, 18);
    m.Note(2944, 7, 3, bell);
    MusicReport report;
    int outside = 0;
    for (const std::string& f : CheckArrangement(PlayRows(m.bytes), SampleNames(m.bytes), &report))
      outside += f.find("bell") != std::string::npos;
    EXPECT_EQ(outside, bell == 26 ? 1 : 0) << "bell " << bell;
  }
}

// A made-up opening picture: teal rising from black at the edges to level 60 eight pixels in,
// and a face of warm entries 1..3 over rows 20..37, dithered between neighbours.
std::vector<uint8_t> EasedPicture() {
  std::vector<uint8_t> p(274 * 82);
  for (int y = 0; y < 82; ++y) {
    for (int x = 0; x < 274; ++x) {
      int k = std::min({x, y, 273 - x, 81 - y});
      p[static_cast<size_t>(y * 274 + x)] = static_cast<uint8_t>(144 + std::min(60, k * 60 / 8));
      if (x >= 60 && x < 200 && y >= 20 && y < 38) {
        int band = (y - 20) / 6, mix = (y - 20) % 6 >= 3 && (x + y) % 2 == 0;
        p[static_cast<size_t>(y * 274 + x)] = static_cast<uint8_t>(1 + std::min(2, band + mix));
      }
    }
  }
  return p;
}

TEST(PictureChecks, TheOpeningPictureHasNoBox) {
  struct Case {
    const char* what;
    void (*spoil)(std::vector<uint8_t>*);
    const char* fault;  // a word of the fault expected, or nullptr
  } cases[] = {
      {"eased edges, blended bands", [](std::vector<uint8_t>*) {}, nullptr},
      {"the scene running to the edge, a box",
       [](std::vector<uint8_t>* p) {
         for (int y = 0; y < 82; ++y)
           (*p)[static_cast<size_t>(y * 274)] = (*p)[static_cast<size_t>(y * 274 + 273)] = 204;
       },
       "outer edge"},
      {"a halo cut off by the side", [](std::vector<uint8_t>* p) { (*p)[40 * 274 + 268] = 250; },
       "brightest teal"},
      {"flat face bands",
       [](std::vector<uint8_t>* p) {
         for (uint8_t& v : *p) v = v == 2 || v == 3 ? static_cast<uint8_t>(1) : v;
       },
       "face bands"},
      {"a face that jumps two entries", [](std::vector<uint8_t>* p) { (*p)[25 * 274 + 100] = 5; },
       "face bands"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> picture = EasedPicture();
    c.spoil(&picture);
    std::vector<std::string> faults = CheckPictureLook(picture, kAssetBlock + 1536, nullptr);
    std::string all;
    for (const std::string& f : faults) all += f + "; ";
    if (c.fault == nullptr) {
      EXPECT_TRUE(faults.empty()) << c.what << ": " << all;
    } else {
      EXPECT_NE(all.find(c.fault), std::string::npos) << c.what << ": " << all;
    }
  }
}

}  // namespace
