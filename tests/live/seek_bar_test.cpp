// The window's seek bar and the keys and wheel that go anywhere: a click on the overlay's bar
// lands where it was clicked, a drag along it shows the pictures it passes before its release,
// the wheel steps 10 seconds, Home and End go to the start and to the farewell. Paused, so that
// the title (which names the point to the second) stands on each landing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "digests.h"
#include "host/live/window/window_blit.h"
#include "host/shared/controls.h"
#include "host/shared/font8x16.h"
#include "host/shared/overlay.h"
#include "host/shared/thumbnail.h"
#include "run.h"
#include "screen_grab.h"
#include "wait_until.h"
#include "window_fixture.h"

namespace {

using namespace std::chrono_literals;

// The window at --scale 2 without a window manager: 640 x 480, the 320 x 200 picture filling it,
// 2 window pixels to a pixel across and 2.4 down.
constexpr double kAcross = 2.0, kDown = 2.4;
constexpr size_t kColumns = 38;  // the overlay's columns over 320 pixels

// The window's x of `cell` characters into the bar (which begins one cell in), and its tick.
int BarX(double cell) { return static_cast<int>((cell + 1) * 8 * kAcross); }
int32_t TickAtX(int x) { return ProgressBarTick(x / kAcross / 8 - 1, kColumns); }

// The picture's pixel (x, y) on a screen grab of the window at (left, top): the middle of its
// columns, and down a row of the window that shows that row alone (not blended with the next).
const uint8_t* PixelAt(const Rgb& screen, int left, int top, int x, int y) {
  static const BlitAxis down = BuildBlitAxis(200, 480);
  int row = 0;
  while (row < 479 && (down.first[row] < y || down.weight[row] != 0)) ++row;
  return screen.at(left + static_cast<int>(x * kAcross) + 1, top + row);
}

// The window's y of the middle of the bar under the paused line at `tick` of `part` (the line
// wraps as the overlay wraps it; the bar is its last line, half a line of margin above).
int BarY(int part, int32_t tick) {
  OverlayLine line{"Paused  " + PointLabel(part, tick), 0, tick};
  double bar = static_cast<double>(OverlayText(line, kColumns).size() - 1);
  return static_cast<int>((4 + 8 * bar + 4) * kDown);
}

class SeekBar : public testing::Test {
 protected:
  void SetUp() override { StartPaused(false); }
  // The show in Plasma, paused: the dialogue answered on standard input, or (started without a
  // terminal) typed in the window; its picture scaled by the window's own scaler, or by the
  // renderer `renderer` names (SDL_RENDER_DRIVER: as on a GPU).
  void StartPaused(bool typed_in_window, const char* renderer = nullptr) {
    ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
    std::vector<std::string> args = {VELMORA_EXE, "--sound",    "none",  "--scale",
                                     "2",         "--start-at", "plasma"};
    if (renderer != nullptr) setenv("SDL_RENDER_DRIVER", renderer, 1);
    show_ = typed_in_window ? SpawnProgram(args, {"DISPLAY=" + x_.display()}, dir_ / "stderr.txt")
                            : Start(args, kTypedConfirmation, dir_.path(), x_.display());
    unsetenv("SDL_RENDER_DRIVER");
    window_ = FindWindow(x_.display(), 20s);
    ASSERT_NE(window_, 0u) << ReadFile(dir_ / "stderr.txt");
    w_ = std::to_string(window_);
    if (typed_in_window) {
      Xdotool(x_.display(), {"type", "--window", w_, kSilenceConfirmation});
      Xdotool(x_.display(), {"key", "--window", w_, "Return"});
    }
    ASSERT_TRUE(WaitUntil("the title to name the part", 10s, [&] {
      return Title().find("7/14 Plasma") != std::string::npos;
    })) << Title();
    Xdotool(x_.display(), {"key", "--window", w_, "space"});
    ASSERT_TRUE(WaitUntil("the pause", 5s, [&] {
      return Title().find("Paused") != std::string::npos;
    })) << Title();
  }
  void TearDown() override {
    if (show_ <= 0) return;
    Xdotool(x_.display(), {"key", "--window", w_, "Escape"});
    EXPECT_EQ(WaitExit(show_), 0);
  }
  std::string Title() { return Xdotool(x_.display(), {"getwindowname", w_}).out; }
  void ClickAndDragLandWhereTheyPoint();
  void ExpectTheThumbnailUnderThePointer();
  // Waits for the title to name a point from `from` to 5 ticks after `to` (a jump lands on the
  // first frame at or past its point), paused.
  testing::AssertionResult LandsWithin(int32_t from, int32_t to) {
    std::vector<std::string> times;
    for (int32_t t = from; t <= to + 5; ++t) times.push_back("  " + TimeOfShowLabel(t));
    return WaitUntil("the title to say " + times.front() + " .. " + times.back(), 15s, [&] {
      std::string title = Title();
      if (title.find("Paused") == std::string::npos) return false;
      for (const std::string& time : times) {
        if (title.find(time) != std::string::npos) return true;
      }
      return false;
    });
  }
  void Mouse(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"mousemove", "--window", w_};
    all.insert(all.end(), args.begin(), args.end());
    Xdotool(x_.display(), all);
  }

