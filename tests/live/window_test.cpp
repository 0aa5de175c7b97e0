// The window under Xvfb (started by the test): the show opens its window when the screen
// switches to mode 13h, the picture grabbed from the X screen matches a frame the show drew,
// and closing with Ctrl-C exits 130 without the closing box.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "digests.h"
#include "host/live/window/window.h"
#include "host/shared/font8x16.h"
#include "run.h"
#include "screen_grab.h"
#include "tmux.h"
#include "wait_until.h"
#include "window_fixture.h"

namespace {

using namespace std::chrono_literals;

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Frame `n` of a run writing into `dir`: the pictures wait in the run's own folder there
// (frames.PID.part) until the run has finished.
std::string FramePath(const std::string& dir, int n) {
  char name[32];
  std::snprintf(name, sizeof name, "/frame_%06d.png", n);
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
    if (entry.path().string().ends_with("part")) return entry.path().string() + name;
  }
  return dir + name;
}

// The share of the frame's pixels that sit inside a 3 x 3 patch of one colour and show that
// colour at their place in the picture `where` on the screen; `distance` sums the differences
// of those pixels' colours.
double MatchIn(const Rgb& frame, const Rgb& screen, SDL_Rect where, int* lit, long* distance) {
  int inside = 0, same = 0;
  *lit = 0;
  *distance = 0;
  for (int y = 1; y < 199; ++y) {
    for (int x = 1; x < 319; ++x) {
      bool uniform = true;
      for (int dy = -1; dy <= 1 && uniform; ++dy) {
        for (int dx = -1; dx <= 1 && uniform; ++dx) {
          uniform = std::equal(frame.at(x, y), frame.at(x, y) + 3, frame.at(x + dx, y + dy));
        }
      }
      if (!uniform) continue;
      ++inside;
      const uint8_t* want = frame.at(x, y);
      if (want[0] + want[1] + want[2] > 60) ++*lit;
      const uint8_t* got =
          screen.at(where.x + (2 * x + 1) * where.w / 640, where.y + (2 * y + 1) * where.h / 400);
      bool close = true;
      for (int c = 0; c < 3; ++c) close = close && std::abs(got[c] - want[c]) <= 8;
      for (int c = 0; c < 3; ++c) *distance += std::abs(got[c] - want[c]);
      if (close) ++same;
    }
  }
  return inside > 0 ? static_cast<double>(same) / inside : 0.0;
}

// The same for the window's picture at (`left`, `top`), 640 x 480.
double Match(const Rgb& frame, const Rgb& screen, int left, int top, int* lit, long* distance) {
  return MatchIn(frame, screen, SDL_Rect{left, top, 640, 480}, lit, distance);
}

// The picture on the screen is a frame the show drew, scaled by the window's own scaler and by
// a renderer's.
TEST(WindowPlayback, ShowsTheFramesAndQuitsWith130OnCtrlC) {
  for (const char* driver : {"", "software"}) {
    SCOPED_TRACE(std::string("renderer ") + driver);
    PrivateDisplay x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    ScratchDir dir_scratch;
    std::string dir = dir_scratch.path();
    // SDL_RENDER_DRIVER names a renderer: the picture is scaled by it as on a GPU (here by SDL's
    // software renderer), not by the window's own scaler.
    if (*driver != '\0') setenv("SDL_RENDER_DRIVER", driver, 1);
    pid_t show = Start({VELMORA_EXE, "--sound", "none", "--scale", "2", "--frames", "frames"},
                       kTypedConfirmation, dir, x.display());
    unsetenv("SDL_RENDER_DRIVER");
    // Frame 700 is ten seconds in: the opening picture holds in its full colours (ticks 690..800).
    ASSERT_TRUE(WaitUntil("frame 700", 30s, [&] {
      return Exists(FramePath(dir + "/frames", 700));
    })) << ReadFile(dir + "/stderr.txt");
    std::string grab = dir + "/grab.png";
    RunResult r = RunProgram(Which("ffmpeg"),
                             {"-v", "error", "-f", "x11grab", "-video_size", "1280x1024", "-i",
                              x.display(), "-frames:v", "1", "-y", grab},
                             "");
    int newest = 700;
    while (Exists(FramePath(dir + "/frames", newest + 1))) ++newest;
    Rgb screen;
    bool grabbed = ReadPng(grab, &screen);
    // The frames are read while the run still writes them (Ctrl-C removes them with the run).
    // The window, 640 x 480, sits in the middle of the screen; the frame it shows is one of the
    // last drawn before the grab.
    // Frames of a slow fade all match within the tolerance: of those the closest in colour wins.
    double best = 0;
    long best_distance = 0;
    int best_lit = 0, best_frame = -1;
    for (int n = std::max(0, newest - 150); grabbed && n <= newest; ++n) {
      Rgb frame;
      if (!ReadPng(FramePath(dir + "/frames", n), &frame)) continue;
      int lit = 0;
      long distance = 0;
      double m = Match(frame, screen, 320, 272, &lit, &distance);
      if (m > best || (m == best && distance < best_distance)) {
        best = m, best_distance = distance, best_lit = lit, best_frame = n;
      }
    }
    kill(show, SIGINT);
    EXPECT_EQ(WaitExit(show), 130);
    EXPECT_EQ(ReadFile(dir + "/stdout.txt").find("TARNWICK PRODUCTION"), std::string::npos);
    ASSERT_TRUE(grabbed) << r.err;
    ASSERT_EQ(screen.width, 1280);
    EXPECT_GT(best, 0.98) << "best frame " << best_frame << " of " << newest;
    // The opening picture's flat patches alone (the lettering's dithered face has fewer) pass it.
    EXPECT_GT(best_lit, 500) << "frame " << best_frame << " is nearly black";
  }
}

