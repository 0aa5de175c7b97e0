// The plasma: the cell colour sum, the diamond and the uncovered fringe, the tick procedure's
// phases and fades, and one whole run on the show's clock from the whitened palette.
#include <gtest/gtest.h>

#include "show_machine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "gfx/random.h"
#include "gfx/velmhigh.h"
#include "gfx/vga.h"
#include "parts/plasma.h"
#include "pc/machine.h"
#include "pc/sinks.h"
#include "pc/trace.h"
#include "pc/vga.h"
#include "system/c8253.h"
#include "system/tick.h"

namespace {

// Checks the plasma piece by piece and then as a whole. The phases, palettes, tick count and
// virtual screen are globals shared by the drawing, the tick procedure and the tests: a test sets
// them, calls a procedure by hand and reads the result back. The fixture sets up the machine
// before the plasma and clears the virtual screen, so that a nonzero byte is a pixel the test
// drew. The last test hooks the timer instead and lets the part run by itself, keeping two
// displayed frames.
class PlasmaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartShowMachine();
    InitPlasma();
    std::memset(VirtualScreen, 0, kScreenBytes);
  }
};

TEST_F(PlasmaTest, CellValuesAtZeroPhasesAndTheColourCycle) {
  struct Case {
    int16_t i, j;
    uint8_t colour;
  } cases[] = {{1, 1, 72}, {2, 1, 73}, {45, 28, 67}};
  for (const Case& c : cases) EXPECT_EQ(PlasmaValue(c.i, c.j), c.colour) << c.i << "," << c.j;
  // 8t moves every cell one colour per 16 of t and round the palette after 4,096.
  PlasmaFrameT = 16;
  EXPECT_EQ(PlasmaValue(1, 1), 73);
  PlasmaFrameT = 4'096;
  EXPECT_EQ(PlasmaValue(1, 1), 72);
  // The phases a and b move the pattern itself, not every cell alike.
  PlasmaFrameT = 0;
  PlasmaFrameA = 40;
  PlasmaFrameB = 90;
  std::set<int> shifts;
  for (int16_t i = 1; i <= 45; i += 4) {
    uint8_t moved = PlasmaValue(i, 5);
    PlasmaFrameA = PlasmaFrameB = 0;
    // The shift is taken modulo 256, so a cell that passes the palette's end, say from 250 to 3,
    // counts as 9. Were every cell moved alike, the set would hold one value.
    shifts.insert((moved - PlasmaValue(i, 5)) & 0xFF);
    PlasmaFrameA = 40;
    PlasmaFrameB = 90;
  }
  EXPECT_GT(shifts.size(), 1u);
}

TEST_F(PlasmaTest, DiamondIsTheCheckeredRhombusWithoutTipsPlusTheCentreCross) {
  DrawDiamondCell(10, 10, 7);
  const int cx = 68, cy = 68;
  std::set<std::pair<int, int>> want;
  for (int dy = -6; dy <= 6; ++dy) {
    for (int dx = -6; dx <= 6; ++dx) {
      bool tip = (std::abs(dx) == 6 && dy == 0) || (dx == 0 && std::abs(dy) == 6);
      bool checkered = std::abs(dx) + std::abs(dy) <= 6 && (dx + dy) % 2 == 0 && !tip;
      bool cross = std::abs(dx) + std::abs(dy) == 1;
      if (checkered || cross) want.insert({dx, dy});
    }
  }
  // Distances 0, 2, 4 and 6 from the centre hold 1 + 8 + 16 + 24 = 49 pixels; the four tips go and
  // the four arms of the cross come in, so the count is 49 again.
  ASSERT_EQ(want.size(), 49u);
  std::set<std::pair<int, int>> got;
  for (int k = 0; k < kScreenBytes; ++k) {
    if (VirtualScreen[k] == 0) continue;
    EXPECT_EQ(VirtualScreen[k], 7);
    got.insert({k % 320 - cx, k / 320 - cy});
  }
  EXPECT_EQ(got, want);
}

TEST_F(PlasmaTest, GridCoversAllButColumn319AndAFringeOfUpToFour) {
  for (int16_t j = 1; j <= kPlasmaRows; ++j) {
    for (int16_t i = 1; i <= kPlasmaColumns; ++i) DrawDiamondCell(i, j, 1);
  }
  int fringe = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      bool covered = VirtualScreen[320 * y + x] != 0;
      bool inner = x >= 4 && x <= 314 && y >= 4 && y <= 195;
      if (inner) {
        ASSERT_TRUE(covered) << x << "," << y;
      } else if (!covered) {
        ++fringe;
      }
      if (x == 319) {
        ASSERT_FALSE(covered) << y;
      }
    }
  }
  // The diamonds tile without sharing a pixel: 1,260 x 49 covered, the rest is the fringe.
  EXPECT_EQ(fringe, kScreenBytes - kPlasmaColumns * kPlasmaRows * kDiamondPixels);
}

