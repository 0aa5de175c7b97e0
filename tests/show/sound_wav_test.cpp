// Headless runs with --wav: the card the environment or --sound installs, the dialogue it
// brings, and a WAV that holds what the card played from the music's start to its stop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "main/tail_marker.h"
#include "run.h"

namespace {

// The parts of a WAV file the tests look at. Samples are interleaved, so a stereo file holds two
// entries for each moment and its length in time is samples.size() / channels / rate_hz.
struct Wav {
  int channels = 0, rate_hz = 0;
  std::vector<int16_t> samples;
};

// Accepts only the plain layout with a 44-byte header: "RIFF" at the start, the "data" tag at 36,
// its length at 40 and the samples from 44 to the end of the file. On false, `wav` may already
// have its channels and rate filled in.
bool ParseWav(const std::string& bytes, Wav* wav) {
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(36, 4, "data") != 0) {
    return false;
  }
  // WAV numbers are little-endian. The cast to uint8_t matters where char is signed, as a byte of
  // 0x80 or more would otherwise spread its sign over the upper bits. A rate of 11025 is stored as
  // 0x11, 0x2B and read as 0x11 | 0x2B << 8.
  auto u16 = [&](size_t at) { return uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8; };
  wav->channels = u16(22);
  wav->rate_hz = u16(24) | u16(26) << 16;
  uint32_t data = u16(40) | uint32_t(u16(42)) << 16;
  // The length in the header must cover exactly the rest of the file, so a cut-off file or a
  // header that was not completed is rejected.
  if (data != bytes.size() - 44) return false;
  wav->samples.resize(data / 2);
  std::memcpy(wav->samples.data(), bytes.data() + 44, data);
  return true;
}

// The clock of a player call in the trace, in nanoseconds.
int64_t TraceTimeNs(const std::string& trace, const std::string& name) {
  // The closing quote is part of the search, so a longer name that merely begins the same does not
  // match. The first line with the name counts; -1 means there is none.
  size_t at = trace.find("\"name\":\"" + name + "\"");
  if (at == std::string::npos) return -1;
  size_t t = trace.find("\"time_ns\":", at);
  // 10 is the length of "time_ns": with its quotes and colon; stoll then reads digits up to the
  // comma.
  return std::stoll(trace.substr(t + 10));
}

// The tail's module is the placeholder until the show's own music is appended.
bool TailHasMusic() {
  std::string exe = ReadFile(VELMORA_EXE);
  // The bytes searched for are a zero byte followed by TailMarker, which is why the offset below
  // adds 1 as well as kTailMarkerBytes. The picture comes next, then the module.
  std::string marker(1, '\0');
  marker.append(reinterpret_cast<const char*>(TailMarker), kTailMarkerBytes);
  size_t at = exe.find(marker);
  if (at == std::string::npos) return false;
  size_t module = at + 1 + kTailMarkerBytes + kTailPictureBytes;
  return exe.compare(module, 11, "placeholder") != 0;
}

// Root mean square, the measure of loudness here: samples of 300 and -300 give 300. The sum is a
// double because two full-scale squares already overflow an int. No samples give 0, not a division
// by zero.
double Rms(const std::vector<int16_t>& s) {
  double sum = 0;
  for (int16_t v : s) sum += double(v) * v;
  return s.empty() ? 0 : std::sqrt(sum / double(s.size()));
}

// One run: how it is started, then what it must show. `device` is the name expected after "Playing
// through", and `rate_prompt` tells whether the dialogue must ask for a mixing rate.
struct Case {
  std::vector<std::string> env;  // settings for env(1): the DOS user's ULTRASND and BLASTER
  std::vector<std::string> args;
  std::string typed;
  const char* device;
  bool rate_prompt;
  int rate_hz, channels;
};

