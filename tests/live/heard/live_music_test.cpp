// The music of a live run against a real sound server (PulseAudio with a null sink, started
// here, its monitor recorded back with parec), in a pseudo-terminal: after --start-at, a pause
// and a jump back, what is heard is the whole run's music, sample for sample, from where the
// pictures are, with silence while paused and no jump or repeat when resumed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pty_run.h"
#include "run.h"
#include "wait_until.h"

namespace {

constexpr int kRate = 44'100;           // the UltraSound's rate, the null sink's too
constexpr size_t kBufferFrames = 1024;  // the live device's buffer at that rate

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Stereo 16-bit frames, each as one 32-bit value, from `header` bytes on.
std::vector<uint32_t> Frames(const std::string& bytes, size_t header) {
  std::vector<uint32_t> frames(bytes.size() > header ? (bytes.size() - header) / 4 : 0);
  if (!frames.empty()) std::memcpy(frames.data(), bytes.data() + header, frames.size() * 4);
  return frames;
}

// The same sample frame of the music. The player renders what the device asks for in the
// device's portions rather than the clock's, and the mixer rounds a few samples a step apart
// then: anything more is another place in the music.
bool Same(uint32_t a, uint32_t b) {
  auto near = [](int16_t x, int16_t y) { return std::abs(int{x} - int{y}) <= 2; };
  return near(static_cast<int16_t>(a & 0xFFFF), static_cast<int16_t>(b & 0xFFFF)) &&
         near(static_cast<int16_t>(a >> 16), static_cast<int16_t>(b >> 16));
}

// A stretch of the recording that is the whole run's music from `full_at` on.
struct Heard {
  size_t rec_at, full_at, frames;
};

// Where in the whole run `part` from `at` on is heard for longest (the song repeats some of its
// bars, so a short probe can match more than one place).
Heard LongestMatch(const std::vector<uint32_t>& part, size_t at,
                   const std::vector<uint32_t>& full) {
  constexpr long kProbe = 2048;
  Heard best{at, 0, 0};
  auto probe = part.begin() + static_cast<long>(at);
  for (auto it = full.begin();; ++it) {
    it = std::search(it, full.end(), probe, probe + kProbe, Same);
    if (it == full.end()) break;
    size_t j = static_cast<size_t>(it - full.begin()), n = 0;
    while (at + n < part.size() && j + n < full.size() && Same(part[at + n], full[j + n])) ++n;
    if (n > best.frames) best = Heard{at, j, n};
  }
  return best;
}

// The recording cut into the stretches of the whole run's music it holds, silence between.
std::vector<Heard> HeardStretches(const std::vector<uint32_t>& rec,
                                  const std::vector<uint32_t>& full) {
  std::vector<Heard> out;
  size_t r = 0;
  for (;;) {
    while (r < rec.size() && rec[r] == 0) ++r;
    if (r + 2048 > rec.size()) break;
    Heard h = LongestMatch(rec, r, full);
    if (h.frames == 0) {
      ADD_FAILURE() << "heard at " << r << " is not the whole run's music";
      break;
    }
    out.push_back(h);
    r += h.frames;
  }
  return out;
}

// The first frame with sound at or after `from`.
size_t NextSound(const std::vector<uint32_t>& frames, size_t from) {
  while (from < frames.size() && frames[from] == 0) ++from;
  return from;
}

class LiveMusic : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ScratchDir full_dir;
    RunResult r = RunProgram(VELMORA_EXE,
                             {"--headless", "--sound", "gus", "--wav", full_dir / "full.wav"}, "");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    full_ = Frames(ReadFile(full_dir / "full.wav"), 44);
  }

  void SetUp() override {
    dir_ = scratch_.path();
    pulse_ = std::make_unique<PrivateSoundServer>(dir_);
    if (!pulse_->failure().empty()) {
      GTEST_SKIP() << "PulseAudio cannot start here: " << pulse_->failure();
    }
    env_ = pulse_->env();
    rec_ = pulse_->Record(dir_ + "/rec.raw");
  }
  void TearDown() override {
    show_.reset();
    StopProgram(rec_, SIGINT);
    pulse_.reset();
  }

  // The program in a pseudo-terminal, playing in it with its music on the sound server.
  // Without the WAV, the run jumps through its checkpoints (another process plays on).
  void StartShow(const std::string& start_at, bool wav = true) {
    std::vector<std::string> env = env_;
    env.push_back("SDL_AUDIODRIVER=pulseaudio");
    std::vector<std::string> args{"--terminal", "--sound", "gus", "--start-at", start_at};
    if (wav) args.insert(args.end(), {"--wav", "live.wav"});
    show_ = std::make_unique<PtyRun>(dir_, args, env);
    ASSERT_TRUE(show_->started());
  }
  // Waits until `seconds` of music have been heard.
  testing::AssertionResult WaitForHeard(double seconds) {
    return WaitUntil(std::to_string(seconds) + " s of music heard", 15s, [&] {
      std::vector<uint32_t> rec = Frames(ReadFile(dir_ + "/rec.raw"), 0);
      return static_cast<double>(std::count_if(
                 rec.begin(), rec.end(), [](uint32_t f) { return f != 0; })) >= seconds * kRate;
    });
  }
  void Type(const std::string& keys) { show_->Type(keys); }
  // The WAV being written, under its temporary name beside it.
  std::string LiveWavPart() const {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ignored)) {
      std::string name = entry.path().filename().string();
      if ((name.starts_with("live.wav.") || name.starts_with(".live.wav.")) &&
          name.ends_with("part")) {
        return entry.path().string();
      }
    }
    return dir_ + "/live.wav.part";
  }
  // Waits until the live run has played `seconds` of music into its WAV.
  testing::AssertionResult WaitForMusic(double seconds) {
    long want = 44 + static_cast<long>(seconds * kRate) * 4;
    return WaitUntil(std::to_string(seconds) + " s of music in the live WAV", 15s,
                     [&] { return FileSize(LiveWavPart()) >= want; });
  }
  // Waits for the show's own end and then for the recorder to take what the sink still holds;
  // the show's exit code.
  int WaitForEnd(std::chrono::seconds timeout) {
    int code = show_->WaitExit(timeout);
    if (code < 0) return code;
    // The sink plays on what it was given: the recorder takes 0.4 s more than that.
    long ended = FileSize(dir_ + "/rec.raw");
    EXPECT_TRUE(WaitUntil("0.4 s more of the sink in the recording", 10s, [&] {
      return FileSize(dir_ + "/rec.raw") >= ended + static_cast<long>(0.4 * kRate) * 4;
    }));
    StopProgram(rec_, SIGINT);
    rec_ = -1;
    return code;
  }
  // The live run's WAV is the whole run's music from the point it started at, with no more at
  // its end than the device held when the pictures ended: sound and pictures ended together.
  size_t ExpectLiveWavIsTheWholeRunsTail() {
    std::vector<uint32_t> live = Frames(ReadFile(dir_ + "/live.wav"), 44);
    EXPECT_GT(live.size(), size_t{kRate});
    if (live.size() <= kRate) return 0;
    Heard match = LongestMatch(live, 0, full_);
    EXPECT_GT(match.frames, 0u) << "the live WAV's start is not in the whole run's";
    size_t from = match.full_at;
    size_t tail = full_.size() - from;
    EXPECT_GE(live.size(), tail);
    EXPECT_TRUE(
        std::equal(full_.begin() + static_cast<long>(from), full_.end(), live.begin(), Same));
    EXPECT_LE(live.size(), tail + 3 * kBufferFrames)
        << "the device went on " << live.size() - tail << " frames past the pictures' end";
    std::printf("live WAV: the whole run's from frame %zu, %zu frames past its end\n", from,
                live.size() - std::min(live.size(), tail));
    return from;
  }

  static std::vector<uint32_t> full_;
  ScratchDir scratch_;
  std::string dir_;
  std::vector<std::string> env_;
  std::unique_ptr<PrivateSoundServer> pulse_;
  pid_t rec_ = -1;
  std::unique_ptr<PtyRun> show_;
};

