// The dot sphere: the half-degree tables, the first points from a fresh generator, the disc's
// rows, the blob colours by group and half, DotsTick's motion and fade bytes, and one whole run
// with its blue flash.
#include <gtest/gtest.h>

#include "show_machine.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "gfx/random.h"
#include "gfx/velmhigh.h"
#include "gfx/vga.h"
#include "parts/dots3d.h"
#include "pc/machine.h"
#include "pc/sinks.h"
#include "pc/trace.h"
#include "pc/vga.h"
#include "system/c8253.h"
#include "system/tick.h"

namespace {

class Dots3dTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartShowMachine();
    InitDots3d();
    BuildDotTables();
    std::memset(VirtualScreen, 0, kScreenBytes);
  }
  void TearDown() override {
    if (TickHooked()) UnhookTick();
  }

  static uint8_t Screen(int x, int y) { return VirtualScreen[y * 320 + x]; }
  static int Lit() {
    int n = 0;
    for (int i = 0; i < kScreenBytes; ++i) n += VirtualScreen[i] != 0;
    return n;
  }
};

TEST_F(Dots3dTest, TablesHave721HalfDegreeEntries) {
  EXPECT_EQ(sizeof DotSin / sizeof DotSin[0], 721u);
  EXPECT_EQ(DotCos[0], 1.0f);
  EXPECT_EQ(DotCos[720], 1.0f);
  EXPECT_EQ(DotSin[180], 1.0f);
  EXPECT_EQ(DotCos[360], -1.0f);
  EXPECT_NEAR(DotSin[720], 0.0f, 1e-6);
  EXPECT_NEAR(DotSin[60], 0.5f, 1e-6);
}

TEST_F(Dots3dTest, FirstPointsComeFromTheFirstDraws) {
  // Draws 0, 11, 1 and 72, 98, 1: theta, phi and the side of points 0 and 1.
  BuildSpherePoints();
  EXPECT_EQ(SpherePoints[0].x, 60);
  EXPECT_EQ(SpherePoints[0].y, 0);
  EXPECT_EQ(SpherePoints[0].z, 0);
  EXPECT_EQ(SpherePoints[1].x, 49);
  EXPECT_EQ(SpherePoints[1].y, 23);
  EXPECT_EQ(SpherePoints[1].z, 27);
  // Every point lies on the sphere up to the rounding of its coordinates; both halves occur.
  int back = 0;
  for (const SpherePoint& p : SpherePoints) {
    double r = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    ASSERT_NEAR(r, 60, 1.0);
    back += p.z > 0;
  }
  EXPECT_GT(back, 500);
  EXPECT_LT(back, 753);
  EXPECT_EQ(RandomSeed, [] {
    InitRandom();
    for (int i = 0; i < 3 * kSpherePointCount; ++i) RandomInt(2);
    return RandomSeed;
  }());
}

TEST_F(Dots3dTest, DiscFillsEachRowOnceByItsFirstOutlinePoint) {
  DotCentreX = 159;
  DotCentreY = 100;
  DiscRadius = 30;
  DrawDisc();
  // The middle row spans the full width; the top row's first outline point is the top of the
  // circle, whose span is empty, so that row stays empty though later points reach it wider.
  for (int x = 0; x < 320; ++x) {
    ASSERT_EQ(Screen(x, 100), x >= 129 && x < 189 ? 128 : 0) << x;
    ASSERT_EQ(Screen(x, 70), 0) << x;
  }
  for (int y = 71; y <= 130; ++y) {
    int first = -1, last = -1, count = 0;
    for (int x = 0; x < 320; ++x) {
      if (Screen(x, y) == 128) {
        if (first < 0) first = x;
        last = x;
        ++count;
      }
    }
    ASSERT_GT(count, 0) << y;
    ASSERT_EQ(last - first + 1, count) << "one span in row " << y;
    ASSERT_LE(std::abs((first + last + 1) / 2 - 159), 1) << y;
  }
  EXPECT_EQ(Lit(), [] {
    int n = 0;
    for (int i = 0; i < kScreenBytes; ++i) n += VirtualScreen[i] == 128;
    return n;
  }());
}