  PrivateDisplay x_;
  ScratchDir dir_;
  pid_t show_ = -1;
  unsigned long window_ = 0;
  std::string w_;
};

// Paused in Plasma (7/14, from tick 4423): the bar is under the two lines the pause's line takes.
void SeekBar::ClickAndDragLandWhereTheyPoint() {
  // A click a quarter of the way along, back in the show: the moment under the pointer.
  int x = BarX(kColumns * 0.25), y = BarY(6, 4423);
  int32_t tick = TickAtX(x);
  Mouse({std::to_string(x), std::to_string(y)});
  Xdotool(x_.display(), {"click", "1"});
  EXPECT_TRUE(LandsWithin(tick, tick)) << Title() << " for tick " << tick;
  // Still paused there: the click was the bar's, not the pause's.
  int part = PartAtTick(tick);

  // A drag from 60 % to 80 % and on to 70 %: the picture at 80 % comes while the button is
  // down, then the release lands at 70 %.
  int from = BarX(kColumns * 0.6), over = BarX(kColumns * 0.8), to = BarX(kColumns * 0.7);
  Mouse({std::to_string(from), std::to_string(BarY(part, tick))});
  Xdotool(x_.display(), {"mousedown", "1"});
  EXPECT_TRUE(LandsWithin(TickAtX(from), TickAtX(from))) << Title();
  Mouse({std::to_string(over), "300"});  // off the bar's height: the drag goes on
  EXPECT_TRUE(LandsWithin(TickAtX(over), TickAtX(over))) << Title() << " before the release";
  Mouse({std::to_string(to), "300"});
  Xdotool(x_.display(), {"mouseup", "1"});
  int32_t landed = TickAtX(to);
  EXPECT_TRUE(LandsWithin(landed, landed)) << Title();

  // The wheel: 10 seconds on for a notch up, back for one down.
  Xdotool(x_.display(), {"click", "4"});
  EXPECT_TRUE(LandsWithin(landed + kJumpTicks, landed + kJumpTicks + 5)) << Title();
  Xdotool(x_.display(), {"click", "5"});
  Xdotool(x_.display(), {"click", "5"});
  EXPECT_TRUE(LandsWithin(landed - kJumpTicks, landed - kJumpTicks + 10)) << Title();

  // End: the farewell, in the closing part; Home: the start.
  Xdotool(x_.display(), {"key", "--window", w_, "End"});
  EXPECT_TRUE(LandsWithin(kFarewellTick, kFarewellTick)) << Title();
  EXPECT_NE(Title().find("14/14"), std::string::npos) << Title();
  Xdotool(x_.display(), {"key", "--window", w_, "Home"});
  EXPECT_TRUE(LandsWithin(0, 0)) << Title();
  EXPECT_NE(Title().find("1/14"), std::string::npos) << Title();
}

TEST_F(SeekBar, AClickLandsWhereItWasClickedAndADragShowsThePicturesItPasses) {
  ClickAndDragLandWhereTheyPoint();
}