TEST(WindowPlayback, F12SavesAScreenshotAndClosingTheWindowEndsWithZero) {
  PrivateDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ScratchDir dir_scratch;
  std::string dir = dir_scratch.path();
  // The desktop's pictures folder, as the XDG user directories name it.
  std::string pictures = dir + "/Pictures";
  mkdir(pictures.c_str(), 0755);
  setenv("XDG_PICTURES_DIR", pictures.c_str(), 1);
  pid_t show =
      Start({VELMORA_EXE, "--sound", "none", "--scale", "1"}, kTypedConfirmation, dir, x.display());
  unsetenv("XDG_PICTURES_DIR");
  unsigned long window = FindWindow(x.display(), std::chrono::seconds(20));
  ASSERT_NE(window, 0u) << ReadFile(dir + "/stderr.txt");
  setenv("DISPLAY", x.display().c_str(), 1);
  RunProgram(Which("xdotool"), {"windowfocus", "--sync", std::to_string(window)}, "");
  // Paused, two screenshots of the same frame are two files.
  RunProgram(Which("xdotool"), {"key", "space"}, "");
  RunProgram(Which("xdotool"), {"key", "F12"}, "");
  RunProgram(Which("xdotool"), {"key", "F12"}, "");
  unsetenv("DISPLAY");
  std::string said;
  EXPECT_TRUE(WaitUntil("the lines that name two screenshots", 5s, [&] {
    said = ReadFile(dir + "/stderr.txt");
    return said.find(".png", said.find(".png") + 1) != std::string::npos;
  }));
  size_t at = said.find(pictures + "/velmora-");
  ASSERT_NE(at, std::string::npos) << said;
  Rgb shot;
  ASSERT_TRUE(ReadPng(said.substr(at, said.find(".png", at) + 4 - at), &shot));
  EXPECT_EQ(shot.width, 1600);
  EXPECT_EQ(shot.height, 1200);
  int pngs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(pictures)) {
    pngs += entry.path().extension() == ".png";
  }
  EXPECT_EQ(pngs, 2) << said;

  // Closing the window is a normal end.
  RequestWindowClose(x.display(), window);
  EXPECT_EQ(WaitExit(show), 0);
  EXPECT_EQ(ReadFile(dir + "/stdout.txt").find("TARNWICK PRODUCTION"), std::string::npos);
}

}  // namespace

