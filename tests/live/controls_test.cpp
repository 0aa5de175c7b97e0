// The live controls: the progress bar's marks against the pinned run, the restart's command
// line, and a live run in a pseudo-terminal paused with Space: the frames and the music stand still
// together and go on together.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "digests.h"
#include "host/shared/controls.h"
#include "main/sound_dialog.h"
#include "parts/ending.h"
#include "pty_run.h"
#include "run.h"
#include "system/tick.h"
#include "wait_until.h"

namespace {

namespace fs = std::filesystem;

// The progress bar's marks are where the pinned whole run's parts begin.
TEST(Jumps, TheBarsPartStartsAreThePinnedRunsStarts) {
  std::vector<std::string> trace = PinnedLines(PinnedDigests(), "trace", kEachFrameRun);
  ASSERT_FALSE(trace.empty()) << "no pinned digests";
  int found = 0;
  for (const std::string& line : trace) {
    int part = ShowPartOfEvent(Field(line, "event"), Field(line, "name"));
    if (part < 0) continue;
    EXPECT_EQ(kPartStartTicks[part], std::stoi(Field(line, "tick"))) << line;
    ++found;
  }
  EXPECT_EQ(found, kShowPartCount);
}

// The pictures written to `dir` so far (one file a frame, in order).
// The pictures written so far: they wait in the run's own folder inside `dir` (NAME.PID.part)
// until the end of the run.
int FramesWritten(const std::string& dir) {
  int count = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      count += name.ends_with(".png");
      if (name.ends_with("part")) count += FramesWritten(dir + "/" + name);
    }
    closedir(d);
  }
  return count;
}

long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// The size of the file that becomes `dir`/`name`, written under NAME.PID.part until then.
long PartSize(const std::string& dir, const std::string& name) {
  long size = -1;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string entry = e->d_name;
      bool ours = entry.starts_with(name + ".") || entry.starts_with("." + name + ".");
      if (ours && entry.ends_with("part")) size = FileSize(dir + "/" + entry);
    }
    closedir(d);
  }
  return size;
}

// Waits up to `timeout` for `count` pictures in `dir`; the count reached.
int WaitForFrames(const std::string& dir, int count, std::chrono::milliseconds timeout) {
  int seen = 0;
  WaitUntil(std::to_string(count) + " pictures in " + dir, timeout, [&] {
    seen = FramesWritten(dir);
    return seen >= count;
  });
  return seen;
}

// Ctrl-D at a prompt on a terminal ends the input without an echoed line end: the program
// gives one, so that what comes next does not run on after the prompt.
TEST(EndOfInput, CtrlDAtAPromptEndsItsLine) {
  ScratchDir dir;
  PtyRun run(dir.path(), {"--sound", "none"});
  ASSERT_TRUE(run.started());
  // The prompt, and the colours reset for the line to be typed.
  size_t prompt = run.WaitForOutput(">\x1b[0m", 0, std::chrono::seconds(20));
  ASSERT_NE(prompt, std::string::npos) << run.Output();
  run.Type("\x04");
  EXPECT_EQ(run.WaitExit(std::chrono::seconds(10)), 0);
  std::string after = run.Output().substr(prompt);
  EXPECT_NE(after.find('\n'), std::string::npos) << after;
}

