// Terminal playback: the program under tmux with no display: blocks in 24-bit colour with the
// cursor hidden, then on Ctrl-C the terminal given back (cursor, main screen with the dialogue) and
// exit code 130.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "half_blocks.h"
#include "run.h"
#include "tmux.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

TEST(TerminalPlayback, ShowsBlocksAndGivesTheTerminalBackOnCtrlC) {
  Tmux tmux;
  std::string command = std::string("printf '") + kSilenceConfirmation +
                        "\\n' | env -u DISPLAY -u WAYLAND_DISPLAY " + VELMORA_EXE +
                        " --sound none; echo velmora-exit=$?; sleep 60";
  tmux.Run({"new-session", "-d", "-x", "100", "-y", "40", "-s", "t", command});
  // The opening picture fades in a second or two after the switch to mode 13h.
  std::string pane = tmux.WaitFor("\xe2\x96\x80", 20s, true);
  ASSERT_NE(pane.find("\xe2\x96\x80"), std::string::npos) << pane;
  EXPECT_EQ(tmux.Show("#{cursor_flag} #{alternate_on}"), "0 1");
  // Faded in, the picture fills the pane with blocks.
  EXPECT_TRUE(WaitUntil("blocks in half the pane's cells", 10s, [&] {
    pane = tmux.Pane(true);
    return CountBlocks(pane) > 100 * 38 / 2;
  })) << pane;

  tmux.Run({"send-keys", "-t", "t", "C-c"});
  pane = tmux.WaitFor("velmora-exit=", 10s);
  EXPECT_NE(pane.find("velmora-exit=130"), std::string::npos) << pane;
  EXPECT_EQ(tmux.Show("#{cursor_flag} #{alternate_on}"), "1 0");
  // Back on the main screen with the dialogue; nothing more was printed.
  EXPECT_NE(pane.find("Playing tune - ready to start."), std::string::npos) << pane;
  EXPECT_EQ(pane.find("\xe2\x96\x80"), std::string::npos) << pane;
  EXPECT_EQ(pane.find("TARNWICK PRODUCTION"), std::string::npos) << pane;
}

// Keys on the terminal: Space pauses with a line over the picture; the shorter line after the
// resume leaves nothing of the longer one; q and Esc quit with 0 and give the terminal back.
TEST(TerminalPlayback, StatusLineClearedToItsEndAndQuitKeys) {
  for (const char* quit : {"q", "Escape"}) {
    Tmux tmux(quit);
    std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + VELMORA_EXE +
                          " --sound none --typed '" + kSilenceConfirmation +
                          "'; "
                          "echo velmora-exit=$?; sleep 60";
    tmux.Run({"new-session", "-d", "-x", "100", "-y", "40", "-s", "t", command});
    std::string pane = tmux.WaitFor("\xe2\x96\x80", 30s);
    ASSERT_NE(pane.find("\xe2\x96\x80"), std::string::npos)
        << quit << ": " << pane << tmux.Run({"list-sessions"});
    if (std::string(quit) == "q") {
      tmux.Run({"send-keys", "-t", "t", "Space"});
      pane = tmux.WaitFor("Paused  1/14", 5s);
      ASSERT_NE(pane.find("Paused  1/14 Opening picture"), std::string::npos) << pane;
      tmux.Run({"send-keys", "-t", "t", "Space"});
      std::string line;
      EXPECT_TRUE(WaitUntil("the line without \"Paused\"", 5s, [&] {
        pane = tmux.Pane();
        size_t at = pane.find("1/14 Opening picture");
        line = at == std::string::npos ? "" : pane.substr(at, pane.find('\n', at) - at);
        return !line.empty() && line.find("Paused") == std::string::npos;
      })) << pane;
      EXPECT_EQ(line.find("tick"), line.rfind("tick")) << line;
    }
    tmux.Run({"send-keys", "-t", "t", quit});
    pane = tmux.WaitFor("velmora-exit=", 10s);
    EXPECT_NE(pane.find("velmora-exit=0"), std::string::npos) << quit << "\n" << pane;
    EXPECT_EQ(tmux.Show("#{cursor_flag} #{alternate_on}"), "1 0") << quit;
    EXPECT_NE(pane.find("Playing tune - ready to start."), std::string::npos) << pane;
  }
}