std::vector<uint32_t> LiveMusic::full_;

TEST_F(LiveMusic, PauseHoldsTheCardWhereItStoodAndResumesFromTheSameSample) {
  StartShow("tick:13400");
  ASSERT_TRUE(WaitForMusic(1.5)) << "the live run did not get going";
  Type(" ");
  // The overlay says so once the card stands; the WAV has then taken its last samples when two
  // readings a tenth of a second apart agree.
  ASSERT_NE(show_->WaitForOutput("Paused", 0, 5s), std::string::npos);
  long at_pause = -1;
  EXPECT_TRUE(WaitUntil(
      "the live WAV to stand", 5s,
      [&] {
        long now = FileSize(LiveWavPart());
        return std::exchange(at_pause, now) == now;
      },
      100ms));
  std::this_thread::sleep_for(1500ms);  // the pause, on purpose
  EXPECT_EQ(FileSize(LiveWavPart()), at_pause) << "the card went on while paused";
  Type(" ");
  ASSERT_EQ(WaitForEnd(20s), 0);
  size_t from = ExpectLiveWavIsTheWholeRunsTail();

  std::vector<uint32_t> rec = Frames(ReadFile(dir_ + "/rec.raw"), 0);
  std::vector<Heard> heard = HeardStretches(rec, full_);
  ASSERT_EQ(heard.size(), 2u) << "heard the music in " << heard.size() << " stretches";
  // Heard from where the pictures were when the show went live (the device's first buffers).
  EXPECT_GE(heard[0].full_at, from);
  EXPECT_LE(heard[0].full_at, from + 3 * kBufferFrames);
  // Silence while paused, then on from the very sample where it stood.
  size_t paused_frames = heard[1].rec_at - (heard[0].rec_at + heard[0].frames);
  EXPECT_GT(paused_frames, size_t{kRate});
  EXPECT_LT(paused_frames, size_t{3 * kRate});
  EXPECT_EQ(heard[1].full_at, NextSound(full_, heard[0].full_at + heard[0].frames));
  EXPECT_EQ(heard[1].full_at + heard[1].frames, full_.size()) << "not heard to the end";
  std::printf("heard from frame %zu, paused %.2f s at frame %zu, on to the end\n", heard[0].full_at,
              static_cast<double>(paused_frames) / kRate, heard[1].full_at);
}

