// The logo interludes: the renderer's row and column rules, interlude 1's blank start and its
// late entry, the bounce of interlude 4, the frame lines, the tick procedures, and what each
// interlude leaves installed and how long it runs.
#include <gtest/gtest.h>

#include "show_machine.h"

#include <cstring>
#include <vector>

#include "gfx/random.h"
#include "gfx/velmhigh.h"
#include "gfx/vga.h"
#include "parts/biglogo.h"
#include "pc/machine.h"
#include "pc/trace.h"
#include "pc/vga.h"
#include "system/c8253.h"
#include "system/tick.h"

namespace {

// Checks the zoom renderer first, then the tick procedures, then whole interludes. Tests that call
// DrawLogoZoom compare VirtualScreen with LogoBitmap pixel by pixel, while those that call
// RunBiglogo read the video memory, palette and tick procedure it leaves behind. Interludes are
// timed by TickCount, so StartTicks comes before the runs that take time, and their end is
// accepted within a few ticks. The counters, palette and hook are globals, so a test sets the ones
// it depends on itself.
class BiglogoTest : public ::testing::Test {
 protected:
  void SetUp() override { StartShowMachine(); }
  void TearDown() override {
    if (TickHooked()) UnhookTick();
  }
  void StartTicks(int32_t tick) {
    SetTimerRate(kTickRateHz);
    HookTick();
    // Set after the hook is in place, so that the count given here is the one a run starts from.
    TickCount = tick;
  }