// Hovering the bar a fifth of the way along (the second logo interlude, 0:34): under the overlay,
// the thumbnail of that second, the first frame at or past its first tick (as a --frames run has
// it) shrunk to the mean of each 4 x 4, and under it the time and the part in the overlay's white
// on black.
void SeekBar::ExpectTheThumbnailUnderThePointer() {
  int x = BarX(kColumns * 0.2), y = BarY(6, 4423);
  int32_t tick = TickAtX(x);
  int slot = ThumbnailSlotAt(tick);
  ASSERT_LT(slot, ThumbnailSeconds()) << "a point whose second begins in its part";
  int32_t second = ThumbnailTick(slot);

  // The frame the thumbnail stands for, from a headless run.
  ScratchDir frames_dir;
  RunResult r = RunProgram(VELMORA_EXE,
                           {"--headless", "--sound", "none", "--frames", frames_dir / "frames",
                            "--until", "tick:" + std::to_string(second + 10)},
                           kTypedConfirmation);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string frame_path;
  for (const std::string& line : Lines(ReadFile(frames_dir / "frames/frames.jsonl"))) {
    if (Field(line, "mode") == "13h" && std::stoi(Field(line, "tick")) >= second) {
      char name[32];
      std::snprintf(name, sizeof name, "/frame_%06d.png", std::stoi(Field(line, "frame")));
      frame_path = frames_dir / "frames" + name;
      break;
    }
  }
  Rgb frame;
  ASSERT_TRUE(ReadPng(frame_path, &frame)) << frame_path;
  std::vector<uint8_t> want(kThumbnailBytes);
  for (int ty = 0; ty < kThumbnailHeight; ++ty) {
    for (int tx = 0; tx < kThumbnailWidth; ++tx) {
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int dy = 0; dy < 4; ++dy) {
          for (int dx = 0; dx < 4; ++dx) sum += frame.at(tx * 4 + dx, ty * 4 + dy)[c];
        }
        want[(ty * kThumbnailWidth + tx) * 3 + c] = static_cast<uint8_t>((sum + 8) / 16);
      }
    }
  }

  // Where they go: the thumbnail under the overlay's three lines, centred on the pointer; its
  // caption under it, centred on it, with a blank cell each side.
  int left_x =
      std::clamp(static_cast<int>(x / kAcross) - kThumbnailWidth / 2, 1, 320 - kThumbnailWidth - 1);
  int top_y = 4 + 3 * 8 + 3;
  std::string caption(1, ' ');
  caption += ThumbnailCaption(tick, PartAtTick(tick));
  caption += ' ';
  EXPECT_EQ(caption, " 0:34  4/14 Logo interlude 2 ");
  int caption_w = static_cast<int>(caption.size()) * 8;
  int caption_x = std::clamp(left_x + kThumbnailWidth / 2 - caption_w / 2, 0, 320 - caption_w);
  int caption_y = top_y + kThumbnailHeight + 2;
  std::vector<uint8_t> text(320 * 200, 0);
  DrawTextLine(text.data(), 320, 200, caption_x, caption_y, caption, 1, 0, false);

  int left = 0, top = 0;
  ASSERT_TRUE(WindowPosition(x_.display(), window_, &left, &top));
  Mouse({std::to_string(x - 4), std::to_string(y)});
  Mouse({std::to_string(x), std::to_string(y)});
  int wrong = 0, wrong_text = 0;
  Rgb screen;
  bool shown = WaitUntil("the thumbnail and its caption", 15s, [&] {
    if (!Grab(x_.display(), dir_ / "grab.png", &screen)) return false;
    wrong = wrong_text = 0;
    for (int ty = 0; ty < kThumbnailHeight; ++ty) {
      for (int tx = 0; tx < kThumbnailWidth; ++tx) {
        const uint8_t* got = PixelAt(screen, left, top, left_x + tx, top_y + ty);
        wrong += !std::equal(got, got + 3, &want[(ty * kThumbnailWidth + tx) * 3]);
      }
    }
    for (int py = caption_y; py < caption_y + 8; ++py) {
      for (int px = caption_x; px < caption_x + caption_w; ++px) {
        const uint8_t* got = PixelAt(screen, left, top, px, py);
        int lit = text[py * 320 + px] ? 255 : 0;
        wrong_text += got[0] != lit || got[1] != lit || got[2] != lit;
      }
    }
    return wrong == 0 && wrong_text == 0;
  });
  EXPECT_TRUE(shown) << wrong << " of the thumbnail's pixels and " << wrong_text
                     << " of its caption's differ";
  // Hovering changed nothing: still paused where it was.
  EXPECT_NE(Title().find("Paused  7/14 Plasma"), std::string::npos) << Title();
}

TEST_F(SeekBar, HoveringTheBarShowsThatSecondsThumbnailWithItsTimeAndPart) {
  ExpectTheThumbnailUnderThePointer();
}

// Started without a terminal, the dialogue is typed in the window, which is open before it: the
// thumbnails are made from the lines typed there all the same.
class SeekBarWithoutATerminal : public SeekBar {
 protected:
  void SetUp() override { StartPaused(true); }
};
TEST_F(SeekBarWithoutATerminal, TheThumbnailsAnswerTheDialogueAsTypedInTheWindow) {
  ExpectTheThumbnailUnderThePointer();
}

// The picture scaled by a renderer (SDL's software renderer standing in for a GPU's): the bar
// under the pointer is found there too, and the thumbnail is drawn over the picture as its
// texture.
class SeekBarOnARenderer : public SeekBar {
 protected:
  void SetUp() override { StartPaused(false, "software"); }
};
TEST_F(SeekBarOnARenderer, AClickAndADragLandWhereTheyPoint) { ClickAndDragLandWhereTheyPoint(); }
TEST_F(SeekBarOnARenderer, HoveringTheBarShowsThatSecondsThumbnailWithItsTimeAndPart) {
  ExpectTheThumbnailUnderThePointer();
}

}  // namespace
