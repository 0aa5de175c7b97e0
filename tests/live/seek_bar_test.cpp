// The window's seek bar and the keys and wheel that go anywhere: a click on the overlay's bar
// lands where it was clicked, a drag along it shows the pictures it passes before its release,
// the wheel steps 10 seconds, Home and End go to the start and to the farewell. Paused, so that
// the title (which names the point to the second) stands on each landing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "host/shared/controls.h"
#include "host/shared/overlay.h"
#include "run.h"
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

// The window's y of the middle of the bar under the paused line at `tick` of `part` (the line
// wraps as the overlay wraps it; the bar is its last line, half a line of margin above).
int BarY(int part, int32_t tick) {
  OverlayLine line{"Paused  " + PointLabel(part, tick), 0, tick};
  double bar = static_cast<double>(OverlayText(line, kColumns).size() - 1);
  return static_cast<int>((4 + 8 * bar + 4) * kDown);
}

class SeekBar : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
    show_ = Start({VELMORA_EXE, "--sound", "none", "--scale", "2", "--start-at", "plasma"},
                  kTypedConfirmation, dir_.path(), x_.display());
    window_ = FindWindow(x_.display(), 20s);
    ASSERT_NE(window_, 0u) << ReadFile(dir_ / "stderr.txt");
    w_ = std::to_string(window_);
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
TEST_F(SeekBar, AClickLandsWhereItWasClickedAndADragShowsThePicturesItPasses) {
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

}  // namespace
