// The live controls: where each jump lands, the terminal's keys, the restart's command line,
// and a live run in a pseudo-terminal paused with Space: the frames and the music stand still
// together and go on together.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/controls.h"
#include "run.h"

namespace {

TEST(Jumps, LandWhereTheViewerExpects) {
  struct Case {
    Control control;
    int part;
    int32_t tick;
    SeekPoint to;
    bool back;
  } cases[] = {
      {Control::kNextPart, 6, 5000, {7, -1}, false},
      {Control::kNextPart, 12, 11434, {13, -1}, false},
      {Control::kPreviousPart, 6, 5000, {5, -1}, true},
      {Control::kPreviousPart, 0, 100, {0, -1}, true},
      {Control::kForward, 6, 5000, {-1, 5750}, false},
      {Control::kBack, 6, 5000, {-1, 4250}, true},
      {Control::kBack, 0, 300, {-1, 0}, true},
  };
  for (const Case& c : cases) {
    Jump j = JumpFor(c.control, c.part, c.tick);
    EXPECT_EQ(j.to, c.to) << static_cast<int>(c.control) << " from " << c.part;
    EXPECT_EQ(j.back, c.back) << static_cast<int>(c.control) << " from " << c.part;
  }
  // Past the last part: on to the end of the show.
  Jump end = JumpFor(Control::kNextPart, 13, 12000);
  EXPECT_FALSE(end.back);
  EXPECT_GT(end.to.tick, 14'050);
}

TEST(Jumps, OverlayNamesThePartAndTheTime) {
  EXPECT_EQ(PointLabel(6, 4423), "7/14 Plasma  0:58  tick 4423");
  EXPECT_EQ(PointLabel(4, 2617 + 75 * 60), "5/14 Gouraud cube  1:34  tick 7117");
}

TEST(TerminalKeysTest, DecodesSpacePagesAndArrowsAlsoSplitAcrossReads) {
  TerminalKeys keys;
  std::vector<Control> got;
  keys.Feed(" \x1b[6~\x1b[5~\x1b[C\x1b[Dx\x1bOC", &got);
  std::vector<Control> want = {Control::kPause,   Control::kNextPart, Control::kPreviousPart,
                               Control::kForward, Control::kBack,     Control::kForward};
  EXPECT_EQ(got, want);
  got.clear();
  keys.Feed("\x1b", &got);
  keys.Feed("[", &got);
  keys.Feed("6", &got);
  EXPECT_TRUE(got.empty());
  keys.Feed("~ \x1b[1;5C\x1b[A", &got);
  want = {Control::kNextPart, Control::kPause, Control::kForward};
  EXPECT_EQ(got, want);
}

TEST(Restart, KeepsTheCommandLineAndAddsThePointAndTheLines) {
  std::vector<std::string> argv = {"/usr/bin/velmora", "--scale", "2", "--start-at", "plasma",
                                   "--typed", "old", "--start-at=3", "--frames", "out"};
  std::vector<std::string> got = RestartArguments(argv, "tick:4000", {"22050", ""});
  std::vector<std::string> want = {"/usr/bin/velmora", "--scale",   "2",     "--frames",
                                   "out",              "--start-at", "tick:4000", "--typed",
                                   "22050",            "--typed",   ""};
  EXPECT_EQ(got, want);
}

// The pictures written to `dir` so far (one file a frame, in order).
int FramesWritten(const std::string& dir) {
  int count = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) count += std::string(e->d_name).ends_with(".png");
    closedir(d);
  }
  return count;
}

long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

TEST(Pause, FreezesTheFrameNumberAndGoesOnWhenResumed) {
  std::string dir = MakeScratchDir();
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("TERM", "xterm-256color", 1);
    unsetenv("DISPLAY");
    execl(VELMORA_EXE, VELMORA_EXE, "--terminal", "--sound", "none", "--frames", "frames",
          "--wav", "music.wav", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The terminal's output is read away all along so the program never blocks on it.
  std::atomic<bool> reading{true};
  std::thread drain([&] {
    char buf[65536];
    while (reading) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) > 0 && read(master, buf, sizeof buf) <= 0) break;
    }
  });
  auto type = [&](const std::string& keys) { ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); };
  type("X EPGW DL NCCOV BZCC RTCC XW NGQDZSD!\r");
  std::string frames = dir + "/frames";
  int seen = 0;
  for (int i = 0; i < 200 && (seen = FramesWritten(frames)) < 140; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_GE(seen, 140) << "the show did not get going";

  type(" ");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  int paused_at = FramesWritten(frames);
  long wav_at_pause = FileSize(dir + "/music.wav.partial");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(FramesWritten(frames), paused_at) << "frames went on during the pause";
  EXPECT_EQ(FileSize(dir + "/music.wav.partial"), wav_at_pause);

  type(" ");
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  int resumed = FramesWritten(frames);
  // About 70 frames a second once going again.
  EXPECT_GT(resumed, paused_at + 40);
  EXPECT_LT(resumed, paused_at + 110);

  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  reading = false;
  drain.join();
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130);
  std::system(("rm -rf '" + dir + "'").c_str());
}

// Ctrl-Z and fg: the time the program stood stopped is not raced through afterwards; the show
// goes on at its pace from where it stood.
TEST(Pause, AContinueAfterCtrlZTakesNewBearings) {
  std::string dir = MakeScratchDir();
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("TERM", "xterm-256color", 1);
    unsetenv("DISPLAY");
    execl(VELMORA_EXE, VELMORA_EXE, "--terminal", "--sound", "none", "--frames", "frames",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::atomic<bool> reading{true};
  std::thread drain([&] {
    char buf[65536];
    while (reading) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) > 0 && read(master, buf, sizeof buf) <= 0) break;
    }
  });
  std::string line = "X EPGW DL NCCOV BZCC RTCC XW NGQDZSD!\r";
  ASSERT_EQ(write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  std::string frames = dir + "/frames";
  int seen = 0;
  for (int i = 0; i < 200 && (seen = FramesWritten(frames)) < 140; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_GE(seen, 140) << "the show did not get going";

  // SIGSTOP as the stop: the kernel drops Ctrl-Z's SIGTSTP for a program outside a shell's job
  // control (an orphaned process group, as here); the continue is the same.
  kill(pid, SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int stopped_at = FramesWritten(frames);
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  EXPECT_EQ(FramesWritten(frames), stopped_at);
  kill(pid, SIGCONT);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  // About 70 frames a second, not the 140 the two seconds stopped would add.
  int resumed = FramesWritten(frames);
  EXPECT_GT(resumed, stopped_at + 40);
  EXPECT_LT(resumed, stopped_at + 110);

  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  reading = false;
  drain.join();
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130);
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
