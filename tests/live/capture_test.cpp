// The capture key while watching: r starts a capture, r again ends it; the file appears in the
// videos folder under its own name, said with its absolute path, and its frames are exactly the
// run's frames at those ticks (a stretch of the same stretch recorded headless).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pc/vga.h"
#include "run.h"
#include "scratch_dir.h"
#include "tmux.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

// The pictures of a recording as raw RGB, one string a frame.
std::vector<std::string> DecodedFrames(const std::string& path) {
  RunResult r = RunProgram(
      Which("ffmpeg"), {"-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"}, "");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  constexpr size_t kFrameBytes = 320 * 200 * 3;
  std::vector<std::string> frames;
  for (size_t at = 0; at + kFrameBytes <= r.out.size(); at += kFrameBytes) {
    frames.push_back(r.out.substr(at, kFrameBytes));
  }
  return frames;
}

// The sound track of a recording, 16-bit stereo.
std::string DecodedSound(const std::string& path) {
  RunResult r =
      RunProgram(Which("ffmpeg"), {"-v", "error", "-i", path, "-vn", "-f", "s16le", "-"}, "");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

TEST(LiveCapture, TheKeyCapturesTheRunsOwnFramesIntoTheVideosFolder) {
  if (!HaveTool("tmux") || !HaveTool("ffmpeg")) GTEST_SKIP() << "tmux and ffmpeg are needed";
  ScratchDir videos, here;
  PrivateSoundServer pulse(here.path());
  if (!pulse.failure().empty()) GTEST_SKIP() << "PulseAudio cannot start here: " << pulse.failure();
  std::string env = "SDL_AUDIODRIVER=pulseaudio XDG_VIDEOS_DIR=" + videos.path();
  for (const std::string& e : pulse.env()) env += " '" + e + "'";
  const std::string errors = here / "errors";
  Tmux tmux("capture");
  std::string command = "cd " + here.path() + " && env " + env + " " + VELMORA_EXE +
                        " --terminal --sound gus --start-at credits 2>" + errors +
                        "; echo velmora-exit=$?; sleep 60";
  tmux.Run({"new-session", "-d", "-x", "100", "-y", "40", "-s", "t", command});
  std::string pane = tmux.WaitFor("11/14 Credits", 30s);
  ASSERT_NE(pane.find("11/14 Credits"), std::string::npos) << pane;

  tmux.Run({"send-keys", "-t", "t", "r"});
  pane = tmux.WaitFor("REC  Capturing " + videos.path() + "/velmora-", 5s);
  EXPECT_NE(pane.find("REC  Capturing " + videos.path() + "/velmora-"), std::string::npos) << pane;
  auto capturing = std::chrono::steady_clock::now();
  // The mark stays once the line naming the file has gone.
  // A pane read while the terminal redraws may hold neither, so the wait is for both.
  EXPECT_TRUE(WaitUntil("the line naming the capture to go and the mark to stay", 10s, [&] {
    pane = tmux.Pane();
    return pane.find("Capturing") == std::string::npos && pane.find("REC") != std::string::npos;
  })) << pane;
  // A capture of two and a half seconds on purpose: enough frames to find in the run's.
  std::this_thread::sleep_until(capturing + 2500ms);
  tmux.Run({"send-keys", "-t", "t", "r"});
  std::string said = FileOnceItSays(errors, "velmora: captured ", 10s);
  // A jump while capturing ends the capture there, and says so.
  tmux.Run({"send-keys", "-t", "t", "r"});
  tmux.WaitFor("-2.mkv", 5s);
  std::this_thread::sleep_for(500ms);  // on purpose: half a second captured before the jump
  tmux.Run({"send-keys", "-t", "t", "Right"});
  std::string jumped = FileOnceItSays(errors, "(stopped at the jump)", 10s);
  tmux.Run({"send-keys", "-t", "t", "q"});
  pane = tmux.WaitFor("velmora-exit=0", 10s);
  EXPECT_NE(pane.find("velmora-exit=0"), std::string::npos) << pane;
  EXPECT_NE(jumped.find("-2.mkv (stopped at the jump)\n"), std::string::npos) << jumped;

  // One line with each absolute path, those files alone in the videos folder.
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(videos.path())) {
    files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 2u) << jumped;
  const std::string& path = files[0];
  EXPECT_NE(said.find("velmora: captured " + path + "\n"), std::string::npos) << said;
  EXPECT_NE(jumped.find("velmora: captured " + files[1] + " (stopped"), std::string::npos)
      << jumped;
  std::string name = std::filesystem::path(path).filename().string();
  EXPECT_TRUE(name.starts_with("velmora-") && name.ends_with("-1.mkv")) << name;
  EXPECT_FALSE(std::filesystem::exists(here / name)) << "written into the current folder";

  // The same stretch headless: the capture is a run of its frames, each exact.
  RunResult whole = RunProgram(VELMORA_EXE,
                               {"--headless", "--sound", "gus", "--start-at", "credits",
                                "--graphics-only", "--record", here / "whole.mkv"},
                               "");
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  std::vector<std::string> captured = DecodedFrames(path), all = DecodedFrames(here / "whole.mkv");
  // 2.5 s at 70 frames a second, give or take the keys' delivery.
  ASSERT_GT(captured.size(), 100u);
  ASSERT_LT(captured.size(), all.size());
  size_t matched = all.size();
  for (size_t at = 0; at + captured.size() <= all.size() && matched == all.size(); ++at) {
    if (std::equal(captured.begin(), captured.end(), all.begin() + static_cast<ptrdiff_t>(at))) {
      matched = at;
    }
  }
  EXPECT_LT(matched, all.size()) << "the captured frames are not a stretch of the run's";

  // The sound is the run's own from the same moment, sample for sample: the capture's sample k
  // is the whole recording's sample k + (the frames before the capture's first, in samples). Its
  // first moments may be silent: the sound device had taken the card's samples for them before
  // the key was read.
  std::string cap = DecodedSound(path), run = DecodedSound(here / "whole.mkv");
  constexpr size_t kRate = 44'100, kHead = kRate / 20;  // 50 ms
  const long offset = static_cast<long>(matched * kRate * pc::kDotsPerFrame / pc::kDotClockHz);
  ASSERT_GT(cap.size(), kHead * 4 * 10);
  // Found by the capture's middle, then checked from the head to the end.
  size_t middle = cap.size() / 8 * 4;
  size_t at = run.find(cap.substr(middle, 4000));
  ASSERT_NE(at, std::string::npos) << "the captured sound is not the run's";
  size_t shift = (at - middle) / 4;
  EXPECT_LE(std::abs(static_cast<long>(shift) - offset), 2)
      << "the sound is not in step with the pictures";
  ASSERT_LE((shift * 4) + cap.size(), run.size());
  EXPECT_EQ(cap.substr(kHead * 4), run.substr(shift * 4 + kHead * 4, cap.size() - kHead * 4))
      << "the captured sound differs from the run's";
  std::printf("capture: %zu frames from the run's frame %zu, %zu sample frames in step from %zu\n",
              captured.size(), matched, cap.size() / 4, kHead);
}

}  // namespace