TEST_F(LiveMusic, AJumpBackPlaysTheWholeRunsMusicFromThePoint) {
  StartShow("tick:13000");
  ASSERT_TRUE(WaitForMusic(1.0)) << "the live run did not get going";
  Type("\x1b[D");  // Left: 10 s back, the program runs again from its start to there
  ASSERT_EQ(WaitForEnd(40s), 0);
  size_t from = ExpectLiveWavIsTheWholeRunsTail();

  std::vector<uint32_t> rec = Frames(ReadFile(dir_ + "/rec.raw"), 0);
  std::vector<Heard> heard = HeardStretches(rec, full_);
  ASSERT_EQ(heard.size(), 2u) << "heard the music in " << heard.size() << " stretches";
  // About a second from tick 13,000 (still before the music's fade to silence), then from ten
  // seconds before where it was.
  size_t jumped_from = heard[0].full_at + heard[0].frames;
  EXPECT_GT(heard[0].frames, size_t{kRate / 2});
  EXPECT_NEAR(double(jumped_from) - double(heard[1].full_at), 10.0 * kRate, 0.2 * kRate);
  EXPECT_GE(heard[1].full_at, from);
  EXPECT_LE(heard[1].full_at, from + 3 * kBufferFrames);
  EXPECT_EQ(heard[1].full_at + heard[1].frames, full_.size()) << "not heard to the end";
  std::printf("heard from frame %zu to %zu, then from %zu to the end\n", heard[0].full_at,
              jumped_from, heard[1].full_at);
}

