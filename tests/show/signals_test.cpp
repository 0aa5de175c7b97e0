// The terminal through stops and ends by signals, under tmux with no display: Ctrl-Z gives the
// shell its screen and cursor back and fg takes the picture up again; a hang-up (the terminal
// closed) or a kill gives the terminal back and ends with 128 + the signal's number.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "run.h"

namespace {

std::string Tmux(const std::string& args) {
  std::string out;
  // A tmux server of this test process's own: tests run side by side.
  std::string server = "velmora-signals-" + std::to_string(getpid());
  if (std::FILE* p = popen(("tmux -L " + server + " " + args + " 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// "alternate cursor" of the pane, e.g. "1 0" while the picture plays.
std::string ScreenState() { return Tmux("display -p -t v '#{alternate_on} #{cursor_flag}'"); }

bool WaitForState(const std::string& state) {
  for (int i = 0; i < 100; ++i) {
    if (ScreenState() == state + "\n") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Waits up to 5 s for `text` to show on the pane (the shell reports a stop after the terminal
// is given back).
std::string PaneOnceItShows(const std::string& text) {
  std::string pane;
  for (int i = 0; i < 100; ++i) {
    pane = Tmux("capture-pane -p -t v");
    if (pane.find(text) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return pane;
}

class TerminalRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("tmux")) GTEST_SKIP() << "no tmux";
    Tmux("kill-server");
    // The program runs under a shell with job control, as a viewer starts it.
    Tmux(
        "new-session -d -s v -x 100 -y 30 'env -u DISPLAY -u WAYLAND_DISPLAY TERM=xterm-256color "
        "bash --norc -i'");
    // A shell of its own around the program writes its exit code, after fg too.
    Tmux("send-keys -t v \"bash -c '" + std::string(VELMORA_EXE) +
         " --terminal --sound none --typed \\\"" + kSilenceConfirmation +
         "\\\"; echo exit=\\$? > " + (dir_ / "exit") + "'\" Enter");
    ASSERT_TRUE(WaitForState("1 0")) << Tmux("capture-pane -p -t v");
  }
  void TearDown() override { Tmux("kill-server"); }
  std::string Exit() {
    for (int i = 0; i < 100 && ReadFile(dir_ / "exit").empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ReadFile(dir_ / "exit");
  }
  static std::string ChildOf(const std::string& pid) {
    std::string child;
    if (std::FILE* p = popen(("pgrep -P " + pid).c_str(), "r")) {
      char buf[64];
      while (std::fgets(buf, sizeof buf, p)) child = buf;
      pclose(p);
    }
    while (!child.empty() && child.back() == '\n') child.pop_back();
    return child;
  }
  // The program: the child of the shell around it, the child of the pane's shell.
  int ProgramPid() {
    std::string pane = Tmux("display -p -t v '#{pane_pid}'");
    while (!pane.empty() && pane.back() == '\n') pane.pop_back();
    std::string wrapper = ChildOf(pane);
    std::string program = wrapper.empty() ? "" : ChildOf(wrapper);
    return program.empty() ? -1 : std::stoi(program);
  }
  ScratchDir dir_;
};

TEST_F(TerminalRun, CtrlZGivesTheTerminalBackAndFgTakesItAgain) {
  Tmux("send-keys -t v C-z");
  EXPECT_TRUE(WaitForState("0 1")) << ScreenState();  // the shell's screen, the cursor shown
  EXPECT_NE(PaneOnceItShows("Stopped").find("Stopped"), std::string::npos);
  Tmux("send-keys -t v 'fg' Enter");
  EXPECT_TRUE(WaitForState("1 0")) << ScreenState() << Tmux("capture-pane -p -t v");
  // The picture is drawn again in full, not only the cells that changed since the stop.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::string screen = Tmux("capture-pane -p -t v");
  EXPECT_NE(screen.find("\xe2\x96\x80\xe2\x96\x80\xe2\x96\x80\xe2\x96\x80"), std::string::npos)
      << screen;
  Tmux("send-keys -t v C-c");
  EXPECT_EQ(Exit(), "exit=130\n");
  EXPECT_EQ(ScreenState(), "0 1\n");
}

// Stopped while paused: on fg the still picture comes back at once with its "Paused" line,
// though no frame comes until the pause ends.
TEST_F(TerminalRun, CtrlZWhilePausedBringsBackThePictureAndItsLine) {
  Tmux("send-keys -t v Space");
  EXPECT_NE(PaneOnceItShows("Paused  ").find("Paused  "), std::string::npos);
  Tmux("send-keys -t v C-z");
  EXPECT_TRUE(WaitForState("0 1")) << ScreenState();
  EXPECT_NE(PaneOnceItShows("Stopped").find("Stopped"), std::string::npos);
  Tmux("send-keys -t v 'fg' Enter");
  EXPECT_TRUE(WaitForState("1 0")) << ScreenState();
  std::string screen = PaneOnceItShows("Paused  ");
  EXPECT_NE(screen.find("Paused  "), std::string::npos) << screen;
  EXPECT_NE(screen.find("\xe2\x96\x80\xe2\x96\x80\xe2\x96\x80\xe2\x96\x80"), std::string::npos)
      << screen;
  Tmux("send-keys -t v q");
  EXPECT_EQ(Exit(), "exit=0\n");
}

TEST_F(TerminalRun, EndingSignalsGiveTheTerminalBack) {
  int pid = ProgramPid();
  ASSERT_GT(pid, 0);
  kill(pid, SIGHUP);
  EXPECT_EQ(Exit(), "exit=" + std::to_string(128 + SIGHUP) + "\n");
  EXPECT_EQ(ScreenState(), "0 1\n");
}

}  // namespace