TEST(SoundRun, HeadlessWavHoldsTheMusicForTheLengthOfTheRun) {
  // The rows cover the choice of card: SB Pro when neither variable is set, the T number in
  // BLASTER, ULTRASND, and --sound winning over ULTRASND. An empty line at the prompt takes 11025
  // Hz; the UltraSound row has no prompt, so it types nothing.
  const Case cases[] = {
      {{"-u", "ULTRASND", "-u", "BLASTER"}, {}, "\n", "SB Pro", true, 11'025, 2},
      {{"-u", "ULTRASND", "BLASTER=A220 I7 D1 T1"}, {}, "22050\n", "SB 1.x", true, 22'050, 1},
      {{"-u", "ULTRASND", "BLASTER=A220 I7 D1 T3"}, {}, "8000\n", "SB 2.x", true, 8'000, 1},
      {{"ULTRASND=240,1,1,11,7"}, {}, "", "UltraSound", false, 44'100, 2},
      {{"ULTRASND=240,1,1,11,7"}, {"--sound", "sbpro"}, "\n", "SB Pro", true, 11'025, 2},
  };
  bool music = TailHasMusic();
  if (!music) std::printf("the tail holds the placeholder module: the level is not checked\n");
  for (const Case& c : cases) {
    ScratchDir dir_scratch;
    std::string dir = dir_scratch.path();
    std::vector<std::string> args = c.env;
    // env(1) wants its settings first, then the program, then the program's own options, so the
    // order of these inserts matters.
    args.insert(args.end(), {VELMORA_EXE, "--headless", "--wav", dir + "/out.wav", "--trace",
                             dir + "/t.jsonl"});
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = RunProgram("/usr/bin/env", args, c.typed);
    ASSERT_EQ(r.exit_code, 0) << c.device << r.err;
    EXPECT_NE(r.out.find(std::string("Player init - Ok.\nPlaying through ") + c.device +
                         "\nLoading module - Ok.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("[8000-22000] >") != std::string::npos, c.rate_prompt) << c.device;
    Wav wav;
    ASSERT_TRUE(ParseWav(ReadFile(dir + "/out.wav"), &wav)) << c.device;
    // No file with the .velmora-part ending may be left beside the finished output.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      EXPECT_FALSE(entry.path().string().ends_with(".velmora-part")) << entry.path();
    }
    EXPECT_EQ(wav.rate_hz, c.rate_hz);
    EXPECT_EQ(wav.channels, c.channels);
    std::string trace = ReadFile(dir + "/t.jsonl");
    int64_t played_ns = TraceTimeNs(trace, "PlayerStop") - TraceTimeNs(trace, "PlayerStart");
    // If neither call is in the trace, both times are -1 and the difference of 0 fails here.
    ASSERT_GT(played_ns, 180'000'000'000) << trace;  // the show runs a little over three minutes
    double expected = double(played_ns) * c.rate_hz / 1e9;
    // Length is compared in sample frames, to within one: 180 s at 11025 Hz would be 1,984,500
    // frames, whether mono or stereo.
    EXPECT_NEAR(double(wav.samples.size() / c.channels), expected, 1.0) << c.device;
    if (music) {
      EXPECT_GT(Rms(wav.samples), 300.0) << c.device;
    }
  }
}

TEST(SoundRun, TwoRunsWriteTheSameWav) {
  std::string wavs[2];
  for (std::string& bytes : wavs) {
    ScratchDir dir_scratch;
    std::string dir = dir_scratch.path();
    RunResult r =
        RunProgram(VELMORA_EXE, {"--headless", "--sound", "gus", "--wav", dir + "/a.wav"}, "");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    bytes = ReadFile(dir + "/a.wav");
  }
  // 44 bytes is the header alone, so equal but empty recordings do not pass.
  EXPECT_GT(wavs[0].size(), 44u);
  EXPECT_TRUE(wavs[0] == wavs[1]);
}

TEST(SoundRun, SilentRunPlaysNothing) {
  ScratchDir dir_scratch;
  std::string dir = dir_scratch.path();
  RunResult r = RunProgram(
      VELMORA_EXE,
      {"--headless", "--sound", "none", "--wav", dir + "/s.wav", "--trace", dir + "/t.jsonl"},
      kTypedConfirmation);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Player init - No sound card found.\nPlaying through None\n"),
            std::string::npos);
  EXPECT_TRUE(r.out.ends_with("Btw, set your system clock..\n"));
  Wav wav;
  ASSERT_TRUE(ParseWav(ReadFile(dir + "/s.wav"), &wav));
  EXPECT_TRUE(wav.samples.empty());
  std::string trace = ReadFile(dir + "/t.jsonl");
  EXPECT_NE(trace.find("PlayerInit"), std::string::npos);
  // PlayerInit still runs, since that is where the missing card is found, but none of the later
  // player calls may appear in the trace.
  for (const char* call : {"PlayerLoad", "PlayerStart", "PlayerStop", "PlayerClose"}) {
    EXPECT_EQ(trace.find(call), std::string::npos) << call;
  }
}

TEST(SoundRun, WavThatCannotBeWrittenStopsBeforeTheShow) {
  RunResult r = RunProgram(VELMORA_EXE, {"--headless", "--wav", "/nonexistent-dir/out.wav"}, "\n");
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("/nonexistent-dir/out.wav"), std::string::npos) << r.err;
  // Empty standard output shows that the run ended before even the dialogue was printed.
  EXPECT_TRUE(r.out.empty()) << r.out;
}

}  // namespace