namespace {

// Waits up to 5 s for the window manager to give `window` its `size` ("WIDTHxHEIGHT").
testing::AssertionResult SizeBecomes(const std::string& display, unsigned long window,
                                     const std::string& size) {
  std::string seen;
  testing::AssertionResult done = WaitUntil("the window to be " + size, 5s, [&] {
    seen = WindowSize(display, window);
    return seen == size;
  });
  if (!done) done << " (it is " << seen << ")";
  return done;
}

std::string CommandLine(pid_t pid) {
  std::string line = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
  for (char& c : line) c = c == '\0' ? ' ' : c;
  return line;
}

TEST(WindowQuitting, EscAndQQuitWithZeroAndCtrlCWith130) {
  PrivateDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  WindowManager wm(x.display());
  ASSERT_TRUE(wm.Running());
  struct Case {
    const char* key;
    int exit_code;
  } cases[] = {{"Escape", 0}, {"q", 0}, {"ctrl+c", 130}};
  for (const Case& c : cases) {
    ScratchDir dir;
    pid_t show = Start({VELMORA_EXE, "--sound", "none", "--scale", "1"}, kTypedConfirmation,
                       dir.path(), x.display());
    unsigned long window = FindWindow(x.display(), std::chrono::seconds(20));
    ASSERT_NE(window, 0u) << ReadFile(dir / "stderr.txt");
    Xdotool(x.display(), {"windowactivate", "--sync", std::to_string(window)});
    Xdotool(x.display(), {"key", c.key});
    EXPECT_EQ(WaitExit(show), c.exit_code) << c.key;
  }
}

// The lit frames of a part, drawn by a headless run whose frames and trace are in `dir`: those
// from tick `from` on of the part that `enters` begins, every `step`th.
std::vector<Rgb> PartFrames(const std::string& dir, const std::string& enters, int32_t from,
                            int step) {
  int32_t first = -1, end = -1;
  for (const std::string& line : Lines(ReadFile(dir + "/trace.jsonl"))) {
    if (Field(line, "event") != "enter") continue;
    if (first >= 0 && end < 0) end = std::stoi(Field(line, "tick"));
    if (Field(line, "name") == enters) first = std::stoi(Field(line, "tick"));
  }
  std::vector<Rgb> frames;
  int n = 0;
  for (const std::string& line : Lines(ReadFile(dir + "/frames/frames.jsonl"))) {
    if (Field(line, "mode") != "13h") continue;
    int32_t tick = std::stoi(Field(line, "tick"));
    if (first < 0 || tick < std::max(first, from) || (end >= 0 && tick >= end)) continue;
    if (n++ % step != 0) continue;
    Rgb frame;
    if (!ReadPng(FramePath(dir + "/frames", std::stoi(Field(line, "frame"))), &frame)) continue;
    int lit = 0;
    for (size_t i = 0; i + 2 < frame.data.size(); i += 3) {
      lit += frame.data[i] + frame.data[i + 1] + frame.data[i + 2] > 60;
    }
    if (lit > 1'000) frames.push_back(std::move(frame));
  }
  return frames;
}

// Grabs the screen until the picture at `where` is one of `frames` (the frames of two parts
// share the logo: nearly all of it must match), for up to `timeout`.
testing::AssertionResult ShowsOneOf(const std::string& display, const std::vector<Rgb>& frames,
                                    SDL_Rect where, const std::string& grab,
                                    std::chrono::milliseconds timeout) {
  return WaitUntil("one of the part's pictures on the screen", timeout, [&] {
    RunProgram(Which("ffmpeg"),
               {"-v", "error", "-f", "x11grab", "-video_size", "1280x1024", "-i", display,
                "-frames:v", "1", "-y", grab},
               "");
    Rgb screen;
    if (!ReadPng(grab, &screen) || screen.width != 1280 || screen.height != 1024) return false;
    for (const Rgb& frame : frames) {
      int lit = 0;
      long distance = 0;
      // A frame with little lit area of one colour (a fade's first steps) would match nearly
      // any dark screen: only a frame with a good deal of it counts.
      if (MatchIn(frame, screen, where, &lit, &distance) > 0.97 && lit >= 3'000) return true;
    }
    return false;
  });
}

// Page Down then Left (ten seconds back, into the part before) in a full-screen window: each
// jump shows the part it went to, the jump back happens in the same process (its command line
// is the one it was started with) and the same window stays full screen.
TEST(WindowJumps, AJumpBackKeepsTheWindowAndItsFullScreen) {
  // What the window must show: the dot sphere's last seconds and the second logo interlude,
  // as a headless run from the dot sphere draws them.
  ScratchDir ref;
  RunResult r = RunProgram(VELMORA_EXE,
                           {"--headless", "--sound", "none", "--start-at", "3", "--frames",
                            ref / "frames", "--trace", ref / "trace.jsonl"},
                           kTypedConfirmation);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<Rgb> logo = PartFrames(ref.path(), "RunBiglogo(2)", 0, 1);
  std::vector<Rgb> sphere = PartFrames(ref.path(), "RunDots3d", 1'500, 2);
  ASSERT_GT(logo.size(), 50u);
  ASSERT_GT(sphere.size(), 50u);

  PrivateDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  WindowManager wm(x.display());
  ScratchDir dir;
  pid_t show = Start({VELMORA_EXE, "--sound", "none", "--scale", "1", "--start-at", "3"},
                     kTypedConfirmation, dir.path(), x.display());
  unsigned long window = FindWindow(x.display(), std::chrono::seconds(20));
  ASSERT_NE(window, 0u) << ReadFile(dir / "stderr.txt");
  std::string command_line = CommandLine(show);
  std::string w = std::to_string(window);
  Xdotool(x.display(), {"windowactivate", "--sync", w});
  Xdotool(x.display(), {"key", "--window", w, "F11"});
  ASSERT_TRUE(SizeBecomes(x.display(), window, "1280x1024"));
  const SDL_Rect picture = PictureRect(1280, 1024);
  Xdotool(x.display(), {"key", "--window", w, "Next"});
  // Within five seconds: the show itself comes to the interlude only after fourteen.
  EXPECT_TRUE(ShowsOneOf(x.display(), logo, picture, dir / "grab.png", 5s))
      << "Page Down did not bring the logo interlude";
  Xdotool(x.display(), {"key", "--window", w, "Left"});
  EXPECT_TRUE(ShowsOneOf(x.display(), sphere, picture, dir / "grab.png", 8s))
      << "Left did not bring the dot sphere back";
  EXPECT_EQ(CommandLine(show), command_line);
  EXPECT_EQ(FindWindow(x.display(), std::chrono::seconds(1)), window);
  EXPECT_EQ(WindowSize(x.display(), window), "1280x1024");
  Xdotool(x.display(), {"key", "--window", w, "q"});
  EXPECT_EQ(WaitExit(show), 0);
  EXPECT_EQ(ReadFile(dir / "stderr.txt"), "");
}

// Jump keys given faster than the jumps land, then q: the jumps land as one and q acts at once
// (each jump back alone would run the show again from its start, half a minute for them all).
TEST(WindowJumps, AQuitBehindManyJumpKeysActsAtOnce) {
  PrivateDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  WindowManager wm(x.display());
  ScratchDir dir;
  pid_t show = Start({VELMORA_EXE, "--sound", "none", "--scale", "1", "--start-at", "tick:10000"},
                     kTypedConfirmation, dir.path(), x.display());
  unsigned long window = FindWindow(x.display(), std::chrono::seconds(20));
  ASSERT_NE(window, 0u) << ReadFile(dir / "stderr.txt");
  std::string w = std::to_string(window);
  Xdotool(x.display(), {"windowactivate", "--sync", w});
  std::vector<std::string> keys = {"key", "--window", w, "--delay", "0"};
  for (int i = 0; i < 100; ++i) keys.insert(keys.end(), {"Left", "Right"});
  keys.push_back("q");
  Xdotool(x.display(), keys);
  EXPECT_EQ(WaitExit(show, std::chrono::seconds(8)), 0) << "q did not end the run at once";
  EXPECT_EQ(ReadFile(dir / "stderr.txt"), "");
}

// Started without a terminal (as from the desktop), the closing box stays in the window at the
// end until a key: Esc closes it as Enter does, and the run ends with 0.
TEST(WindowQuitting, EscClosesTheClosingBoxHeldAtTheEnd) {
  PrivateDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  WindowManager wm(x.display());
  ScratchDir dir;
  pid_t show = SpawnProgram({VELMORA_EXE, "--sound", "none", "--scale", "1", "--start-at",
                             "tick:13950", "--typed", kSilenceConfirmation},
                            {"DISPLAY=" + x.display()}, dir / "out");
  unsigned long window = FindWindow(x.display(), std::chrono::seconds(20));
  ASSERT_NE(window, 0u) << ReadFile(dir / "out.err");
  // The show ends within a few seconds; the box is then held. (Half a second on purpose: the
  // time in which a run that did not hold it would have closed the window.)
  FileOnceItSays(dir / "out", "set your system clock", 10s);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(FindWindow(x.display(), std::chrono::seconds(1)), window) << "the box is not held";
  Xdotool(x.display(), {"windowactivate", "--sync", std::to_string(window)});
  Xdotool(x.display(), {"key", "Escape"});
  int status = AwaitProgram(show);
  EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Started without a terminal, the dialogue is typed in the window: there Esc quits (q is a
// letter of the line).
TEST(WindowQuitting, EscAtTheDialogueTypedInTheWindowQuits) {
  PrivateDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  WindowManager wm(x.display());
  ScratchDir dir;
  pid_t show = SpawnProgram({VELMORA_EXE, "--sound", "none", "--scale", "1"},
                            {"DISPLAY=" + x.display()}, dir / "out");
  unsigned long window = FindWindow(x.display(), std::chrono::seconds(20));
  ASSERT_NE(window, 0u) << ReadFile(dir / "out.err");
  Xdotool(x.display(), {"windowactivate", "--sync", std::to_string(window)});
  Xdotool(x.display(), {"type", "q"});
  Xdotool(x.display(), {"key", "Escape"});
  int status = AwaitProgram(show);
  EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFile(dir / "out").find("Initializing high-resolution timer"), std::string::npos);
}

// The window's frame on the X screen from xwininfo and the window manager's frame extents:
// top, bottom (y of the frame's first and last rows + 1).
bool FrameRows(const std::string& display, unsigned long window, int* top, int* bottom) {
  setenv("DISPLAY", display.c_str(), 1);
  RunResult info = RunProgram(Which("xwininfo"), {"-id", std::to_string(window)}, "");
  RunResult extents =
      RunProgram(Which("xprop"), {"-id", std::to_string(window), "_NET_FRAME_EXTENTS"}, "");
  unsetenv("DISPLAY");
  size_t y_at = info.out.find("Absolute upper-left Y:");
  size_t h_at = info.out.find("Height:");
  size_t e_at = extents.out.find("= ");
  if (y_at == std::string::npos || h_at == std::string::npos || e_at == std::string::npos)
    return false;
  int y = std::atoi(info.out.c_str() + y_at + 22), h = std::atoi(info.out.c_str() + h_at + 7);
  int left = 0, right = 0, frame_top = 0, frame_bottom = 0;
  if (std::sscanf(extents.out.c_str() + e_at + 2, "%d, %d, %d, %d", &left, &right, &frame_top,
                  &frame_bottom) != 4) {
    return false;
  }
  *top = y - frame_top;
  *bottom = y + h + frame_bottom;
  return true;
}

// On a 1600 x 1200 desktop a 1600 x 1200 picture does not fit with the title bar: the default
// window is the largest multiple that fits with its frame, all of it on the screen.
TEST(WindowPlacement, TheDefaultWindowFitsTheScreenWithItsFrame) {
  PrivateDisplay x("1600x1200x24");
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  WindowManager wm(x.display());
  ScratchDir dir;
  pid_t show = Start({VELMORA_EXE, "--sound", "none", "--start-at", "3"}, kTypedConfirmation,
                     dir.path(), x.display());
  unsigned long window = FindWindow(x.display(), std::chrono::seconds(20));
  ASSERT_NE(window, 0u) << ReadFile(dir / "stderr.txt");
  // Measured once the window manager has framed the window.
  int top = -1, bottom = -1;
  ASSERT_TRUE(WaitUntil("the window's frame", 5s,
                        [&] { return FrameRows(x.display(), window, &top, &bottom); }));
  EXPECT_GE(top, 0);
  EXPECT_LE(bottom, 1200);
  EXPECT_EQ(WindowSize(x.display(), window), "1280x960");
  Xdotool(x.display(), {"windowactivate", "--sync", std::to_string(window)});
  Xdotool(x.display(), {"key", "q"});
  EXPECT_EQ(WaitExit(show), 0);
  int w = 0, h = 0;
  FitWindowSize(0, SDL_Rect{0, 0, 1600, 1200}, WindowBorders{20, 1, 5, 1}, &w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 960);
  FitWindowSize(0, SDL_Rect{0, 0, 1600, 1200}, WindowBorders{}, &w, &h);
  EXPECT_EQ(w, 1600);
}

// Full screen: Esc leaves it first (the show goes on), f and a double click toggle it, a click
// pauses (and the second click of a double click takes its pause back); the title says where
// the show is.
TEST(WindowFullScreen, EscLeavesItFirstAndFAndADoubleClickToggleIt) {
  PrivateDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  WindowManager wm(x.display());
  ScratchDir dir;
  pid_t show = Start(
      {VELMORA_EXE, "--sound", "none", "--scale", "1", "--fullscreen", "--start-at", "plasma"},
      kTypedConfirmation, dir.path(), x.display());
  unsigned long window = FindWindow(x.display(), std::chrono::seconds(20));
  ASSERT_NE(window, 0u) << ReadFile(dir / "stderr.txt");
  std::string w = std::to_string(window);
  Xdotool(x.display(), {"windowactivate", "--sync", w});
  EXPECT_TRUE(SizeBecomes(x.display(), window, "1280x1024"));
  auto title = [&] { return Xdotool(x.display(), {"getwindowname", w}).out; };
  EXPECT_TRUE(WaitUntil("the title to name the part", 5s, [&] {
    return title().find("Velmora: 7/14 Plasma  ") != std::string::npos;
  })) << title();
  Xdotool(x.display(), {"key", "--window", w, "Escape"});
  EXPECT_TRUE(SizeBecomes(x.display(), window, "320x240"));
  ASSERT_EQ(waitpid(show, nullptr, WNOHANG), 0) << "Esc in full screen quit";
  // The double click's place, in the picture, off the overlay's seek bar (which the pointer
  // brings up). The pointer waits for it over the small window at the same place from that
  // window's corner: a crossing after the change to full screen can be told from where the
  // window stood before, and then it names the same point.
  Xdotool(x.display(), {"mousemove", "--window", w, "160", "300"});
  Xdotool(x.display(), {"key", "--window", w, "f"});
  EXPECT_TRUE(SizeBecomes(x.display(), window, "1280x1024"));
  Xdotool(x.display(), {"mousemove", "--window", w, "160", "300"});
  Xdotool(x.display(), {"click", "--repeat", "2", "--delay", "80", "1"});
  EXPECT_TRUE(SizeBecomes(x.display(), window, "320x240"));
  // Playing still: the title's time goes on. One click pauses: it stands, for two seconds and
  // more (the title names whole seconds), however long the click took to arrive.
  std::string before = title();
  EXPECT_TRUE(WaitUntil("the title's time to go on", 5s, [&] { return title() != before; }));
  Xdotool(x.display(), {"mousemove", "--window", w, "160", "120"});
  Xdotool(x.display(), {"click", "1"});
  before = title();
  auto since = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitUntil("the title to stand for 2.1 s", 8s, [&] {
    std::string now = title();
    if (now != before) before = now, since = std::chrono::steady_clock::now();
    return std::chrono::steady_clock::now() - since >= 2100ms;
  })) << before;
  Xdotool(x.display(), {"key", "--window", w, "Escape"});
  EXPECT_EQ(WaitExit(show), 0) << ReadFile(dir / "stderr.txt");
}

// Started from a terminal, a window run takes that terminal's keys as controls: nothing typed
// during the show is left for the shell, a line there says where the show is, and q typed
// there quits.
TEST(WindowFromATerminal, ItsKeysAreControlsAndNothingIsLeftForTheShell) {
  PrivateDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  Tmux tmux("window");
  std::string command = "DISPLAY=" + x.display() + " " + VELMORA_EXE +
                        " --sound none --scale 1 --start-at plasma --typed '" +
                        kSilenceConfirmation +
                        "'; echo velmora-exit=$?; read -t 1 -r left; "
                        "echo \"left=[$left]\"; sleep 60";
  tmux.Start(command, 100, 30);
  std::string pane = tmux.WaitFor("7/14 Plasma  ", 20s);
  EXPECT_NE(pane.find(" / 3:07"), std::string::npos) << pane;
  tmux.Keys({"x"});
  tmux.Keys({"q"});
  pane = tmux.WaitFor("left=[", 20s);
  EXPECT_NE(pane.find("velmora-exit=0"), std::string::npos) << pane;
  EXPECT_NE(pane.find("left=[]"), std::string::npos) << pane;
}

// Started without a terminal, the window shows the dialogue: F12 there saves the text screen
// as the window draws it (the 8 x 16 font in the attribute's colours through the DAC), widened
// to 1600 x 1200 like a picture of mode 13h.
TEST(WindowPlayback, F12OnTheTextScreenSavesTheTextScreenAsDrawn) {
  PrivateDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  WindowManager wm(x.display());
  ScratchDir dir;
  std::string pictures = dir / "Pictures";
  mkdir(pictures.c_str(), 0755);
  pid_t show =
      SpawnProgram({VELMORA_EXE, "--sound", "none", "--scale", "1"},
                   {"DISPLAY=" + x.display(), "XDG_PICTURES_DIR=" + pictures}, dir / "out");
  unsigned long window = FindWindow(x.display(), std::chrono::seconds(20));
  ASSERT_NE(window, 0u) << ReadFile(dir / "out.err");
  FileOnceItSays(dir / "out", "Searching for", 10s);
  Xdotool(x.display(), {"windowactivate", "--sync", std::to_string(window)});
  Xdotool(x.display(), {"key", "F12"});
  std::string said = FileOnceItSays(dir / "out.err", ".png", 5s);
  Xdotool(x.display(), {"key", "Escape"});
  int status = AwaitProgram(show);
  EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  size_t at = said.find(pictures + "/velmora-");
  ASSERT_NE(at, std::string::npos) << said;
  Rgb shot;
  ASSERT_TRUE(ReadPng(said.substr(at, said.find(".png", at) + 4 - at), &shot));
  ASSERT_EQ(shot.width, 1600);
  ASSERT_EQ(shot.height, 1200);
  // Each text cell is 20 x 48 pixels of the shot: the font's 8 columns widened 5 to 2, its 16
  // rows three times each. The title bar (white on colour 1) and "Searching for" below it
  // (light grey on colour 0), colours 0 and 1 as the show sets them in the DAC before its title
  // (8, 20, 42 and 0, 0, 16).
  struct Cell {
    int row, column;
    char ch;
    uint8_t fg[3], bg[3];
  } cells[] = {
      {0, 0, ' ', {255, 255, 255}, {32, 81, 170}},  {0, 23, 'V', {255, 255, 255}, {32, 81, 170}},
      {0, 24, 'E', {255, 255, 255}, {32, 81, 170}}, {1, 0, 'S', {170, 170, 170}, {0, 0, 65}},
      {1, 1, 'e', {170, 170, 170}, {0, 0, 65}},
  };
  for (const Cell& cell : cells) {
    const uint8_t* glyph = Glyph8x16(static_cast<uint8_t>(cell.ch));
    for (int y = 0; y < 48; ++y) {
      for (int dx = 0; dx < 20; ++dx) {
        bool set = (glyph[y / 3] & (0x80 >> (dx * 2 / 5))) != 0;
        const uint8_t* want = set ? cell.fg : cell.bg;
        const uint8_t* got = shot.at(cell.column * 20 + dx, cell.row * 48 + y);
        ASSERT_TRUE(std::equal(want, want + 3, got))
            << "'" << cell.ch << "' at " << dx << "," << y << ": " << int{got[0]} << ","
            << int{got[1]} << "," << int{got[2]};
      }
    }
  }
}

}  // namespace

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

std::string Title(const std::string& display, unsigned long window) {
  return Xdotool(display, {"getwindowname", std::to_string(window)}).out;
}

// The display goes away under the window (its connection killed by the server): one line and
// exit code 1 at once, nothing asked of the dead connection. Destroyed by another client, the
// window is closed: a normal end with nothing said.
TEST(WindowGone, AKilledConnectionExitsWithOneAndADestroyedWindowIsClosed) {
  struct Case {
    const char* how;
    int exit_code;
  } cases[] = {{"windowkill", 1}, {"windowclose", 0}};
  for (const Case& c : cases) {
    // A display of its own for each: the last case's window may linger on one a moment.
    PrivateDisplay x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    WindowManager wm(x.display());
    ScratchDir dir;
    pid_t show = Start({VELMORA_EXE, "--sound", "none", "--scale", "1", "--start-at", "3"},
                       kTypedConfirmation, dir.path(), x.display());
    unsigned long window = FindWindow(x.display(), seconds(20));
    ASSERT_NE(window, 0u) << ReadFile(dir / "stderr.txt");
    // Once it shows the show (SDL waits for a window's first mapping, and never gets it for a
    // window destroyed before).
    EXPECT_TRUE(WaitUntil("the show in the title", seconds(10), [&] {
      return Title(x.display(), window).find("3/14") != std::string::npos;
    }));
    Xdotool(x.display(), {c.how, std::to_string(window)});
    EXPECT_EQ(WaitExit(show, seconds(3)), c.exit_code) << c.how;
    std::string said = ReadFile(dir / "stderr.txt");
    if (c.exit_code == 1) {
      EXPECT_EQ(said,
                "velmora: the display went away (X connection to " + x.display() + " broken)\n");
    } else {
      EXPECT_EQ(said, "") << c.how;
    }
  }
}

// Leaving a full-screen start, and with a scale too large for the screen, the window and its
// frame are inside the work area (the scale made the largest that fits).
TEST(WindowPlacement, InsideTheWorkAreaAfterFullScreenAndWithAScaleTooLarge) {
  struct Case {
    std::vector<std::string> args;
    bool leave_full_screen;
  } cases[] = {{{"--fullscreen"}, true}, {{"--scale", "8"}, false}};
  for (const Case& c : cases) {
    // A display of its own for each: the last case's window may linger on one a moment.
    PrivateDisplay x("1600x1200x24");
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    WindowManager wm(x.display());
    ScratchDir dir;
    std::vector<std::string> args = {VELMORA_EXE, "--sound", "none", "--start-at", "3"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    pid_t show = Start(args, kTypedConfirmation, dir.path(), x.display());
    unsigned long window = FindWindow(x.display(), seconds(20));
    ASSERT_NE(window, 0u) << ReadFile(dir / "stderr.txt");
    std::string w = std::to_string(window);
    Xdotool(x.display(), {"windowactivate", "--sync", w});
    if (c.leave_full_screen) {
      EXPECT_TRUE(WaitUntil("full screen", seconds(5),
                            [&] { return WindowSize(x.display(), window) == "1600x1200"; }));
      Xdotool(x.display(), {"key", "--window", w, "Escape"});
    }
    // Placed once the window manager has framed it.
    int top = -1, bottom = -1;
    EXPECT_TRUE(WaitUntil("the window inside the work area", seconds(5),
                          [&] {
                            return WindowSize(x.display(), window) == "1280x960" &&
                                   FrameRows(x.display(), window, &top, &bottom) && top >= 0 &&
                                   bottom <= 1200;
                          }))
        << c.args[0] << ": " << WindowSize(x.display(), window) << " rows " << top << ".."
        << bottom;
    Xdotool(x.display(), {"windowactivate", "--sync", w});
    Xdotool(x.display(), {"key", "--window", w, "q"});
    EXPECT_EQ(WaitExit(show), 0) << c.args[0] << ReadFile(dir / "stderr.txt");
  }
  int w = 0, h = 0;
  FitWindowSize(8, SDL_Rect{0, 0, 1600, 1200}, WindowBorders{20, 1, 5, 1}, &w, &h);
  EXPECT_EQ(w, 1280);
  FitWindowSize(2, SDL_Rect{0, 0, 1600, 1200}, WindowBorders{20, 1, 5, 1}, &w, &h);
  EXPECT_EQ(w, 640);
  SDL_Rect at = PlaceWindow(1280, 960, SDL_Rect{0, 0, 1600, 1200}, WindowBorders{20, 1, 5, 1});
  EXPECT_EQ(at.x, 160);
  EXPECT_EQ(at.y, 20 + (1175 - 960) / 2);
}

// Paused, a screenshot's line shows for its while, then the pause's line is back: the picture
// is the one before the screenshot. The title says paused.
TEST(WindowOverlay, ThePauseShowsAgainAfterAScreenshotsLine) {
  PrivateDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ScratchDir dir;
  std::string pictures = dir / "Pictures";
  mkdir(pictures.c_str(), 0755);
  setenv("XDG_PICTURES_DIR", pictures.c_str(), 1);
  pid_t show = Start({VELMORA_EXE, "--sound", "none", "--scale", "2", "--start-at", "plasma"},
                     kTypedConfirmation, dir.path(), x.display());
  unsetenv("XDG_PICTURES_DIR");
  unsigned long window = FindWindow(x.display(), seconds(20));
  ASSERT_NE(window, 0u) << ReadFile(dir / "stderr.txt");
  Xdotool(x.display(), {"windowfocus", "--sync", std::to_string(window)});
  Xdotool(x.display(), {"key", "space"});
  EXPECT_TRUE(WaitUntil("the pause in the title", seconds(5), [&] {
    return Title(x.display(), window).find("Velmora: Paused  7/14 Plasma  ") != std::string::npos;
  })) << Title(x.display(), window);
  // The pause's line drawn: two grabs in a row are the same.
  Rgb paused, shot_shown, after;
  EXPECT_TRUE(WaitUntil("a still picture", seconds(5), [&] {
    return Grab(x.display(), dir / "a.png", &after) && Grab(x.display(), dir / "b.png", &paused) &&
           after.data == paused.data;
  }));
  Xdotool(x.display(), {"key", "F12"});
  EXPECT_TRUE(WaitUntil("the screenshot's line", seconds(5), [&] {
    return Grab(x.display(), dir / "shot.png", &shot_shown) && shot_shown.data != paused.data;
  }));
  // The screenshot's line lasts three seconds; then the picture is the paused one again.
  EXPECT_TRUE(WaitUntil(
      "the pause's line back", seconds(6),
      [&] { return Grab(x.display(), dir / "after.png", &after) && after.data == paused.data; },
      milliseconds(100)));
  EXPECT_NE(Title(x.display(), window).find("Paused"), std::string::npos);
  Xdotool(x.display(), {"key", "q"});
  EXPECT_EQ(WaitExit(show), 0) << ReadFile(dir / "stderr.txt");
}

// Started from a terminal: F12's line is a line of its own, not glued to the status line; and
// while the window holds the closing box, the terminal's keys are the window's (a key there
// closes the box, and nothing is left for the shell).
TEST(WindowFromATerminal, MessagesOnLinesOfTheirOwnAndTheBoxTakesTheTerminalsKeys) {
  PrivateDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ScratchDir dir;
  std::string pictures = dir / "Pictures";
  mkdir(pictures.c_str(), 0755);
  Tmux tmux("window-box");
  tmux.Start("DISPLAY=" + x.display() + " XDG_PICTURES_DIR=" + pictures + " " + VELMORA_EXE +
                 " --sound none --scale 1 --start-at tick:13700 --typed '" + kSilenceConfirmation +
                 "'; echo velmora-exit=$?; read -t 1 -r left; echo \"left=[$left]\"; sleep 60",
             100, 30);
  unsigned long window = FindWindow(x.display(), seconds(20));
  ASSERT_NE(window, 0u);
  tmux.WaitFor("14/14 ", seconds(20));
  Xdotool(x.display(), {"windowfocus", "--sync", std::to_string(window)});
  Xdotool(x.display(), {"key", "F12"});
  std::string pane = tmux.WaitFor(".png", seconds(10));
  size_t at = pane.find("velmora: Screenshot ");
  ASSERT_NE(at, std::string::npos) << pane;
  EXPECT_TRUE(at == 0 || pane[at - 1] == '\n') << pane;
  // The end: the box is held (the title says so), then a key on the terminal closes it.
  ASSERT_TRUE(WaitUntil("the box held", seconds(20), [&] {
    return Title(x.display(), window).find("press a key") != std::string::npos;
  }));
  tmux.Keys({"x"});
  pane = tmux.WaitFor("left=[", seconds(5));
  EXPECT_NE(pane.find("velmora-exit=0"), std::string::npos) << pane;
  EXPECT_NE(pane.find("left=[]"), std::string::npos) << pane;
}

// Started from a shell with job control and sent to the background (Ctrl-Z, bg), the window
// plays on and writes nothing over the shell: no status line until it is in front again (fg).
TEST(WindowFromATerminal, InTheBackgroundItWritesNothingOnTheShellsTerminal) {
  PrivateDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  Tmux tmux("window-bg");
  tmux.Start("env DISPLAY=" + x.display() + " PS1='$ ' bash --norc --noprofile -i", 100, 30);
  tmux.WaitFor("$", seconds(10));
  tmux.Keys({"-l", std::string(VELMORA_EXE) +
                       " --sound none --scale 1 --start-at plasma --typed '" +
                       kSilenceConfirmation + "'"});
  tmux.Keys({"Enter"});
  tmux.WaitFor("7/14 Plasma", seconds(20));
  tmux.Keys({"C-z"});
  tmux.WaitFor("Stopped", seconds(5));
  tmux.Keys({"clear", "Enter"});
  tmux.Keys({"bg", "Enter"});
  tmux.WaitFor("&", seconds(5));
  // The status line changes each second while it plays: none comes in the background.
  bool written = WaitUntil("a status line over the shell", milliseconds(2500),
                           [&] { return tmux.Pane().find(" / 3:07") != std::string::npos; });
  EXPECT_FALSE(written) << tmux.Pane();
  tmux.Keys({"fg", "Enter"});
  EXPECT_TRUE(WaitUntil("the status line in front", seconds(5), [&] {
    return tmux.Pane().find(" / 3:07") != std::string::npos;
  })) << tmux.Pane();
  tmux.Keys({"q"});
  EXPECT_TRUE(WaitUntil("the end", seconds(5),
                        [&] { return tmux.Show("#{pane_current_command}") == "bash"; }));
}

}  // namespace