// The number after "tick " on the pane's overlay line, or -1.
int OverlayTick(const std::string& pane) {
  size_t at = pane.find("  tick ");
  return at == std::string::npos ? -1 : std::atoi(pane.c_str() + at + 7);
}

// Reads the pane until its overlay's tick is `tick` (or past it, with `or_past`), up to 10 s;
// the last tick seen.
int WaitForTick(Tmux& tmux, int tick, bool or_past) {
  int seen = -1;
  WaitUntil("the overlay's tick " + std::to_string(tick), 10s, [&] {
    seen = OverlayTick(tmux.Pane());
    return seen == tick || (or_past && seen > tick);
  });
  return seen;
}

// Alt keys come as Esc and the key at once: Alt+Enter (full screen, for the window) and any
// other Alt key quit nothing. Paused, a jump lands paused and '.' and ',' step a frame on and
// back; 9 lowers the sound, shown on the line and kept for the next run; ? shows the keys; Esc
// alone still quits.
TEST(TerminalPlayback, AltKeysDoNotQuitAndPausedJumpsAndStepsStayPaused) {
  Tmux tmux;
  std::filesystem::path state =
      std::filesystem::temp_directory_path() / ("velmora-state-" + std::to_string(getpid()));
  std::filesystem::remove_all(state);
  std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY XDG_STATE_HOME=") +
                        state.string() + " " + VELMORA_EXE +
                        " --sound none --start-at credits --typed '" + kSilenceConfirmation +
                        "'; echo velmora-exit=$?; sleep 60";
  tmux.Run({"new-session", "-d", "-x", "100", "-y", "40", "-s", "t", command});
  std::string pane = tmux.WaitFor("11/14 Credits", 30s);
  ASSERT_NE(pane.find("\xe2\x96\x80"), std::string::npos) << pane;
  for (const char* key : {"M-Enter", "M-x", "M-q"}) tmux.Run({"send-keys", "-t", "t", key});
  // The keys are taken in order: once Space has paused, the Alt keys before it were read.
  tmux.Run({"send-keys", "-t", "t", "Space"});
  pane = tmux.WaitFor("Paused  11/14", 5s);
  EXPECT_EQ(pane.find("velmora-exit="), std::string::npos) << "an Alt key quit";
  int paused_at = OverlayTick(pane);
  ASSERT_GT(paused_at, 8500) << pane;
  // The bar under the line, the part's marks in it.
  EXPECT_NE(pane.find("[===="), std::string::npos) << pane;
  tmux.Run({"send-keys", "-t", "t", "Right"});
  int landed = WaitForTick(tmux, paused_at + 750, true);
  EXPECT_LE(landed, paused_at + 752);
  // On purpose: the time in which a jump that did not stay paused would play on.
  std::this_thread::sleep_for(700ms);
  pane = tmux.Run({"capture-pane", "-p", "-t", "t"});
  EXPECT_NE(pane.find("Paused  11/14 Credits"), std::string::npos) << pane;
  EXPECT_EQ(OverlayTick(pane), landed) << "the jump did not stay paused";
  tmux.Run({"send-keys", "-t", "t", "."});
  int stepped = WaitForTick(tmux, landed + 1, true);
  EXPECT_GE(stepped, landed + 1);
  EXPECT_LE(stepped, landed + 2);
  EXPECT_NE(tmux.Pane().find("Paused  11/14 Credits"), std::string::npos) << "a step played on";
  tmux.Run({"send-keys", "-t", "t", ","});
  EXPECT_EQ(WaitForTick(tmux, landed, false), landed);
  tmux.Run({"send-keys", "-t", "t", "9"});
  pane = tmux.WaitFor("Volume 90%", 5s);
  EXPECT_NE(pane.find("Paused  11/14 Credits"), std::string::npos) << pane;
  EXPECT_NE(pane.find("Volume 90%"), std::string::npos) << pane;
  // ? puts the key list over the picture.
  tmux.Run({"send-keys", "-t", "t", "?"});
  pane = tmux.WaitFor("Space, k, p: pause", 5s);
  EXPECT_NE(pane.find("Shift 1 s"), std::string::npos) << pane;
  tmux.Run({"send-keys", "-t", "t", "Escape"});
  pane = tmux.WaitFor("velmora-exit=", 10s);
  EXPECT_NE(pane.find("velmora-exit=0"), std::string::npos) << pane;
  std::ifstream kept(state / "velmora/sound-level");
  std::string level;
  std::getline(kept, level);
  EXPECT_EQ(level, "9");
  std::filesystem::remove_all(state);
}