// Without a sound device the dialogue ends the show, with exit code 0 and nothing more from the
// show, when the line typed is not its sentence: after the show's text one line says what it
// wanted, below the note that there is no device (printed before the dialogue cleared the
// terminal, and said again now that it is over).
TEST(EndOfInput, AConfirmationThatIsNotTheSentenceIsToldWhatWasWanted) {
  const std::string wanted =
      std::string("velmora: the show ended because ") + "%s" +
      " is not the sentence; to watch without sound type it exactly: " + kSilenceConfirmation +
      " (capitals, the \"!\", no space before it)";
  struct Case {
    std::string typed;
    std::string named;
  } cases[] = {
      {"x epgw dl nccov bzcc rtcc xw ngqdzsd!",
       "the line typed, 'x epgw dl nccov bzcc rtcc xw ngqdzsd!',"},
      {"X EPGW DL NCCOV BZCC RTCC XW NGQDZSD",
       "the line typed, 'X EPGW DL NCCOV BZCC RTCC XW NGQDZSD',"},
      {std::string(" ") + kSilenceConfirmation,
       std::string("the line typed, ' ") + kSilenceConfirmation + "',"},
      {"", "an empty line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ScratchDir dir;
    PtyRun run(dir.path(), {}, {"SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(run.started());
    size_t prompt = run.WaitForOutput(">\x1b[0m", 0, std::chrono::seconds(20));
    ASSERT_NE(prompt, std::string::npos) << run.Output();
    run.Type(c.typed + "\r");
    EXPECT_EQ(run.WaitExit(std::chrono::seconds(10)), 0);
    std::string after = run.Output().substr(prompt);
    std::string line = wanted;
    line.replace(line.find("%s"), 2, c.named);
    const std::string note =
        "velmora: no audio device (driver dummy); the show goes on without a sound card";
    size_t note_at = after.find(note);
    EXPECT_NE(note_at, std::string::npos) << after;
    size_t line_at = after.find(line);
    ASSERT_NE(line_at, std::string::npos) << after;
    EXPECT_LT(note_at, line_at);
    // The line is the last thing written: the show's own text came before it.
    EXPECT_EQ(after.find_first_not_of("\r\n", line_at + line.size()), std::string::npos) << after;
  }
}

// The reasons the display and sound libraries give may hold an environment variable's value
// as it is: its control characters are escaped before a note prints it.
TEST(EndOfInput, ALibrarysReasonNeverReachesTheTerminalWithItsControlCharacters) {
  const std::string value = "x\x1b]2;PWNED\a";
  const std::string escaped = "x\\x1b]2;PWNED\\x07";
  ScratchDir dir;
  {
    PtyRun run(dir.path(), {"--terminal"}, {"SDL_AUDIODRIVER=" + value});
    ASSERT_TRUE(run.started());
    ASSERT_NE(run.WaitForOutput(">\x1b[0m", 0, std::chrono::seconds(20)), std::string::npos);
    run.Type("\r");
    EXPECT_EQ(run.WaitExit(std::chrono::seconds(10)), 0);
    std::string out = run.Output();
    size_t note = out.find("velmora: no audio");
    ASSERT_NE(note, std::string::npos) << out;
    std::string line = out.substr(note, out.find('\n', note) - note);
    EXPECT_NE(line.find(escaped), std::string::npos) << line;
    EXPECT_EQ(line.find(value), std::string::npos) << line;
  }
  // No display to open: the headless run's note names the video library's reason.
  setenv("DISPLAY", ":987", 1);
  setenv("SDL_VIDEODRIVER", value.c_str(), 1);
  RunResult r = RunProgram(VELMORA_EXE, {"--sound", "none"}, "\n", dir.path());
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("DISPLAY");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.err.starts_with("velmora: no video: ")) << r.err;
  EXPECT_NE(r.err.find(escaped), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
}

// Once going again the show keeps its pace: a second of pictures (about 70 frames) takes at
// least most of a second, however long it stood; racing through the time it stood would
// write them at once. A loaded machine can only make them take longer.
constexpr int kSecondOfFrames = 70;
constexpr auto kSecondOfFramesAtLeast = std::chrono::milliseconds(700);

TEST(Pause, FreezesTheFrameNumberAndGoesOnWhenResumed) {
  ScratchDir dir;
  PtyRun run(dir.path(),
             {"--terminal", "--sound", "none", "--frames", "frames", "--wav", "music.wav"});
  ASSERT_TRUE(run.started());
  run.Type(std::string(kSilenceConfirmation) + "\r");
  std::string frames = dir / "frames";
  ASSERT_GE(WaitForFrames(frames, 140, std::chrono::seconds(20)), 140)
      << "the show did not get going";

  run.Type(" ");
  // The overlay says so once the clock and the music stand still.
  ASSERT_NE(run.WaitForOutput("Paused", 0, std::chrono::seconds(10)), std::string::npos);
  int paused_at = FramesWritten(frames);
  long wav_at_pause = PartSize(dir.path(), "music.wav");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the pause, on purpose
  EXPECT_EQ(FramesWritten(frames), paused_at) << "frames went on during the pause";
  EXPECT_EQ(PartSize(dir.path(), "music.wav"), wav_at_pause);

  run.Type(" ");
  auto resumed = std::chrono::steady_clock::now();
  ASSERT_GE(WaitForFrames(frames, paused_at + kSecondOfFrames, std::chrono::seconds(20)),
            paused_at + kSecondOfFrames)
      << "the show did not go on";
  EXPECT_GE(std::chrono::steady_clock::now() - resumed, kSecondOfFramesAtLeast);

  int status = run.Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130);
}

// Ctrl-Z and fg: the time the program stood stopped is not raced through afterwards; the show
// goes on at its pace from where it stood.
TEST(Pause, AContinueAfterCtrlZTakesNewBearings) {
  ScratchDir dir;
  PtyRun run(dir.path(), {"--terminal", "--sound", "none", "--frames", "frames"});
  ASSERT_TRUE(run.started());
  run.Type(std::string(kSilenceConfirmation) + "\r");
  std::string frames = dir / "frames";
  ASSERT_GE(WaitForFrames(frames, 140, std::chrono::seconds(20)), 140)
      << "the show did not get going";

  // SIGSTOP as the stop: the kernel drops Ctrl-Z's SIGTSTP for a program outside a shell's job
  // control (an orphaned process group, as here); the continue is the same.
  int status = 0;
  kill(run.pid(), SIGSTOP);
  ASSERT_EQ(waitpid(run.pid(), &status, WUNTRACED), run.pid());
  ASSERT_TRUE(WIFSTOPPED(status));
  int stopped_at = FramesWritten(frames);
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));  // the stop, on purpose
  kill(run.pid(), SIGCONT);
  ASSERT_EQ(waitpid(run.pid(), &status, WCONTINUED), run.pid());
  auto continued = std::chrono::steady_clock::now();
  ASSERT_GE(WaitForFrames(frames, stopped_at + kSecondOfFrames, std::chrono::seconds(20)),
            stopped_at + kSecondOfFrames)
      << "the show did not go on";
  EXPECT_GE(std::chrono::steady_clock::now() - continued, kSecondOfFramesAtLeast);

  status = run.Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130);
}

}  // namespace

