// The live sound path against a real sound server: PulseAudio with a null sink, started here,
// the program playing into it through SDL, and the sink's monitor recorded back with parec.
// SDL's dummy and disk drivers are no sound card: the dialogue then asks for the confirmation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "main/tail_marker.h"
#include "run.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

bool TailHasMusic() {
  std::string exe = ReadFile(VELMORA_EXE);
  std::string marker(1, '\0');
  marker.append(reinterpret_cast<const char*>(TailMarker), kTailMarkerBytes);
  size_t at = exe.find(marker);
  return at != std::string::npos &&
         exe.compare(at + 1 + kTailMarkerBytes + kTailPictureBytes, 11, "placeholder") != 0;
}

// A private sound server and, when Xvfb is there, a private display for the window.
class LiveSound : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.path();
    pulse_ = std::make_unique<PrivateSoundServer>(dir_);
    if (!pulse_->failure().empty()) {
      GTEST_SKIP() << "PulseAudio cannot start here: " << pulse_->failure();
    }
    server_env_ = pulse_->env();
  }
  ScratchDir scratch_;
  std::string dir_;
  std::vector<std::string> server_env_;
  PrivateDisplay x_{"640x480x24"};
  std::unique_ptr<PrivateSoundServer> pulse_;
};

TEST_F(LiveSound, MusicReachesTheSoundServer) {
  pid_t rec = pulse_->Record(dir_ + "/rec.raw");
  {
    std::FILE* typed = std::fopen((dir_ + "/typed").c_str(), "w");
    std::fputs("\n", typed);
    std::fclose(typed);
  }
  std::vector<std::string> env = server_env_;
  env.insert(env.end(), {"SDL_AUDIODRIVER=pulseaudio", "DISPLAY=" + x_.display()});
  pid_t show =
      SpawnProgram({VELMORA_EXE, "--sound", "sbpro"}, env, dir_ + "/show.out", dir_ + "/typed");
  // Six seconds of the show on purpose; it may also end by itself when nothing paces it.
  if (WaitUntil("the show's end", 6s, [&] { return waitpid(show, nullptr, WNOHANG) == show; })) {
    show = -1;
  }
  StopProgram(show, SIGINT);
  StopProgram(rec, SIGINT);

  std::string out = ReadFile(dir_ + "/show.out"), err = ReadFile(dir_ + "/show.out.err");
  EXPECT_NE(out.find("Player init - Ok.\nPlaying through SB Pro\n"), std::string::npos)
      << out << err;
  EXPECT_EQ(err.find("no sound card"), std::string::npos) << err;
  std::string raw = ReadFile(dir_ + "/rec.raw");
  ASSERT_GT(raw.size(), 44'100u) << "parec recorded " << raw.size() << " bytes";
  std::vector<int16_t> samples(raw.size() / 2);
  std::memcpy(samples.data(), raw.data(), samples.size() * 2);
  double sum = 0;
  for (int16_t v : samples) sum += double(v) * v;
  double rms = std::sqrt(sum / double(samples.size()));
  std::printf("recorded %.2f s from the null sink, RMS %.1f\n",
              static_cast<double>(samples.size()) / 2 / 44'100.0, rms);
  if (TailHasMusic()) {
    EXPECT_GT(rms, 100.0);
  } else {
    std::printf("the tail holds the placeholder module: the level is not checked\n");
  }
}

// A live run (a window on the display) whose SDL driver is no sound card.
TEST_F(LiveSound, DummyAndDiskDriversAreNoSoundCard) {
  if (x_.display().empty()) GTEST_SKIP() << "no Xvfb: the run would not be live";
  for (const char* driver : {"dummy", "disk"}) {
    ScratchDir dir_scratch;
    std::string dir = dir_scratch.path();
    RunResult r = RunProgram("/usr/bin/env",
                             {"DISPLAY=" + x_.display(), std::string("SDL_AUDIODRIVER=") + driver,
                              VELMORA_EXE, "--sound", "gus"},
                             "not the sentence\n", dir);
    EXPECT_EQ(r.exit_code, 0) << driver << r.err;
    EXPECT_NE(r.out.find("Player init - No sound card found.\nPlaying through None\n\n"
                         "There is really no point in watching this demo without sound.\n"),
              std::string::npos)
        << driver << "\n"
        << r.out;
    EXPECT_NE(r.err.find(driver), std::string::npos) << r.err;
    EXPECT_TRUE(ReadFile(dir + "/sdlaudio.raw").empty());
  }
}

// No sound server and no sound card (ALSA finds no card on this machine): one line says so and
// what follows, with none of the sound library's own messages before the dialogue.
TEST(NoSoundDevice, OneLineAndNoLibraryNoise) {
  PrivateDisplay x;
  if (x.display().empty()) GTEST_SKIP() << "no Xvfb: the run would not be live";
  ScratchDir dir;
  std::ofstream(dir / "typed") << kTypedConfirmation;
  for (const char* driver : {"alsa", ""}) {
    pid_t pid = SpawnProgram(
        {VELMORA_EXE, "--sound", "sbpro"},
        {"DISPLAY=" + x.display(), "HOME=" + dir.path(), "XDG_RUNTIME_DIR=" + dir.path(),
         "PULSE_SERVER=unix:" + dir / "none", std::string("SDL_AUDIODRIVER=") + driver},
        dir / "out", dir / "typed");
    FileOnceItSays(dir / "out", "Player init", 5s);
    StopProgram(pid, SIGINT);
    std::string err = ReadFile(dir / "out.err");
    EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << driver << ":\n" << err;
    size_t line = err.find("velmora: no audio device");
    ASSERT_NE(line, std::string::npos) << driver << ":\n" << err;
    EXPECT_EQ(line, 0u) << driver << ":\n" << err;
    EXPECT_NE(err.find("the show goes on without a sound card\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("velmora:", line + 1), std::string::npos) << driver << ":\n" << err;
    EXPECT_NE(ReadFile(dir / "out").find("No sound card found."), std::string::npos);
  }
}

// --wav with no sound card: the WAV is written (with no samples) and a line says why.
TEST(NoSoundDevice, AWavWithoutACardSaysThereIsNoMusic) {
  ScratchDir dir;
  RunResult r =
      RunProgram(VELMORA_EXE,
                 {"--headless", "--sound", "none", "--start-at", "14", "--wav", dir / "music.wav"},
                 kTypedConfirmation);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(
      r.err.find("--wav: there is no sound card, so no music to write to " + dir / "music.wav"),
      std::string::npos)
      << r.err;
}

}  // namespace