// With no sound device the note that says so is printed before the start-up, which clears the
// terminal: it is printed again below the dialogue when the show begins, and stays there.
TEST(TerminalPlayback, TheNoSoundDeviceNoteOutlivesTheDialoguesClear) {
  Tmux tmux;
  std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy ") +
                        VELMORA_EXE + " --start-at credits --typed '" + kSilenceConfirmation +
                        "'; echo velmora-exit=$?; sleep 60";
  tmux.Run({"new-session", "-d", "-x", "100", "-y", "40", "-s", "t", command});
  std::string pane = tmux.WaitFor("11/14 Credits", 30s);
  tmux.Run({"send-keys", "-t", "t", "q"});
  pane = tmux.WaitFor("velmora-exit=", 10s);
  EXPECT_NE(pane.find("velmora-exit=0"), std::string::npos) << pane;
  EXPECT_NE(pane.find("No sound card found"), std::string::npos) << pane;
  EXPECT_NE(
      pane.find("velmora: no audio device (driver dummy); the show goes on without a sound card"),
      std::string::npos)
      << pane;
}

// A line typed before its prompt shows at the prompt that takes it (its echo at typing time
// went where the cursor was, and the start-up's clear wiped it).
TEST(TerminalPlayback, ALineTypedAheadShowsAtThePromptThatTakesIt) {
  Tmux tmux;
  std::string command = std::string("sleep 1; env -u DISPLAY -u WAYLAND_DISPLAY ") + VELMORA_EXE +
                        " --sound none --start-at credits; echo velmora-exit=$?; sleep 60";
  tmux.Run({"new-session", "-d", "-x", "100", "-y", "40", "-s", "t", command});
  tmux.Run({"send-keys", "-t", "t", "-l", kSilenceConfirmation});
  tmux.Run({"send-keys", "-t", "t", "Enter"});
  std::string pane = tmux.WaitFor("11/14 Credits", 30s);
  tmux.Run({"send-keys", "-t", "t", "q"});
  pane = tmux.WaitFor("velmora-exit=", 10s);
  EXPECT_NE(pane.find("velmora-exit=0"), std::string::npos) << pane;
  EXPECT_NE(pane.find(std::string(">") + kSilenceConfirmation), std::string::npos) << pane;
}