TEST_F(PlasmaTest, TickMovesThePhasesOnEverySecondTick) {
  TickCount = 6'000;
  const uint16_t want[][3] = {{0, 0, 8}, {2, 3, 16}, {2, 3, 24}, {4, 6, 32}};
  for (const auto& w : want) {
    PlasmaTick();
    EXPECT_EQ(PlasmaPhaseA, w[0]);
    EXPECT_EQ(PlasmaPhaseB, w[1]);
    EXPECT_EQ(PlasmaPhaseC, w[2]);
  }
  // One step below the top of the range: 65,528 + 8 is 65,536, which 16 bits hold as 0.
  PlasmaPhaseC = 65'528;
  PlasmaTick();
  EXPECT_EQ(PlasmaPhaseC, 0);
}

TEST_F(PlasmaTest, FadeInOnlyLowersToTheTargetAndFadeOutSparesEntryZero) {
  std::memset(WorkPalette, 63, pc::kDacBytes);
  std::memset(TargetPalette, 20, pc::kDacBytes);
  WorkPalette[0] = 5;     // below its target: stays below
  WorkPalette[100] = 21;  // one above: reaches the target and stays
  struct Step {
    int32_t tick;
    uint8_t at_0, at_2, at_100, at_767;
  } steps[] = {{4'425, 5, 62, 20, 62}, {4'426, 5, 62, 20, 62}, {4'427, 5, 61, 20, 61},
               {5'499, 5, 60, 20, 60}, {5'501, 5, 60, 20, 60}, {5'720, 5, 60, 20, 60},
               {5'721, 5, 60, 19, 59}, {5'722, 5, 60, 19, 59}, {5'723, 5, 60, 18, 58}};
  // TickCount decides, not the number of calls: the calls at 4,427 and 5,499 follow each other and
  // both lower by one, while those at 4,426 and 5,722 change nothing. A jump in the count is not
  // made up for. By 5,501 the first fade is over; from 5,721 the second goes below the target but
  // leaves bytes 0 and 2, which both belong to entry 0.
  for (const Step& s : steps) {
    TickCount = s.tick;
    PlasmaTick();
    EXPECT_EQ(WorkPalette[0], s.at_0) << s.tick;
    EXPECT_EQ(WorkPalette[2], s.at_2) << s.tick;
    EXPECT_EQ(WorkPalette[100], s.at_100) << s.tick;
    EXPECT_EQ(WorkPalette[767], s.at_767) << s.tick;
  }
  // Uploaded on every tick, even when nothing faded.
  WorkPalette[300] = 33;
  TickCount = 5'600;
  PlasmaTick();
  EXPECT_EQ(pc::Dac()[300], 33);
}

TEST_F(PlasmaTest, WholePartSinksFromWhiteOntoItsPaletteAndEndsBlack) {
  std::memset(WorkPalette, 63, pc::kDacBytes);
  SetTimerRate(kTickRateHz);
  HookTick();
  FrameAt early(4'430), held(5'600);
  pc::AddFrameSink(&early);
  pc::AddFrameSink(&held);
  TickCount = 4'425;
  RunPlasma();
  pc::RemoveFrameSink(&early);
  pc::RemoveFrameSink(&held);

  EXPECT_GE(TickCount, 5'850);
  EXPECT_LT(TickCount, 5'852);
  EXPECT_EQ(TickHook, PlasmaTick);
  EXPECT_EQ(std::memcmp(TargetPalette, PlasmaPalette, pc::kDacBytes), 0);
  // From 5,721 to 5,849 there are 65 odd ticks, enough for the 63 steps that a full six-bit value
  // needs.
  EXPECT_EQ(std::count(WorkPalette, WorkPalette + pc::kDacBytes, 0), pc::kDacBytes);
  EXPECT_EQ(std::count(VirtualScreen, VirtualScreen + kScreenBytes, 0), kScreenBytes);
  const uint8_t* video = pc::VideoMemory();
  EXPECT_EQ(std::count(video, video + kScreenBytes, 0), kScreenBytes);

  ASSERT_FALSE(early.dac.empty());
  // The odd ticks 4,425 to 4,429 take at most 3 from 63; the bound of 58 leaves room for a frame
  // displayed a little later.
  EXPECT_GE(*std::min_element(early.dac.begin(), early.dac.end()), 58);
  ASSERT_FALSE(held.dac.empty());
  EXPECT_EQ(std::memcmp(held.dac.data(), PlasmaPalette, pc::kDacBytes), 0);
  std::set<uint8_t> colours(held.pixels.begin(), held.pixels.end());
  EXPECT_GT(colours.size(), 15u);
}

}  // namespace