TEST_F(Dots3dTest, DiscNeverFillsRowZero) {
  DotCentreX = 100;
  DotCentreY = 10;
  DiscRadius = 40;
  DrawDisc();
  for (int x = 0; x < 320; ++x) ASSERT_EQ(Screen(x, 0), 0) << x;
  int row1 = 0;
  for (int x = 0; x < 320; ++x) row1 += Screen(x, 1) == 128;
  EXPECT_GT(row1, 40);
  // Left starts below 0 are taken as 0.
  std::memset(VirtualScreen, 0, kScreenBytes);
  DotCentreX = 10;
  DotCentreY = 100;
  DrawDisc();
  EXPECT_EQ(Screen(0, 100), 128);
  EXPECT_EQ(Screen(49, 100), 128);
  EXPECT_EQ(Screen(50, 100), 0);
}

// 183 x the sine at angle index 55 is 84.4999938: taken exactly it rounds to row 61 + 84, the
// only outline point that reaches row 145; in single precision it would round up to a half and
// on to row 146, leaving row 145 empty.
TEST_F(Dots3dTest, DiscOutlineRoundsTheExactProducts) {
  DotCentreX = 159;
  DotCentreY = 61;
  DiscRadius = 183;
  DrawDisc();
  for (int x = 2; x < 320; ++x) ASSERT_EQ(Screen(x, 145), 128) << x;
}

TEST_F(Dots3dTest, BlobColoursByGroupAndHalf) {
  struct Case {
    int index;
    int16_t z;
    uint8_t colour;
  } cases[] = {
      {0, 10, 136},   {0, 0, 134},   {63, -10, 134},    {63, 10, 136},
      {64, 10, 140},  {64, 0, 138},  {255, -10, 138},   {255, 10, 140},
      {256, 10, 132}, {256, 0, 130}, {1'252, -10, 130}, {1'252, 10, 132},
  };
  AngleA = AngleB = AngleC = 0;
  DotScale = 100;
  DotCentreX = 160;
  DotCentreY = 100;
  for (const Case& c : cases) {
    std::memset(VirtualScreen, 0, kScreenBytes);
    SpherePoints[c.index] = {0, 0, c.z};
    DrawSpherePoint(c.index);
    ASSERT_EQ(Screen(160, 100), c.colour) << c.index << " z " << c.z;
    for (auto [x, y] : {std::array{159, 100}, {161, 100}, {160, 99}, {160, 101}}) {
      ASSERT_EQ(Screen(x, y), c.colour - 1) << c.index << " z " << c.z;
    }
    ASSERT_EQ(Lit(), 5);
  }
  // The projection: scale x / (z + 500), rounded, around the centre.
  SpherePoints[300] = {50, -25, 0};
  std::memset(VirtualScreen, 0, kScreenBytes);
  DrawSpherePoint(300);
  EXPECT_EQ(Screen(170, 95), 130);
}

TEST_F(Dots3dTest, BlobsAreClippedToTheFrame) {
  struct Case {
    int16_t x, y;
    int lit;
  } cases[] = {{0, 0, 3},   {319, 199, 3}, {-1, 5, 1},    {320, 5, 1},         {5, -1, 1},
               {5, 200, 1}, {-2, 5, 0},    {160, 100, 5}, {-30'000, 30'000, 0}};
  for (const Case& c : cases) {
    std::memset(VirtualScreen, 0, kScreenBytes);
    PlotBlob(c.x, c.y, 140);
    EXPECT_EQ(Lit(), c.lit) << c.x << "," << c.y;
  }
  std::memset(VirtualScreen, 0, kScreenBytes);
  PlotBlob(0, 0, 0);
  EXPECT_EQ(Screen(1, 0), 255);
}