// The dialogue on a colour terminal: its background fills the text screen's 80 x 25 cells, not
// only the cells with text (tmux keeps a row's trailing blanks only where they were painted).
TEST(TerminalDialogue, FillsTheTextScreensEightyByTwentyFiveCells) {
  Tmux tmux;
  std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY COLORTERM=truecolor ") +
                        VELMORA_EXE + " --terminal --sound none; sleep 60";
  tmux.Run({"new-session", "-d", "-x", "100", "-y", "40", "-s", "t", command});
  // The confirmation's prompt: the dialogue waits there.
  std::string pane = tmux.WaitFor("NGQDZSD!\n>", 20s);
  ASSERT_NE(pane.find("NGQDZSD!\n>"), std::string::npos) << pane;
  std::vector<std::string> rows;
  std::string all = tmux.Run({"capture-pane", "-p", "-N", "-t", "t"});
  for (size_t at = 0; at < all.size();) {
    size_t end = std::min(all.find('\n', at), all.size());
    rows.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_GE(rows.size(), 26u);
  for (size_t r = 0; r < 25; ++r) EXPECT_GE(rows[r].size(), 80u) << "row " << r << ": " << rows[r];
  EXPECT_EQ(rows[25].find_first_not_of(' '), std::string::npos);
  EXPECT_LT(rows[25].size(), 80u) << "painted past the 25th row";
  pane = tmux.Run({"capture-pane", "-p", "-e", "-t", "t"});
  EXPECT_NE(pane.find("48;2;0;0;65"), std::string::npos) << "the screen's blue background";
}

// A line given with --typed was echoed by no terminal: the text after its prompt starts on a
// line of its own. Where the locale is not UTF-8 the picture is plain ASCII: spaces on their
// colours, no half blocks.
TEST(TerminalPlayback, TypedLinesEndTheirPromptAndAPlainLocaleGetsAscii) {
  Tmux tmux("typed");
  tmux.Start(std::string("env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy ") + VELMORA_EXE +
                 " --typed ''; echo velmora-exit=$?; sleep 60",
             100, 40);
  std::string pane = tmux.WaitFor("velmora-exit=", 20s);
  EXPECT_NE(pane.find("\n>\n"), std::string::npos) << pane;
  EXPECT_EQ(pane.find(">velmora"), std::string::npos) << pane;

  Tmux ascii("ascii");
  ascii.Start(std::string("env -u DISPLAY -u WAYLAND_DISPLAY LC_ALL=C COLORTERM=truecolor ") +
                  VELMORA_EXE + " --sound none --start-at plasma --typed '" + kSilenceConfirmation +
                  "'; echo velmora-exit=$?; sleep 60",
              100, 40);
  EXPECT_TRUE(WaitUntil("the picture", 20s, [&] {
    pane = ascii.Pane(true);
    return ascii.Show("#{alternate_on}") == "1" && pane.find("48;2;") != std::string::npos;
  })) << pane;
  EXPECT_EQ(CountBlocks(pane), 0) << pane;
  for (char ch : ascii.Pane()) ASSERT_LT(static_cast<unsigned char>(ch), 0x80) << ascii.Pane();
  ascii.Keys({"q"});
  EXPECT_NE(ascii.WaitFor("velmora-exit=", 10s).find("velmora-exit=0"), std::string::npos);
}

// A capture's path is said on the terminal after the picture has given it back, where the
// viewer finds it once the run is over.
TEST(TerminalPlayback, TheCapturesPathIsLeftOnTheTerminal) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  ScratchDir videos;
  Tmux tmux("capture-said");
  tmux.Start(std::string("env -u DISPLAY -u WAYLAND_DISPLAY XDG_VIDEOS_DIR=") + videos.path() +
                 " " + VELMORA_EXE + " --sound none --start-at plasma --typed '" +
                 kSilenceConfirmation + "'; echo velmora-exit=$?; sleep 60",
             100, 40);
  std::string pane = tmux.WaitFor("7/14 Plasma", 20s);
  tmux.Keys({"r"});
  tmux.WaitFor("Capturing ", 5s);
  tmux.Keys({"r"});
  tmux.WaitFor("Captured ", 10s);
  tmux.Keys({"q"});
  pane = tmux.WaitFor("velmora-exit=", 10s);
  EXPECT_NE(pane.find("velmora-exit=0"), std::string::npos) << pane;
  EXPECT_NE(pane.find("velmora: captured " + videos.path() + "/velmora-"), std::string::npos)
      << pane;
}