  static uint8_t Screen(int row, int column) { return VirtualScreen[row * 320 + column]; }
  static uint8_t Logo(int row, int column) { return LogoBitmap[row * 320 + column]; }
  static bool RowBlank(const uint8_t* frame, int row) {
    for (int c = 0; c < 320; ++c) {
      if (frame[row * 320 + c] != 0) return false;
    }
    return true;
  }
  // Screen row `row` shows logo row `logo_row` at natural width: column c is logo column c + 1.
  static void ExpectNaturalRow(const uint8_t* frame, int row, int logo_row) {
    // A failed ASSERT leaves only this helper: the rest of the row is skipped, but the caller goes
    // on to its next row.
    for (int c = 0; c < 319; ++c) {
      ASSERT_EQ(frame[row * 320 + c], Logo(logo_row, c + 1)) << "row " << row << " column " << c;
    }
    // Column 319 would need logo column 320, one past the last, so it must be 0.
    ASSERT_EQ(frame[row * 320 + 319], 0) << "row " << row;
  }
};

TEST_F(BiglogoTest, NaturalSizeShowsRowsFromOneAndColumnsFromZero) {
  // The fill shows that blank rows are written and not merely left alone.
  std::memset(VirtualScreen, 0xAA, kScreenBytes);
  DrawLogoZoom(64, 64, 0, 0);
  for (int r = 0; r < 60; ++r) ExpectNaturalRow(VirtualScreen, r, r);
  for (int r = 60; r < 200; ++r) ASSERT_TRUE(RowBlank(VirtualScreen, r)) << r;

  // An r of 0 also selects row 0; r = 60 is the last logo row, 61 is blank.
  DrawLogoZoom(64, 64, 0, -64);
  ExpectNaturalRow(VirtualScreen, 0, 0);
  ExpectNaturalRow(VirtualScreen, 1, 0);
  ExpectNaturalRow(VirtualScreen, 2, 1);
  ExpectNaturalRow(VirtualScreen, 60, 59);
  EXPECT_TRUE(RowBlank(VirtualScreen, 61));
  // The accumulator is stepped before it is used: 59 * 64 + 64 gives r = 60 for screen row 0,
  // which shows logo row 59, and r = 61 for row 1, which is blank.
  DrawLogoZoom(64, 64, 0, 59 * 64);
  ExpectNaturalRow(VirtualScreen, 0, 59);
  EXPECT_TRUE(RowBlank(VirtualScreen, 1));
}

TEST_F(BiglogoTest, ColumnRulesMirrorAndClip) {
  // Source column -1 gives 0, then logo column 0 on.
  DrawLogoZoom(64, 64, -128, 0);
  for (int r = 0; r < 60; ++r) {
    ASSERT_EQ(Screen(r, 0), 0);
    for (int c = 1; c < 320; ++c) ASSERT_EQ(Screen(r, c), Logo(r, c - 1)) << r << "," << c;
  }
  // A negative step mirrors: screen column c shows logo column 319 - c.
  DrawLogoZoom(-64, 64, 320 * 64, 0);
  for (int r = 0; r < 60; ++r) {
    for (int c = 0; c < 320; ++c) ASSERT_EQ(Screen(r, c), Logo(r, 319 - c)) << r << "," << c;
  }
  // Half steps magnify: each logo pixel covers two screen pixels both ways.
  DrawLogoZoom(32, 32, 0, 0);
  for (int r = 0; r < 120; ++r) {
    // Logo row 0 covers three screen rows, since rows 0, 1 and 2 give 0, 1 and 1 here; rows 3 and
    // 4 give 2 and show logo row 1.
    int logo_row = (r + 1) / 2 == 0 ? 0 : (r + 1) / 2 - 1;
    for (int c = 0; c < 320; ++c) ASSERT_EQ(Screen(r, c), Logo(logo_row, (c + 1) / 2)) << r;
  }
  // Row 120 still gives 60, the last logo row, and row 121 gives 61, so row 122 is clear of the
  // logo.
  EXPECT_TRUE(RowBlank(VirtualScreen, 122));
  // The row accumulator wraps from 32,767 to -32,768: every row is blank.
  DrawLogoZoom(64, 64, 0, 32'704);
  // 200 rows are too few to climb back: row 199 is at -32,768 + 199 * 64 = -20,032, which is
  // source row -313.
  for (int r = 0; r < 200; ++r) ASSERT_TRUE(RowBlank(VirtualScreen, r)) << r;
}

TEST_F(BiglogoTest, InterludeOneIsBlankWhileItsStepIsNotPositive) {
  // At s = 0 each row stays at -640, source row -10. At s = -240 the rows start from -3,040 and
  // run down to -51,040, which wraps to 14,496, source row 226: still beyond the logo's 60.
  for (int s = -240; s <= 0; ++s) {
    DrawLogoZoom(static_cast<int16_t>(s), static_cast<int16_t>(s),
                 static_cast<int16_t>((64 - s) * 160), static_cast<int16_t>((s - 64) * 10));
    for (int i = 0; i < kScreenBytes; ++i) ASSERT_EQ(VirtualScreen[i], 0) << "s " << s;
  }
}

TEST_F(BiglogoTest, InterludeOneEnteredLateDrawsOnlyTheNaturalFrameAndTheLines) {
  // 1,300 is past 1,216, the tick on which this interlude's zoom ends, so a single frame is drawn
  // before the lines.
  StartTicks(1'300);
  uint64_t frames_before = pc::FramesDrawn();
  RunBiglogo(1);
  EXPECT_EQ(pc::FramesDrawn() - frames_before, 1u);
  // The lines take 80 displayed frames.
  EXPECT_GE(TickCount, 1'300 + 83);
  EXPECT_LE(TickCount, 1'300 + 90);
  const uint8_t* video = pc::VideoMemory();
  for (int r = 0; r < 60; ++r) ExpectNaturalRow(video, r, r);
  // The upper line runs from the left and the lower from the right, one colour down every five
  // columns: i = 1 gives 214 and i = 320 gives 150.
  for (int i = 1; i <= 320; ++i) {
    uint8_t colour = static_cast<uint8_t>(214 - i / 5);
    ASSERT_EQ(video[65 * 320 + i - 1], colour) << i;
    ASSERT_EQ(video[185 * 320 + 320 - i], colour) << i;
  }
  // The ramp starts from black at entry 150, so both lines fade out towards their ends. Entry 214
  // carries it on, 64 / 8 = 8 and 64 / 4 = 16, with blue held at 63.
  for (int i = 0; i < 64; ++i) {
    const uint8_t* e = WorkPalette + (150 + i) * 3;
    ASSERT_EQ(e[0], i / 8);
    ASSERT_EQ(e[1], i / 4);
    ASSERT_EQ(e[2], i);
  }
  EXPECT_EQ(std::memcmp(WorkPalette + 214 * 3, "\x08\x10\x3f", 3), 0);
  EXPECT_EQ(std::memcmp(pc::Dac(), WorkPalette, pc::kDacBytes), 0);
  EXPECT_EQ(TickHook, CountUpTick);
}

TEST_F(BiglogoTest, BounceContactsAndSpeeds) {
  LogoPos = 202;
  LogoSpeed = 0;
  LogoBounce = 5;
  LogoGravity = 0.1995;
  CounterA = 120;
  std::vector<int> contacts;
  for (int t = 1; t <= 119; ++t) {
    double before = LogoSpeed + LogoGravity;
    double pos_before = LogoPos;
    BounceTick();
    // A contact shows as a speed other than the one gravity alone would give.
    bool contact = LogoSpeed != before;
    if (contact && t < 104) contacts.push_back(t);
    if (t == 45) {
      // Falling for 44 ticks takes 0.1995 * 990 = 197.5 from 202 and leaves 4.5; the 45th step of
      // 8.98 then overshoots to -4.48.
      EXPECT_LT(pos_before - before, -4);
      EXPECT_EQ(LogoSpeed, -6);
    }
    if (t == 46 || t == 85) {
      // Each contact rebounds 2 slower: -6, -4, -2, then 0 at rest. Tick 46 is a contact too,
      // because one step at -5.8 lifts the logo from -4.48 only to about 1.3.
      EXPECT_EQ(LogoSpeed, t == 46 ? -4 : -2) << t;
    }
    if (t == 104) {
      EXPECT_EQ(LogoSpeed, 0);
      EXPECT_EQ(LogoGravity, 0);
      EXPECT_EQ(LogoBounce, 11);
    }
    if (t > 104) {
      EXPECT_EQ(LogoPos, pos_before) << t;
    }
  }
  EXPECT_EQ(contacts, (std::vector<int>{45, 46, 85}));
  EXPECT_NEAR(LogoPos, 1.8, 0.01);
  EXPECT_EQ(CounterA, 1);
}

TEST_F(BiglogoTest, InterludeFourRestsTheLogoAndDrawsItsLines) {
  StartTicks(5'850);
  RunBiglogo(4);
  EXPECT_GE(TickCount, 5'850 + 119 + 83);
  EXPECT_LE(TickCount, 5'850 + 119 + 92);
  EXPECT_EQ(TickHook, BounceTick);
  EXPECT_EQ(LogoGravity, 0);
  EXPECT_NEAR(LogoPos, 1.8, 0.01);
  const uint8_t* video = pc::VideoMemory();
  // Resting at 1.8 puts logo row 0 on screen rows 0 and 1 alike, as a row start of -64 does in the
  // first test.
  ExpectNaturalRow(video, 0, 0);
  for (int r = 1; r <= 60; ++r) ExpectNaturalRow(video, r, r - 1);
  for (int i = 1; i <= 320; ++i) {
    uint8_t colour = static_cast<uint8_t>(253 - i / 5);
    ASSERT_EQ(video[65 * 320 + i - 1], colour) << i;
    ASSERT_EQ(video[198 * 320 + 320 - i], colour) << i;
  }
  EXPECT_EQ(video[65 * 320 + 319], 189);
  EXPECT_EQ(video[198 * 320], 189);
  EXPECT_EQ(std::memcmp(WorkPalette + 253 * 3, "\x0f\x1f\x3f", 3), 0);
  EXPECT_EQ(std::memcmp(WorkPalette + 189 * 3, "\0\0\0", 3), 0);
}

TEST_F(BiglogoTest, TickProceduresMoveTheCounters) {
  // WhitenTick counts before it tests: on an odd tick 40 becomes 39 and whitens in the same call,
  // and at 39 it whitens on even ticks too. In the wrap case 32,766 + 4 = 32,770 is -32,766 in 16
  // bits.
  struct Case {
    const char* name;
    TickProc proc;
    int32_t tick;
    int16_t a_before;
    int16_t a_after, b_after;
    bool whitens;
  } cases[] = {
      {"CountUpTick", CountUpTick, 10, 50, 54, 1, false},
      {"CountOddTick even", CountOddTick, 10, 50, 50, 0, false},
      {"CountOddTick odd", CountOddTick, 11, 50, 49, 1, false},
      {"WhitenTick even, 40", WhitenTick, 10, 40, 40, 0, false},
      {"WhitenTick odd, 40", WhitenTick, 11, 40, 39, 1, true},
      {"WhitenTick even, 39", WhitenTick, 10, 39, 39, 0, true},
      {"CountUpTick wraps", CountUpTick, 10, 32'766, -32'766, 1, false},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < pc::kDacBytes; ++i) WorkPalette[i] = static_cast<uint8_t>(i % 64);
    // Brings the DAC level with WorkPalette, so the DAC check below also holds for cases that
    // change no colour.
    UploadPalette();
    TickCount = c.tick;
    CounterA = c.a_before;
    CounterB = 0;
    c.proc();
    EXPECT_EQ(CounterA, c.a_after) << c.name;
    EXPECT_EQ(CounterB, c.b_after) << c.name;
    for (int i = 0; i < pc::kDacBytes; ++i) {
      int want = i % 64;
      if (c.whitens && want < 63) ++want;
      ASSERT_EQ(WorkPalette[i], want) << c.name << " byte " << i;
      ASSERT_EQ(pc::Dac()[i], want) << c.name << " byte " << i;
    }
  }
}

TEST_F(BiglogoTest, OtherNumbersOnlyBeginAnInterlude) {
  for (int16_t n : {int16_t{0}, int16_t{6}, int16_t{0x0100}, int16_t{-1}}) {
    // The palette, counters and hook all get values that differ from the expected ones, so each
    // reset is seen to happen.
    std::memset(WorkPalette, 7, pc::kDacBytes);
    UploadPalette();
    CounterA = CounterB = 9;
    TickHook = CountUpTick;
    uint64_t frames_before = pc::FramesDrawn();
    RunBiglogo(n);
    EXPECT_EQ(pc::FramesDrawn(), frames_before) << n;
    EXPECT_EQ(TickHook, NoTick) << n;
    EXPECT_EQ(CounterA, 0) << n;
    EXPECT_EQ(CounterB, 0) << n;
    EXPECT_EQ(std::memcmp(WorkPalette, LogoPalette, pc::kDacBytes), 0) << n;
    EXPECT_EQ(std::memcmp(pc::Dac(), LogoPalette, pc::kDacBytes), 0) << n;
  }
}

// Each interlude from its place in the show: how long it runs and what it leaves running.
TEST_F(BiglogoTest, EachInterludeRunsItsTimeAndLeavesItsTickProcedure) {
  // Interlude 1 zooms until the fixed tick 1,216, then draws its lines; the others are measured
  // from their start. For interlude 4 that is 119 ticks of bounce and 83 to 92 of lines.
  struct Case {
    int16_t n;
    int32_t start, end_min, end_max;
    TickProc left;
  } cases[] = {
      {1, 935, 1'216 + 83, 1'216 + 92, CountUpTick},
      {2, 2'400, 2'400 + 212, 2'400 + 222, CountOddTick},
      {3, 4'310, 4'310 + 108, 4'310 + 118, WhitenTick},
      {4, 5'850, 5'850 + 119 + 83, 5'850 + 119 + 92, BounceTick},
      {5, 11'376, 11'376 + 56, 11'376 + 62, CountUpTick},
  };
  // One hook serves all five runs: setting TickCount moves the show on, and each run installs its
  // own tick procedure over the last one's.
  StartTicks(0);
  for (const Case& c : cases) {
    TickCount = c.start;
    RunBiglogo(c.n);
    EXPECT_GE(TickCount, c.end_min) << c.n;
    EXPECT_LE(TickCount, c.end_max) << c.n;
    EXPECT_EQ(TickHook, c.left) << c.n;
    if (c.n == 2) {
      const uint8_t* video = pc::VideoMemory();
      for (int r = 140; r < 200; ++r) ExpectNaturalRow(video, r, r - 140);
      EXPECT_EQ(std::memcmp(WorkPalette + 255 * 3, "\x10\x10\x20", 3), 0);
      EXPECT_EQ(std::memcmp(pc::Dac() + 255 * 3, "\x10\x10\x20", 3), 0);
    }
  }
}

}  // namespace