TEST_F(Dots3dTest, TickTurnsTheAnglesAndMovesTheCentre) {
  DotScale = 10;
  DotCount = 1;
  DotCentreX = 39;
  DotCentreY = 40;
  DiscRadius = 1;
  TickCount = 1'500;
  for (int t = 1; t <= 1'400; ++t) {
    DotsTick();
    if (t == 8) {
      EXPECT_EQ(AngleB, 8);
      EXPECT_EQ(AngleC, 4);
      EXPECT_EQ(AngleA, 2);
      EXPECT_EQ(DiscRadius, 2);
    }
    if (t == 240) {
      EXPECT_EQ(DotCentreX, 159);
      EXPECT_EQ(DotCentreY, 100);
    }
    ASSERT_LT(AngleA, 720);
    ASSERT_LT(AngleB, 720);
    ASSERT_LT(AngleC, 720);
  }
  EXPECT_EQ(DotCentreX, 159);
  EXPECT_EQ(DotCentreY, 100);
  EXPECT_EQ(DotCount, 1'253);
  EXPECT_EQ(DotScale, 1'410);
  EXPECT_EQ(AngleB, 1'400 % 720);
  EXPECT_EQ(AngleC, 700);
  EXPECT_EQ(AngleA, 350);
  EXPECT_EQ(DiscRadius, 1 + 175);
}

TEST_F(Dots3dTest, FadeBytesOfTheTick) {
  struct Case {
    int32_t tick;
    bool fades, odd_part, uploads;
  } cases[] = {
      {2'320, false, false, false}, {2'321, true, true, true}, {2'322, true, false, false}};
  for (const Case& c : cases) {
    for (int i = 0; i < pc::kDacBytes; ++i) WorkPalette[i] = static_cast<uint8_t>(i % 3);
    UploadPalette();
    std::vector<uint8_t> dac_before(pc::Dac(), pc::Dac() + pc::kDacBytes);
    TickCount = c.tick;
    DotsTick();
    for (int i = 0; i < pc::kDacBytes; ++i) {
      int want = i % 3;
      bool named = (i >= 386 && i <= 428) || i >= 433 ||
                   (c.odd_part && ((i >= 383 && i <= 385) || (i >= 429 && i <= 431)));
      if (c.fades && named && want > 0) --want;
      ASSERT_EQ(WorkPalette[i], want) << "tick " << c.tick << " byte " << i;
    }
    // The upload comes before the last block, which reaches the DAC on the next odd tick.
    if (c.uploads) {
      EXPECT_EQ(pc::Dac()[400], 400 % 3 - 1);
      EXPECT_EQ(pc::Dac()[500], 500 % 3);
    } else {
      EXPECT_TRUE(std::equal(dac_before.begin(), dac_before.end(), pc::Dac())) << c.tick;
    }
  }
}

// DAC entry 128 at every displayed frame.
class BandColourSink : public pc::FrameSink {
 public:
  void OnFrame(const pc::Frame& f) override {
    if (f.dac[128 * 3 + 2] == 63) flash_ticks.push_back(f.tick);
  }
  std::vector<int32_t> flash_ticks;
};

TEST_F(Dots3dTest, WholePartFlashesAtItsTickAndLeavesTheBandBlack) {
  std::memcpy(WorkPalette, LogoPalette, pc::kDacBytes);
  BandColourSink sink;
  pc::AddFrameSink(&sink);
  SetTimerRate(kTickRateHz);
  HookTick();
  TickCount = 1'302;
  uint64_t frames_before = pc::FramesDrawn();
  RunDots3d();
  pc::RemoveFrameSink(&sink);
  ASSERT_EQ(sink.flash_ticks.size(), 2u);
  EXPECT_GE(sink.flash_ticks[0], 1'445);
  EXPECT_LE(sink.flash_ticks[1], 1'448);
  EXPECT_GE(TickCount, 2'400);
  EXPECT_LE(TickCount, 2'402);
  EXPECT_GT(pc::FramesDrawn() - frames_before, 100u);
  EXPECT_EQ(TickHook, DotsTick);
  EXPECT_EQ(TextReveal, 62);
  EXPECT_LT(AngleA, 720);
  EXPECT_LT(AngleB, 720);
  EXPECT_LT(AngleC, 720);
  for (int i = 0; i < kScreenBytes; ++i) ASSERT_EQ(VirtualScreen[i], 0) << i;
  const uint8_t* video = pc::VideoMemory();
  for (int i = 66 * 320; i < 185 * 320; ++i) ASSERT_EQ(video[i], 0) << i;
  // The fade has taken the points' and the band's colours out; the logo's entries are kept.
  for (int i = 386; i <= 428; ++i) EXPECT_EQ(WorkPalette[i], 0) << i;
  EXPECT_EQ(std::memcmp(WorkPalette, LogoPalette, 383), 0);
}

}  // namespace
