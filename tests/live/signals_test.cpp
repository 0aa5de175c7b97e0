// The terminal through stops and ends by signals, under tmux with no display: Ctrl-Z gives the
// shell its screen and cursor back and fg takes the picture up again; a hang-up (the terminal
// closed) or a kill gives the terminal back and ends with 128 + the signal's number.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "run.h"
#include "tmux.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

class TerminalRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("tmux")) GTEST_SKIP() << "no tmux";
    // The program runs under a shell with job control, as a viewer starts it.
    tmux_.Start("env -u DISPLAY -u WAYLAND_DISPLAY TERM=xterm-256color bash --norc -i", 100, 30);
    // A shell of its own around the program writes its exit code, after fg too.
    tmux_.Keys({"bash -c '" + std::string(VELMORA_EXE) + " --terminal --sound none --typed \"" +
                    kSilenceConfirmation + "\"; echo exit=$? > " + (dir_ / "exit") + "'",
                "Enter"});
    ASSERT_TRUE(ScreenBecomes("1 0")) << tmux_.Pane();
  }
  // "alternate cursor" of the pane, e.g. "1 0" while the picture plays.
  std::string ScreenState() { return tmux_.Show("#{alternate_on} #{cursor_flag}"); }
  testing::AssertionResult ScreenBecomes(const std::string& state) {
    return WaitUntil("the terminal's screen and cursor to be \"" + state + "\"", 5s,
                     [&] { return ScreenState() == state; });
  }
  // Waits for the program to stand stopped. (The shell's "Stopped" line is no sign: the shell
  // around the program stops at once and its shell may print the line on the picture's screen
  // before the program has left it, and the line goes with that screen.)
  testing::AssertionResult ProgramStopped() {
    return WaitUntil("the program to stand stopped", 5s, [&] {
      std::string stat = ReadFile("/proc/" + std::to_string(ProgramPid()) + "/stat");
      size_t at = stat.rfind(") ");
      return at != std::string::npos && stat.compare(at + 2, 1, "T") == 0;
    });
  }
  // The exit code the shell around the program wrote.
  std::string Exit() { return FileOnceItSays(dir_ / "exit", "exit=", 5s); }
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
    std::string pane = tmux_.Show("#{pane_pid}");
    std::string wrapper = ChildOf(pane);
    std::string program = wrapper.empty() ? "" : ChildOf(wrapper);
    return program.empty() ? -1 : std::stoi(program);
  }
  ScratchDir dir_;
  Tmux tmux_{"signals"};
};

TEST_F(TerminalRun, CtrlZGivesTheTerminalBackAndFgTakesItAgain) {
  tmux_.Keys({"C-z"});
  EXPECT_TRUE(ScreenBecomes("0 1")) << ScreenState();  // the shell's screen, the cursor shown
  EXPECT_TRUE(ProgramStopped());
  tmux_.Keys({"fg", "Enter"});
  EXPECT_TRUE(ScreenBecomes("1 0")) << ScreenState() << tmux_.Pane();
  // The picture is drawn again in full, not only the cells that changed since the stop (the
  // test below pins it where nothing changes).
  tmux_.WaitFor("\xe2\x96\x80\xe2\x96\x80\xe2\x96\x80\xe2\x96\x80", 5s);
  tmux_.Keys({"C-c"});
  EXPECT_EQ(Exit(), "exit=130\n");
  EXPECT_EQ(ScreenState(), "0 1");
}

// Stopped while paused: on fg the still picture comes back at once with its "Paused" line,
// though no frame comes until the pause ends.
TEST_F(TerminalRun, CtrlZWhilePausedBringsBackThePictureAndItsLine) {
  tmux_.Keys({"Space"});
  EXPECT_NE(tmux_.WaitFor("Paused  ", 5s).find("Paused  "), std::string::npos);
  tmux_.Keys({"C-z"});
  EXPECT_TRUE(ScreenBecomes("0 1")) << ScreenState();
  EXPECT_TRUE(ProgramStopped());
  tmux_.Keys({"fg", "Enter"});
  EXPECT_TRUE(ScreenBecomes("1 0")) << ScreenState();
  std::string screen = tmux_.WaitFor("Paused  ", 5s);
  EXPECT_NE(screen.find("Paused  "), std::string::npos) << screen;
  EXPECT_NE(screen.find("\xe2\x96\x80\xe2\x96\x80\xe2\x96\x80\xe2\x96\x80"), std::string::npos)
      << screen;
  tmux_.Keys({"q"});
  EXPECT_EQ(Exit(), "exit=0\n");
}

TEST_F(TerminalRun, EndingSignalsGiveTheTerminalBack) {
  int pid = ProgramPid();
  ASSERT_GT(pid, 0);
  kill(pid, SIGHUP);
  EXPECT_EQ(Exit(), "exit=" + std::to_string(128 + SIGHUP) + "\n");
  EXPECT_EQ(ScreenState(), "0 1");
}

// A crash gives the terminal back as an ending signal does, then ends by its own signal.
TEST_F(TerminalRun, ACrashGivesTheTerminalBackAndEndsByItsSignal) {
  int pid = ProgramPid();
  ASSERT_GT(pid, 0);
  kill(pid, SIGSEGV);
  EXPECT_EQ(Exit(), "exit=" + std::to_string(128 + SIGSEGV) + "\n");
  EXPECT_EQ(ScreenState(), "0 1");
}

}  // namespace