namespace {

std::vector<std::string> IndexLines(const std::string& path) {
  std::vector<std::string> lines;
  std::string text = ReadFile(path);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The text of terminal output without its escape sequences.
std::string WithoutEscapes(const std::string& out) {
  std::string text;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '\x1b') {
      text += out[i];
      continue;
    }
    if (i + 1 < out.size() && out[i + 1] == '[') {
      i += 2;
      while (i < out.size() && !(out[i] >= '@' && out[i] <= '~')) ++i;
    }
  }
  return text;
}

// A jump back runs the show again inside the same process: the terminal stays in its mode, the
// dialogue is not shown again, keys typed meanwhile are controls, and what plays from the point
// is the whole run from there, frame for frame.
TEST(JumpBack, RunsTheShowAgainInProcessAndPlaysTheWholeRunFromThePoint) {
  ScratchDir dir;
  RunResult whole = RunProgram(
      VELMORA_EXE,
      {"--headless", "--sound", "none", "--start-at", "tick:12000", "--frames", dir / "whole"},
      std::string(kSilenceConfirmation) + "\n");
  ASSERT_EQ(whole.exit_code, 0) << whole.err;

  PtyRun run(dir.path(), {"--terminal", "--sound", "none", "--start-at", "tick:13200", "--typed",
                          kSilenceConfirmation, "--frames", "live"});
  ASSERT_GE(WaitForFrames(dir / "live", 70, std::chrono::seconds(20)), 70)
      << "the show did not get going";
  size_t before = run.Output().size();
  // Back ten seconds, and Page Down typed straight after it, while the show runs again: on to
  // the end of the show from the last part.
  run.Type("\x1b[D\x1b[6~");
  EXPECT_EQ(run.WaitExit(std::chrono::seconds(30)), 0);
  std::string after = run.Output().substr(before);
  EXPECT_EQ(after.find("Searching for"), std::string::npos) << "the dialogue was shown again";
  EXPECT_EQ(after.find("[6~"), std::string::npos) << "a key was echoed";
  // The terminal left its picture mode once, at the end.
  size_t leave = after.find("\x1b[?1049l");
  ASSERT_NE(leave, std::string::npos);
  EXPECT_EQ(after.find("\x1b[?1049h"), std::string::npos);
  EXPECT_NE(WithoutEscapes(after.substr(leave)).find("TARNWICK PRODUCTION"), std::string::npos);

  // The files start afresh at the point: the whole run's frames from there to the end.
  std::vector<std::string> live = IndexLines(dir / "live/frames.jsonl");
  std::vector<std::string> all = IndexLines(dir / "whole/frames.jsonl");
  ASSERT_GT(live.size(), 800u);
  auto first = std::find(all.begin(), all.end(), live.front());
  ASSERT_NE(first, all.end()) << live.front();
  EXPECT_TRUE(std::equal(live.begin(), live.end(), first, all.end()));
  int32_t point = std::stoi(live.front().substr(live.front().find("\"tick\":") + 7));
  EXPECT_GE(point, 13200 - 750);
  EXPECT_LT(point, 13200 - 750 + 3 * 75);
  for (size_t i = 0; i < live.size(); i += 97) {
    std::string name = live[i].substr(9, live[i].find(',') - 9);
    char file[32];
    std::snprintf(file, sizeof file, "/frame_%06d.png", std::stoi(name));
    EXPECT_EQ(ReadFile(dir / "live" + file), ReadFile(dir / "whole" + file)) << file;
  }
}

