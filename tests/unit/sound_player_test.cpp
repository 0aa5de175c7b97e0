// The module player and the sound card: the card chosen and its rates, loading from an offset
// and its failures, the clock-driven DMA that plays exactly what is due, identical runs, no
// tail after the song's end, the song's exact length at every rate, the live output's pulls
// (the same samples as the clock's), and the WAV file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/outputs/wav_writer.h"
#include "host/process/sound_setup.h"
#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/soundcard.h"
#include "pc/vga.h"
#include "sound/player.h"
#include "sound_test_module.h"

namespace {

using K = pc::SoundCardKind;

class Collect : public pc::SoundSink {
 public:
  void OnSamples(const int16_t* s, size_t frames, int ch, int rate, pc::Picos time_ps) override {
    if (calls++ == 0) first_time_ps = time_ps;
    // Each piece starts where the one before it ended, counted from the first.
    uint64_t before = samples.size() / static_cast<size_t>(ch);
    expected_next_ps_ok &=
        time_ps == first_time_ps + static_cast<pc::Picos>(before * pc::kPicosPerSecond / rate);
    samples.insert(samples.end(), s, s + frames * static_cast<size_t>(ch));
    channels = ch;
    rate_hz = rate;
  }
  std::vector<int16_t> samples;
  int channels = 0, rate_hz = 0, calls = 0;
  pc::Picos first_time_ps = 0;
  bool expected_next_ps_ok = true;
};

std::string TempPath(const char* name) {
  return std::string(::testing::TempDir()) + "/" + name + "_" + std::to_string(getpid());
}

double Rms(const std::vector<int16_t>& s) {
  double sum = 0;
  for (int16_t v : s) sum += double(v) * v;
  return s.empty() ? 0 : std::sqrt(sum / static_cast<double>(s.size()));
}

// Powers the machine on with `kind` installed and the module at offset 100 of the program file.
class PlayerTest : public ::testing::Test {
 protected:
  void Boot(K kind, const std::vector<uint8_t>& module, size_t memory_kb = 600,
            std::string_view ultrasnd = "") {
    WriteModuleFile(path_, 100, module);
    pc::InstallSoundCard(kind, ultrasnd);
    pc::PowerOn({.profile = nullptr, .memory_kb = memory_kb, .exe_path = path_});
    InitPlayer();
    PlayerFileName = path_;
  }
  void TearDown() override {
    PlayerClose();
    pc::RemoveSoundSink(&sink_);
    pc::SetSoundOutput(nullptr);
    pc::InstallSoundCard(K::kNone);
    unlink(path_.c_str());
  }
  std::string path_ = TempPath("velmora_player");
  Collect sink_;
};

TEST(SoundCard, RatesAreBroughtIntoWhatEachCardPlays) {
  struct Case {
    K kind;
    int64_t asked;
    int rate;
    int channels;
  };
  const Case cases[] = {
      {K::kSoundBlaster1, 11'025, 11'025, 1},   {K::kSoundBlaster1, 0, 4'000, 1},
      {K::kSoundBlaster1, 44'100, 22'050, 1},   {K::kSoundBlaster2, 44'100, 44'100, 1},
      {K::kSoundBlaster2, 65'535, 44'100, 1},   {K::kSoundBlasterPro, 4'464, 4'464, 2},
      {K::kSoundBlasterPro, 30'000, 22'050, 2}, {K::kUltraSound, 11'025, 44'100, 2},
      {K::kUltraSound, 0, 44'100, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc::NearestCardRate(c.kind, c.asked), c.rate) << int(c.kind) << " " << c.asked;
    EXPECT_EQ(pc::CardChannels(c.kind), c.channels);
  }
}

TEST(SoundCard, KindComesFromTheOptionOrTheEnvironment) {
  struct Case {
    const char* sound;
    const char* ultrasnd;
    const char* blaster;
    K kind;
  };
  const Case cases[] = {
      {"", nullptr, nullptr, K::kSoundBlasterPro},
      {"", "240,1,1,11,7", "A220 I5 D1 T1", K::kUltraSound},
      {"", nullptr, "A220 I7 D1 T1", K::kSoundBlaster1},
      {"", nullptr, "A220 I7 D1 T3", K::kSoundBlaster2},
      {"", nullptr, "A220 I5 D1 T2", K::kSoundBlasterPro},
      {"", nullptr, "A220 I5 D1 H5 P330 T6", K::kSoundBlasterPro},
      {"", nullptr, "A220 I5 D1", K::kSoundBlasterPro},
      {"sb1", "240,1,1,11,7", nullptr, K::kSoundBlaster1},
      {"none", nullptr, nullptr, K::kNone},
      {"gus", nullptr, nullptr, K::kUltraSound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseSoundCard(c.sound, c.ultrasnd, c.blaster), c.kind)
        << c.sound << " " << (c.blaster ? c.blaster : "-");
  }
}

TEST(SoundCard, EnvironmentCarriesTheCardsSetting) {
  pc::InstallSoundCard(K::kUltraSound);
  EXPECT_EQ(pc::DosEnvironment("ULTRASND"), pc::kFactoryUltrasnd);
  EXPECT_FALSE(pc::DosEnvironment("BLASTER"));
  pc::InstallSoundCard(K::kUltraSound, "260,3,3,5,5");
  EXPECT_EQ(pc::DosEnvironment("ULTRASND"), "260,3,3,5,5");
  pc::InstallSoundCard(K::kSoundBlaster1);
  EXPECT_FALSE(pc::DosEnvironment("ULTRASND"));
  EXPECT_EQ(pc::DosEnvironment("BLASTER"), "A220 I7 D1 T1");
  pc::InstallSoundCard(K::kNone);
  EXPECT_FALSE(pc::DosEnvironment("BLASTER"));
}

TEST_F(PlayerTest, InitFindsTheInstalledCard) {
  struct Case {
    K kind;
    const char* ultrasnd;
    uint8_t code;
    uint8_t device;
    int rate;
  };
  const Case cases[] = {
      {K::kSoundBlaster1, "", 0, 0, 11'025},          {K::kSoundBlaster2, "", 0, 1, 11'025},
      {K::kSoundBlasterPro, "", 0, 2, 11'025},        {K::kUltraSound, "", 0, 3, 44'100},
      {K::kUltraSound, "220,1,1,11,7", 0, 3, 44'100}, {K::kNone, "", 4, 4, 0},
      {K::kUltraSound, "nonsense", 1, 4, 0},          {K::kUltraSound, "240,1,1,11", 1, 4, 0},
      {K::kUltraSound, "240,1,1,11,7,3", 1, 4, 0},    {K::kUltraSound, "240,9,1,11,7", 1, 4, 0},
      {K::kUltraSound, "24G,1,1,11,7", 1, 4, 0},
  };
  for (const Case& c : cases) {
    Boot(c.kind, MakeTestModule(), 600, c.ultrasnd);
    EXPECT_EQ(PlayerInit(11'025, 0, 1), c.code) << c.ultrasnd;
    EXPECT_EQ(PlayerDevice, c.device) << c.ultrasnd;
    EXPECT_EQ(pc::SoundCardRate(), c.rate) << c.ultrasnd;
  }
}

TEST_F(PlayerTest, LoadReadsFromTheOffsetAndReportsItsFailures) {
  Boot(K::kSoundBlasterPro, MakeTestModule());
  ASSERT_EQ(PlayerInit(11'025, 0, 1), 0);
  EXPECT_EQ(PlayerLoad(0, 100), 0);
  EXPECT_EQ(PlayerLoad(0, 7), 5);          // not a module from there
  EXPECT_EQ(PlayerLoad(0, 1'000'000), 5);  // behind the end of the file
  EXPECT_EQ(PlayerLoad(0, -1), 5);
  PlayerFileName = path_ + ".missing";
  EXPECT_EQ(PlayerLoad(0, 100), 5);
  std::vector<uint8_t> text(2'000, 'z');
  Boot(K::kSoundBlasterPro, text);
  PlayerInit(11'025, 0, 1);
  EXPECT_EQ(PlayerLoad(0, 100), 5);
  Boot(K::kSoundBlasterPro, MakeTestModule(), 1);  // 1 KB of heap cannot hold it
  PlayerInit(11'025, 0, 1);
  EXPECT_EQ(PlayerLoad(0, 100), 1);
}

// Only the song takes conventional memory; the samples go to expanded memory, or to the
// UltraSound's 1 MB, which nine samples of 128 KB overflow.
TEST_F(PlayerTest, SamplesLiveOutsideConventionalMemory) {
  std::vector<uint8_t> big = MakeTestModule();
  for (int s = 1; s <= 9; ++s) {
    big[20 + s * 30 + 22] = big[20 + s * 30 + 23] = 0xFF;  // 65,535 words
  }
  big.resize(big.size() + 9 * 131'070, 0);
  const std::pair<K, uint8_t> cases[] = {{K::kSoundBlasterPro, 0}, {K::kUltraSound, 4}};
  for (auto [kind, code] : cases) {
    Boot(kind, big, 64);
    ASSERT_EQ(PlayerInit(11'025, 0, 1), 0);
    size_t free_before = pc::DosHeapFree();
    EXPECT_EQ(PlayerLoad(0, 100), code) << int(kind);
    if (code == 0) {  // 3,132 bytes of song in whole paragraphs, plus DOS's arena header
      EXPECT_EQ(free_before - pc::DosHeapFree(), 3'136u + 16u);
    }
  }
}

TEST_F(PlayerTest, ModuleStaysLoadedAcrossASecondInit) {
  Boot(K::kSoundBlasterPro, MakeTestModule());
  PlayerInit(11'025, 0, 1);
  ASSERT_EQ(PlayerLoad(0, 100), 0);
  PlayerInit(22'050, 0, 1);
  pc::AddSoundSink(&sink_);
  PlayerStart(0, 0);
  pc::Spend(pc::kPicosPerSecond / 2);
  PlayerStop();
  EXPECT_EQ(sink_.rate_hz, 22'050);
  EXPECT_GT(Rms(sink_.samples), 500);
}

// The clock plays exactly the frames due: after t seconds, floor(t x rate), in contiguous
// pieces stamped with their machine time, taken at frame starts and at the stop.
TEST_F(PlayerTest, ClockPlaysExactlyWhatIsDue) {
  for (K kind : {K::kSoundBlaster1, K::kSoundBlasterPro, K::kUltraSound}) {
    Boot(kind, MakeTestModule());
    PlayerInit(11'025, 0, 1);
    ASSERT_EQ(PlayerLoad(0, 100), 0);
    sink_ = Collect();
    pc::AddSoundSink(&sink_);
    pc::Spend(pc::kPicosPerSecond / 7);  // the start need not fall on a frame
    pc::Picos start_ps = pc::Now();
    PlayerStart(0, 0);
    pc::Spend(pc::FrameStartPs(30) + 12'345'678);
    pc::Picos elapsed = pc::Now() - start_ps;
    PlayerStop();
    int rate = pc::SoundCardRate(), ch = pc::CardChannels(kind);
    uint64_t due =
        static_cast<uint64_t>(static_cast<__int128>(elapsed) * rate / pc::kPicosPerSecond);
    EXPECT_EQ(sink_.samples.size(), due * ch) << int(kind);
    EXPECT_EQ(pc::SoundFramesPlayed(), due);
    EXPECT_EQ(sink_.channels, ch);
    EXPECT_EQ(sink_.first_time_ps, start_ps);
    EXPECT_TRUE(sink_.expected_next_ps_ok);
    EXPECT_GE(sink_.calls, 30);
    EXPECT_GT(Rms(sink_.samples), 500) << int(kind);
    // Quiet after the stop: time passes, nothing more is played.
    size_t held = sink_.samples.size();
    pc::Spend(pc::kPicosPerSecond / 10);
    EXPECT_EQ(sink_.samples.size(), held);
    pc::RemoveSoundSink(&sink_);
  }
}

TEST_F(PlayerTest, RunsAreIdenticalAndTheSongEndsWithoutATail) {
  std::vector<int16_t> runs[2];
  for (std::vector<int16_t>& run : runs) {
    Boot(K::kSoundBlasterPro, MakeTestModule());
    PlayerInit(22'050, 0, 1);
    ASSERT_EQ(PlayerLoad(0, 100), 0);
    sink_ = Collect();
    pc::AddSoundSink(&sink_);
    PlayerStart(0, 0);
    pc::Spend(pc::kPicosPerSecond * 9);  // the song lasts 7.68 s
    PlayerStop();
    pc::RemoveSoundSink(&sink_);
    run = sink_.samples;
  }
  EXPECT_EQ(runs[0], runs[1]);
  size_t last = runs[0].size();
  while (last > 0 && runs[0][last - 1] == 0) --last;
  double sound_s = double(last) / 2 / 22'050;
  EXPECT_GT(sound_s, 7.5);
  EXPECT_LT(sound_s, 7.7);  // a fade-out would run on past the end of the song
}

// The Sound Blaster takes the nearest sample: every value comes from the square wave's two
// levels mixed, so the mono output holds only a handful of distinct values; the UltraSound's
// interpolation makes ramps with many.
TEST_F(PlayerTest, BlasterDoesNotInterpolateTheUltraSoundDoes) {
  size_t distinct[2];
  K kinds[2] = {K::kSoundBlaster2, K::kUltraSound};
  for (int i = 0; i < 2; ++i) {
    std::vector<uint8_t> mod = MakeTestModule();
    for (int ch = 1; ch < 8; ++ch)
      mod[1084 + ch * 4] = mod[1084 + ch * 4 + 1] = mod[1084 + ch * 4 + 2] = 0;
    Boot(kinds[i], mod);
    PlayerInit(8'000, 0, 1);
    ASSERT_EQ(PlayerLoad(0, 100), 0);
    sink_ = Collect();
    pc::AddSoundSink(&sink_);
    PlayerStart(0, 0);
    pc::Spend(pc::kPicosPerSecond);
    PlayerStop();
    pc::RemoveSoundSink(&sink_);
    std::vector<int16_t> v(sink_.samples.begin() + 2'000, sink_.samples.end());
    std::sort(v.begin(), v.end());
    distinct[i] = static_cast<size_t>(std::unique(v.begin(), v.end()) - v.begin());
  }
  EXPECT_LE(distinct[0], 8u);
  EXPECT_GT(distinct[1], 50u);
}

// The test module with its second half at 97 BPM (F61 on row 32): ticks of 2.5 / 97 s are not
// whole samples at any of these rates, nor are those of 125 BPM at most of them.
std::vector<uint8_t> TempoChangeModule() {
  std::vector<uint8_t> mod = MakeTestModule();
  uint8_t* cell = &mod[1084 + (32 * 8 + 7) * 4];
  cell[2] = 0x0F;
  cell[3] = 0x61;
  return mod;
}

// A sink that wants nothing for a while (the gate before its point): meanwhile the player fills
// on the card's own thread, and what is played once the sink wants it again is, sample for
// sample, what a run that handed every sample on plays there; at each card and at a tempo
// change.
TEST_F(PlayerTest, SamplesNobodyWantsMoveThePlayerOnExactly) {
  class Gated : public Collect {
   public:
    bool WantsSamples() const override { return wants; }
    bool wants = true;
  };
  for (K kind : {K::kSoundBlasterPro, K::kUltraSound}) {
    std::vector<int16_t> runs[2];
    size_t whole_at_switch = 0;
    for (int held = 0; held < 2; ++held) {
      Boot(kind, TempoChangeModule());
      PlayerInit(11'025, 0, 1);
      ASSERT_EQ(PlayerLoad(0, 100), 0);
      Gated sink;
      sink.wants = held == 0;
      pc::AddSoundSink(&sink);
      PlayerStart(0, 0);
      pc::Spend(pc::kPicosPerSecond * 4 + 1'234'567);  // past the tempo change at 3.84 s
      if (held == 0) whole_at_switch = sink.samples.size();
      sink.wants = true;
      pc::Spend(pc::kPicosPerSecond * 2);
      PlayerStop();
      pc::RemoveSoundSink(&sink);
      runs[held] = sink.samples;
    }
    ASSERT_GT(runs[1].size(), 0u);
    ASSERT_LE(runs[1].size(), runs[0].size());
    // The held run's first piece is the first one played after the switch.
    EXPECT_EQ(runs[0].size() - runs[1].size(), whole_at_switch) << int(kind);
    EXPECT_TRUE(std::equal(runs[1].begin(), runs[1].end(), runs[0].end() - runs[1].size()))
        << int(kind);
    EXPECT_GT(Rms(runs[1]), 500) << int(kind);
  }
}

// The music lasts the song's exact length at every card and rate: the last sound falls where
// the song's last tick ends, to the sample (the mixer alone ends 0.1 to 0.2 % early here).
TEST_F(PlayerTest, SongLastsItsExactLengthAtEveryCardAndRate) {
  struct Case {
    K kind;
    int rate;
  };
  const Case cases[] = {{K::kSoundBlasterPro, 11'025}, {K::kSoundBlaster1, 11'111},
                        {K::kSoundBlaster2, 21'739},   {K::kSoundBlaster2, 44'100},
                        {K::kUltraSound, 44'100},      {K::kSoundBlaster1, 4'000}};
  std::vector<uint8_t> mod = TempoChangeModule();
  const double seconds = 32 * 6 * 2.5 / 125 + 32 * 6 * 2.5 / 97;  // 64 rows of 6 ticks
  for (const Case& c : cases) {
    Boot(c.kind, mod);
    PlayerInit(static_cast<uint16_t>(c.rate), 0, 1);
    ASSERT_EQ(PlayerLoad(0, 100), 0);
    sink_ = Collect();
    pc::AddSoundSink(&sink_);
    PlayerStart(0, 0);
    pc::Spend(pc::kPicosPerSecond * 10);
    PlayerStop();
    pc::RemoveSoundSink(&sink_);
    ASSERT_EQ(sink_.rate_hz, c.rate);
    size_t last = sink_.samples.size();
    while (last > 0 && sink_.samples[last - 1] == 0) --last;
    double frames = double(last) / sink_.channels;
    EXPECT_NEAR(frames, seconds * c.rate, 1.0) << int(c.kind) << " " << c.rate;
  }
}

class FakeOutput : public pc::SoundOutput {
 public:
  void OnProgram(int rate, int ch) override {
    log += "program " + std::to_string(rate) + "/" + std::to_string(ch) + ";";
  }
  void OnStart() override { log += "start;"; }
  void OnStop() override { log += "stop;"; }
  std::string log;
};

TEST_F(PlayerTest, LiveOutputPullsInsteadOfTheClock) {
  FakeOutput out;
  pc::SetSoundOutput(&out);
  Boot(K::kSoundBlasterPro, MakeTestModule());
  PlayerInit(11'025, 0, 1);
  ASSERT_EQ(PlayerLoad(0, 100), 0);
  pc::AddSoundSink(&sink_);
  PlayerStart(0, 0);
  pc::Spend(pc::kPicosPerSecond);
  EXPECT_TRUE(sink_.samples.empty());  // the clock leaves the card to the device
  std::vector<int16_t> buffer(512 * 2);
  pc::PullSoundCard(buffer.data(), 512);
  EXPECT_EQ(sink_.samples, buffer);
  EXPECT_GT(Rms(buffer), 500);
  PlayerStop();
  pc::PullSoundCard(buffer.data(), 512);
  EXPECT_EQ(Rms(buffer), 0);
  EXPECT_EQ(out.log, "program 11025/2;start;stop;");
}

// Live pulls of any size play the very samples the clock plays: the mixer works in whole ticks,
// whatever pieces the card is asked for.
TEST_F(PlayerTest, LivePullsOfAnySizePlayWhatTheClockPlays) {
  for (K kind : {K::kSoundBlaster1, K::kUltraSound}) {
    Boot(kind, TempoChangeModule());
    PlayerInit(11'111, 0, 1);
    ASSERT_EQ(PlayerLoad(0, 100), 0);
    sink_ = Collect();
    pc::AddSoundSink(&sink_);
    PlayerStart(0, 0);
    pc::Spend(pc::kPicosPerSecond * 9);
    PlayerStop();
    pc::RemoveSoundSink(&sink_);
    std::vector<int16_t> clocked = sink_.samples;

    FakeOutput out;
    pc::SetSoundOutput(&out);
    Boot(kind, TempoChangeModule());
    PlayerInit(11'111, 0, 1);
    ASSERT_EQ(PlayerLoad(0, 100), 0);
    PlayerStart(0, 0);
    std::vector<int16_t> pulled, buffer(4'096 * 2);
    const size_t sizes[] = {1, 7, 333, 512, 4'096, 2};
    size_t ch = static_cast<size_t>(pc::SoundCardChannels());
    for (size_t i = 0; pulled.size() < clocked.size(); ++i) {
      size_t n = std::min(sizes[i % 6], (clocked.size() - pulled.size()) / ch);
      pc::PullSoundCard(buffer.data(), n);
      pulled.insert(pulled.end(), buffer.begin(), buffer.begin() + static_cast<long>(n * ch));
    }
    PlayerStop();
    pc::SetSoundOutput(nullptr);
    EXPECT_TRUE(pulled == clocked) << int(kind);
    EXPECT_GT(Rms(clocked), 500);
  }
}

TEST(WavFile, WrittenUnderATemporaryNameAndRenamedWhenComplete) {
  std::string path = TempPath("velmora_wav") + ".wav";
  WavWriter wav;
  std::string error;
  ASSERT_TRUE(wav.Open(path, &error)) << error;
  const int16_t samples[6] = {1, -1, 300, -300, 32767, -32768};
  wav.OnSamples(samples, 3, 2, 22'050, 0);
  EXPECT_NE(access(wav.temporary_path().c_str(), F_OK), -1);
  EXPECT_EQ(access(path.c_str(), F_OK), -1);
  ASSERT_TRUE(wav.Close(&error)) << error;
  EXPECT_EQ(access(path.c_str(), F_OK), -1);  // complete, renamed at the end of the run
  ASSERT_TRUE(CommitPendingOutputs(&error)) << error;
  EXPECT_EQ(access(wav.temporary_path().c_str(), F_OK), -1);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  uint8_t bytes[64] = {};
  size_t n = std::fread(bytes, 1, sizeof bytes, f);
  std::fclose(f);
  unlink(path.c_str());
  ASSERT_EQ(n, 44u + 12u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "RIFF");
  EXPECT_EQ(bytes[22], 2);                        // channels
  EXPECT_EQ(bytes[24] | bytes[25] << 8, 22'050);  // rate
  EXPECT_EQ(bytes[40], 12);                       // data bytes
  EXPECT_EQ(int16_t(bytes[48] | bytes[49] << 8), 300);

  WavWriter cut;
  ASSERT_TRUE(cut.Open(path, &error));
  cut.Discard();
  EXPECT_EQ(access(cut.temporary_path().c_str(), F_OK), -1);
  EXPECT_FALSE(WavWriter().Open("/nonexistent-dir/x.wav", &error));
  EXPECT_NE(error.find("/nonexistent-dir/x.wav"), std::string::npos);
}

}  // namespace