// In a shell with job control: Ctrl-S is no stop of the output (q still quits at once), Ctrl-Z
// then bg leaves the terminal to the shell (main screen, its line mode), and fg takes it back
// with the picture going and its keys read.
TEST(TerminalJobControl, CtrlSFreezesNothingAndBgLeavesTheTerminalToTheShell) {
  Tmux tmux("jobs");
  tmux.Start("env -u DISPLAY -u WAYLAND_DISPLAY PS1='$ ' bash --norc --noprofile -i", 100, 40);
  auto picture = [&] { return tmux.Show("#{alternate_on}") == "1"; };
  auto shell_screen = [&] { return tmux.Show("#{alternate_on} #{cursor_flag}") == "0 1"; };
  // The program has ended: the shell is the pane's foreground process again.
  auto ended = [&] { return tmux.Show("#{pane_current_command}") == "bash"; };
  auto type = [&](const std::string& line) {
    tmux.Keys({"-l", line});
    tmux.Keys({"Enter"});
  };
  std::string show = std::string(VELMORA_EXE) + " --sound none --start-at plasma --typed '" +
                     kSilenceConfirmation + "'";
  tmux.WaitFor("$", 10s);
  type(show);
  EXPECT_TRUE(WaitUntil("the picture", 20s, picture));
  tmux.Keys({"C-s"});
  tmux.Keys({"q"});
  EXPECT_TRUE(WaitUntil("the end after q", 5s, ended));
  EXPECT_TRUE(shell_screen());
  type("clear; echo velmora-exit=$?");
  std::string pane = tmux.WaitFor("velmora-exit=", 5s);
  EXPECT_NE(pane.find("velmora-exit=0"), std::string::npos) << pane;

  type(show);
  EXPECT_TRUE(WaitUntil("the picture", 20s, picture));
  tmux.Keys({"C-z"});
  tmux.WaitFor("Stopped", 5s);
  type("bg");
  tmux.WaitFor("&", 5s);
  // Running in the background: the screen stays the shell's for as long as it is watched.
  bool taken = WaitUntil("the picture over the shell", 1500ms, [&] { return !shell_screen(); });
  EXPECT_FALSE(taken) << tmux.Pane();
  type("stty -a | tr ' ' '\\n' | grep -x -e icanon -e echo -e ixon | tr '\\n' ,");
  EXPECT_NE(tmux.WaitFor("echo,", 5s).find("ixon,icanon,echo,"), std::string::npos) << tmux.Pane();
  type("fg");
  EXPECT_TRUE(WaitUntil("the picture back", 10s, picture));
  tmux.Keys({"q"});
  EXPECT_TRUE(WaitUntil("the end after q", 5s, ended));
  EXPECT_TRUE(shell_screen());
  type("echo velmora-exit=$?");
  pane = tmux.WaitFor("velmora-exit=", 5s);
  EXPECT_NE(pane.find("velmora-exit=0"), std::string::npos) << pane;
}

// The sound's level outlives the run: lowered and muted in one, it is where it was left in the
// next, as the overlay at its start says.
TEST(TerminalPlayback, TheSoundsLevelIsKeptForTheNextRun) {
  ScratchDir state;
  std::string run = std::string("env -u DISPLAY -u WAYLAND_DISPLAY XDG_STATE_HOME=") +
                    state.path() + " " + VELMORA_EXE +
                    " --sound none --start-at credits --typed '" + kSilenceConfirmation +
                    "'; echo velmora-exit=$?; sleep 60";
  {
    Tmux tmux("level-1");
    tmux.Start(run, 100, 40);
    tmux.WaitFor("11/14 Credits", 20s);
    tmux.Keys({"9"});
    tmux.WaitFor("Volume 90%", 5s);
    tmux.Keys({"9"});
    tmux.WaitFor("Volume 80%", 5s);
    tmux.Keys({"m"});
    tmux.WaitFor("Muted", 5s);
    tmux.Keys({"q"});
    tmux.WaitFor("velmora-exit=", 10s);
  }
  EXPECT_EQ(ReadFile(state / "velmora/sound-level"), "8 muted\n");
  Tmux tmux("level-2");
  tmux.Start(run, 100, 40);
  std::string pane = tmux.WaitFor("11/14 Credits", 20s);
  EXPECT_NE(pane.find("Muted"), std::string::npos) << pane;
  tmux.Keys({"m"});
  pane = tmux.WaitFor("Volume 80%", 5s);
  EXPECT_NE(pane.find("Volume 80%"), std::string::npos) << pane;
  tmux.Keys({"q"});
  tmux.WaitFor("velmora-exit=", 10s);
  EXPECT_EQ(ReadFile(state / "velmora/sound-level"), "8\n");
}

}  // namespace