// A run with no file jumps through its checkpoints, the music played by the new engine through
// the same device: after the jump the whole run's music from the point, silence while paused,
// and on from the very sample where it stood.
TEST_F(LiveMusic, AJumpBackThroughACheckpointPlaysTheWholeRunsMusicFromThePoint) {
  StartShow("tick:13000", false);
  ASSERT_TRUE(WaitForHeard(1.0)) << "the live run did not get going";
  Type("\x1b[D");  // Left: 10 s back
  ASSERT_TRUE(WaitForHeard(2.5)) << "no music after the jump";
  Type(" ");
  ASSERT_NE(show_->WaitForOutput("Paused", 0, 5s), std::string::npos);
  // The silence of the pause is in the recording once it holds a second more than the music.
  long paused_at = FileSize(dir_ + "/rec.raw");
  ASSERT_TRUE(WaitUntil("a second of the pause recorded", 10s, [&] {
    return FileSize(dir_ + "/rec.raw") >= paused_at + static_cast<long>(kRate) * 4;
  }));
  Type(" ");
  ASSERT_EQ(WaitForEnd(40s), 0);

  std::vector<uint32_t> rec = Frames(ReadFile(dir_ + "/rec.raw"), 0);
  std::vector<Heard> heard = HeardStretches(rec, full_);
  ASSERT_EQ(heard.size(), 3u) << "heard the music in " << heard.size() << " stretches";
  size_t jumped_from = heard[0].full_at + heard[0].frames;
  EXPECT_GT(heard[0].frames, size_t{kRate / 2});
  EXPECT_NEAR(double(jumped_from) - double(heard[1].full_at), 10.0 * kRate, 0.2 * kRate);
  size_t paused_frames = heard[2].rec_at - (heard[1].rec_at + heard[1].frames);
  EXPECT_GT(paused_frames, size_t{kRate / 2});
  EXPECT_EQ(heard[2].full_at, NextSound(full_, heard[1].full_at + heard[1].frames));
  EXPECT_EQ(heard[2].full_at + heard[2].frames, full_.size()) << "not heard to the end";
  std::printf("heard from frame %zu to %zu, then from %zu, paused %.2f s, on from %zu\n",
              heard[0].full_at, jumped_from, heard[1].full_at,
              static_cast<double>(paused_frames) / kRate, heard[2].full_at);
}

// The sound's level is the device's alone: lowered (9) the music is heard scaled from there on,
// while the WAV keeps the card's own samples to the end.
TEST_F(LiveMusic, TheLevelChangesWhatIsHeardNotWhatIsWritten) {
  StartShow("tick:13400");
  ASSERT_TRUE(WaitForMusic(1.0)) << "the live run did not get going";
  Type("999");
  ASSERT_EQ(WaitForEnd(20s), 0);
  ExpectLiveWavIsTheWholeRunsTail();
  std::vector<uint32_t> rec = Frames(ReadFile(dir_ + "/rec.raw"), 0);
  Heard heard = LongestMatch(rec, NextSound(rec, 0), full_);
  ASSERT_GT(heard.frames, size_t{kRate / 2});
  // Heard as the card played it up to the keys, not after them.
  EXPECT_LT(heard.full_at + heard.frames, full_.size());
  // And after them not silence: the music, quieter.
  size_t after = heard.rec_at + heard.frames;
  size_t loud = 0;
  for (size_t i = after; i < rec.size(); ++i) loud += rec[i] != 0;
  EXPECT_GT(loud, size_t{kRate / 2});
}

}  // namespace