// Jump keys given faster than the jumps land (a held arrow, keys typed while the show runs
// again) land as one jump, and a quit behind them acts at once: each jump back alone runs the
// show again from its start, which a hundred of them would take half a minute to.
TEST(Jumps, AQuitBehindManyJumpKeysActsAtOnce) {
  ScratchDir dir;
  PtyRun run(dir.path(), {"--terminal", "--sound", "none", "--start-at", "tick:10000", "--typed",
                          kSilenceConfirmation, "--frames", "live"});
  ASSERT_GE(WaitForFrames(dir / "live", 70, std::chrono::seconds(20)), 70)
      << "the show did not get going";
  std::string keys;
  for (int i = 0; i < 100; ++i) keys += "\x1b[D\x1b[C";  // Left, Right
  run.Type(keys + "q");
  EXPECT_EQ(run.WaitExit(std::chrono::seconds(8)), 0) << "q did not end the run at once";
}

// A jump back starts the files afresh; one that cannot be opened again (its folder gone) ends
// the run there with its line and exit code 1: the terminal given back, nothing left behind.
TEST(JumpBack, AnOutputThatCannotBeOpenedAgainEndsTheRunWithItsLine) {
  ScratchDir dir;
  fs::create_directory(dir / "trace");
  PtyRun run(dir.path(), {"--terminal", "--sound", "none", "--start-at", "tick:13200", "--typed",
                          kSilenceConfirmation, "--trace", dir / "trace/t.jsonl"});
  ASSERT_NE(run.WaitForOutput("\x1b[?1049h", 0, std::chrono::seconds(20)), std::string::npos);
  size_t before = run.Output().size();
  fs::remove_all(dir / "trace");
  run.Type("\x1b[D");
  EXPECT_EQ(run.WaitExit(std::chrono::seconds(30)), 1);
  std::string after = run.Output().substr(before);
  EXPECT_NE(after.find("\x1b[?1049l"), std::string::npos) << "the terminal was given back";
  EXPECT_NE(after.find("velmora: --trace: cannot write " + (dir / "trace/t.jsonl")),
            std::string::npos)
      << after;
  EXPECT_TRUE(fs::is_empty(dir.path())) << fs::directory_iterator(dir.path())->path();
}

}  // namespace
