// The credits part: the kernels in place, the kernel schedule, the line steps, the block copy,
// the heading and frame, the tick counters and fade, and one whole run on the show's clock.
#include <gtest/gtest.h>

#include "show_machine.h"

#include <cstring>
#include <vector>

#include "gfx/random.h"
#include "gfx/velmhigh.h"
#include "gfx/vga.h"
#include "parts/credits.h"
#include "pc/machine.h"
#include "pc/vga.h"
#include "system/c8253.h"
#include "system/tick.h"

namespace {

class CreditsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartShowMachine();
    InitCredits();
    CreditsImage = image.data();
    CreditsScratch = scratch.data();
  }

  // A reproducible image of values 0..top - 1 (0..60 as the window holds them).
  void FillPattern(uint32_t seed, uint32_t top = 61) {
    for (int i = 0; i < kCreditsImageBytes; ++i) {
      seed = seed * 1'103'515'245u + 12'345u;
      image[i] = static_cast<uint8_t>((seed >> 16) % top);
    }
  }

  std::vector<uint8_t> image = std::vector<uint8_t>(kCreditsImageBytes);
  std::vector<uint8_t> scratch = std::vector<uint8_t>(kCreditsImageBytes);
};

// The blur kernels as weights of (p, left, right, above, below), a shift and a mask, worked
// in place from the lowest byte of row 1 to the highest of row 98.
struct BlurCase {
  const char* name;
  void (*kernel)();
  int wp, wl, wr, wa, wb, shift;
  uint8_t mask;
};
constexpr BlurCase kBlurCases[] = {
    {"BlurRise", BlurRise, 1, 1, 1, 0, 1, 2, 0xFF},
    {"BlurSmooth", BlurSmooth, 1, 2, 2, 1, 2, 3, 0xFF},
    {"BlurCross", BlurCross, 0, 1, 1, 1, 1, 2, 0xFF},
    {"BlurCrossEven", BlurCrossEven, 0, 1, 1, 1, 1, 2, 0xFE},
};

// Byte for byte as the window holds its values and over every value a byte can hold.
TEST_F(CreditsTest, BlurKernelsWorkInPlaceWithLeftAndAboveAlreadyNew) {
  for (const BlurCase& c : kBlurCases) {
    for (uint32_t top : {61u, 256u}) {
      FillPattern(7, top);
      std::vector<uint8_t> want = image;
      for (int i = 160; i < 15'840; ++i) {
        int sum = c.wp * want[i] + c.wl * want[i - 1] + c.wr * want[i + 1] + c.wa * want[i - 160] +
                  c.wb * want[i + 160];
        want[i] = static_cast<uint8_t>((sum >> c.shift) & c.mask);
      }
      c.kernel();
      EXPECT_EQ(image, want) << c.name << " " << top;
    }
  }
}

TEST_F(CreditsTest, BlurRiseSmearsAnImpulseForwardAlongTheRow) {
  // The left neighbour is already blurred when a byte is worked, so the smear runs on to the
  // right; row 0 and row 99 are read but never changed, and the ends of a row see the
  // neighbouring rows.
  std::fill(image.begin(), image.end(), 0);
  const int at = 160 * 50 + 80;
  image[at] = 60;
  image[5] = 60;
  image[15'990] = 60;
  image[160 * 20 + 159] = 40;  // last column of row 20: the right neighbour of it is row 21
  BlurRise();
  EXPECT_EQ(image[at - 1], 15);
  EXPECT_EQ(image[at], 18);  // (60 + 15) div 4
  EXPECT_EQ(image[at + 1], 4);
  EXPECT_EQ(image[at + 2], 1);
  EXPECT_EQ(image[at + 3], 0);
  EXPECT_EQ(image[at - 160], 15);  // its below was the impulse
  EXPECT_EQ(image[5], 60);
  EXPECT_EQ(image[15'990], 60);
  EXPECT_EQ(image[160 * 20 + 159], 12);  // (40 + 10) div 4
  EXPECT_EQ(image[160 * 21], 3);         // first byte of row 21: its left is row 20's last
}

TEST_F(CreditsTest, DecayKernelsScaleEveryByteIncludingTheEdgeRows) {
  struct Case {
    const char* name;
    void (*kernel)();
    int num, den;
  } cases[] = {{"Decay4", Decay4, 3, 4},
               {"Decay8", Decay8, 7, 8},
               {"Decay16", Decay16, 15, 16},
               {"Decay32", Decay32, 31, 32}};
  for (const Case& c : cases) {
    FillPattern(11);
    std::vector<uint8_t> before = image;
    c.kernel();
    for (int i = 0; i < kCreditsImageBytes; ++i) {
      ASSERT_EQ(image[i], before[i] * c.num / c.den) << c.name << " byte " << i;
    }
    EXPECT_EQ(scratch, before) << c.name;
  }
}

TEST_F(CreditsTest, ScheduleChoosesTheKernelByKernelClockAndJumps) {
  // With both angles 0 the first line is the single pixel (80, 50) and the second the column
  // x = 80 from row 90 to row 10.
  struct Case {
    int32_t clock;
    void (*kernel)();
    int32_t clock_after;
  } cases[] = {
      {0, nullptr, 0},          {1, nullptr, 101},        {100, nullptr, 101},
      {101, Decay4, 101},       {200, Decay4, 200},       {201, Decay8, 201},
      {401, Decay16, 401},      {600, Decay16, 600},      {601, Decay32, 601},
      {701, BlurCross, 701},    {1000, BlurCross, 1000},  {1001, BlurCrossEven, 1001},
      {1301, BlurSmooth, 1301}, {1601, BlurRise, 1601},   {1901, BlurCross, 1901},
      {2201, BlurRise, 2201},   {2501, BlurSmooth, 2501}, {2701, BlurCrossEven, 2701},
      {3001, BlurCross, 3001},  {3301, Decay32, 3301},    {3401, Decay16, 3401},
      {3601, Decay16, 601},     {4000, Decay16, 601},     {4001, nullptr, 4001},
  };
  for (const Case& c : cases) {
    FillPattern(static_cast<uint32_t>(c.clock));
    std::vector<uint8_t> start = image;
    DrawImageLine(80, 50, 80, 50, 60);
    DrawImageLine(80, 90, 80, 10, 60);
    if (c.kernel != nullptr) c.kernel();
    std::vector<uint8_t> want = image;
    std::copy(start.begin(), start.end(), image.begin());
    SweepAngleX = 0;
    SweepAngleY = 0;
    KernelClock = c.clock;
    StepCreditsImage();
    EXPECT_EQ(image, want) << "clock " << c.clock;
    EXPECT_EQ(KernelClock, c.clock_after) << "clock " << c.clock;
  }
}

TEST_F(CreditsTest, ImageLinesPlotBothEndsAndStepTheMinorAxisOnTies) {
  struct Point {
    int x, y;
  };
  struct Case {
    int16_t x1, y1, x2, y2;
    std::vector<Point> pixels;
  } cases[] = {
      {40, 30, 40, 30, {{40, 30}}},
      {1, 0, 5, 2, {{1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
      {5, 2, 1, 0, {{5, 2}, {4, 1}, {3, 1}, {2, 0}, {1, 0}}},
      {10, 10, 14, 14, {{10, 10}, {11, 11}, {12, 12}, {13, 13}, {14, 14}}},
      {14, 10, 10, 14, {{14, 10}, {13, 11}, {12, 12}, {11, 13}, {10, 14}}},
      {7, 3, 8, 6, {{7, 3}, {7, 4}, {8, 5}, {8, 6}}},
  };
  for (const Case& c : cases) {
    std::fill(image.begin(), image.end(), 0);
    DrawImageLine(c.x1, c.y1, c.x2, c.y2, 60);
    std::vector<uint8_t> want(kCreditsImageBytes, 0);
    for (const Point& p : c.pixels) want[160 * p.y + p.x - 1] = 60;
    EXPECT_EQ(image, want) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
  }
}

TEST_F(CreditsTest, PlaceImageAdds129AndFillsOnlyItsBlock) {
  std::memset(VirtualScreen, 7, kScreenBytes);
  FillPattern(3);
  image[0] = 0;
  image[159] = 127;  // 127 + 129 wraps to 0
  image[15'999] = 60;
  PlaceImage(30'877);
  EXPECT_EQ(VirtualScreen[96 * 320 + 157], 129);
  EXPECT_EQ(VirtualScreen[96 * 320 + 316], 0);
  EXPECT_EQ(VirtualScreen[195 * 320 + 316], 189);
  for (int r = 0; r < 100; ++r) {
    for (int k = 0; k < 160; ++k) {
      ASSERT_EQ(VirtualScreen[30'877 + 320 * r + k],
                static_cast<uint8_t>(image[160 * r + k] + 129));
    }
    EXPECT_EQ(VirtualScreen[30'877 + 320 * r - 1], 7);
    EXPECT_EQ(VirtualScreen[30'877 + 320 * r + 160], 7);
  }
  EXPECT_EQ(VirtualScreen[95 * 320 + 157], 7);
  EXPECT_EQ(VirtualScreen[196 * 320 + 157], 7);
}

// An offset near the end of video memory: what passes the screen's end is dropped, and rows
// whose 16-bit address wraps land at the top, byte for byte as the plain loop placed them.
TEST_F(CreditsTest, PlaceImageDropsWhatLeavesTheScreenAndWrapsPast64K) {
  FillPattern(11);
  for (uint16_t offset : {uint16_t{63'900}, uint16_t{65'500}, uint16_t{30'877}}) {
    std::memset(VirtualScreen, 7, kScreenBytes);
    std::vector<uint8_t> want(VirtualScreen, VirtualScreen + kScreenBytes);
    for (int r = 0; r < 100; ++r) {
      for (int k = 0; k < 160; ++k) {
        uint16_t at = static_cast<uint16_t>(offset + 320 * r + k);
        if (at < kScreenBytes) want[at] = static_cast<uint8_t>(image[160 * r + k] + 129);
      }
    }
    PlaceImage(offset);
    EXPECT_EQ(std::vector<uint8_t>(VirtualScreen, VirtualScreen + kScreenBytes), want)
        << "offset " << offset;
  }
}

TEST_F(CreditsTest, HeadingTypesOutAndFramesTheWindow) {
  auto heading = [](uint16_t reveal) {
    DrawCreditsHeading(reveal);
    return std::vector<uint8_t>(VirtualScreen, VirtualScreen + kScreenBytes);
  };
  TextReveal = 33;
  std::vector<uint8_t> full = heading(19);
  EXPECT_EQ(TextReveal, 33);
  EXPECT_EQ(heading(20), full);
  EXPECT_NE(heading(18), full);
  std::vector<uint8_t> none = heading(0);
  for (int r = 0; r < 95; ++r) {
    for (int c = 0; c < 320; ++c) ASSERT_EQ(none[r * 320 + c], 0) << r << "," << c;
  }
  for (int c = 156; c <= 317; ++c) {
    EXPECT_EQ(none[95 * 320 + c], 255);
    EXPECT_EQ(none[196 * 320 + c], 255);
  }
  for (int r = 96; r <= 195; ++r) {
    EXPECT_EQ(none[r * 320 + 156], 255);
    EXPECT_EQ(none[r * 320 + 317], 255);
    EXPECT_EQ(none[r * 320 + 157], 0);
    EXPECT_EQ(none[r * 320 + 318], 0);
  }
  // The text lands in rows 67.. from column 1 on, only in the heading's two colours.
  int inked = 0;
  for (int i = 0; i < kScreenBytes; ++i) {
    if (full[i] != none[i]) {
      ++inked;
      EXPECT_TRUE(full[i] == 255 || full[i] == 254);
      EXPECT_GE(i / 320, 67);
    }
  }
  EXPECT_GT(inked, 100);
}

TEST_F(CreditsTest, TickHalvesEachCounterAndFadesTheUpperPaletteOnOddLateTicks) {
  TickCount = 100;
  TextReveal = 5;
  for (int i = 0; i < 16; ++i) CreditsTick();
  EXPECT_EQ(KernelClock, 16);
  EXPECT_EQ(SweepAngleX, 16);
  EXPECT_EQ(SweepAngleY, 8);
  EXPECT_EQ(RevealDivider, 4);
  EXPECT_EQ(TextReveal, 7);
  SweepAngleX = 255;
  CreditsTick();
  EXPECT_EQ(SweepAngleX, 0);
  EXPECT_EQ(SweepAngleY, 8);

  std::memset(WorkPalette, 2, pc::kDacBytes);
  WorkPalette[767] = 0;
  struct Case {
    int32_t tick;
    bool fades;
  } cases[] = {{11'249, false}, {11'250, false}, {11'251, true}, {11'252, false}, {11'375, true}};
  for (const Case& c : cases) {
    std::vector<uint8_t> before(WorkPalette, WorkPalette + pc::kDacBytes);
    TickCount = c.tick;
    CreditsTick();
    for (int i = 0; i < pc::kDacBytes; ++i) {
      int want = before[i];
      if (c.fades && i >= 383 && want > 0) --want;
      ASSERT_EQ(WorkPalette[i], want) << "tick " << c.tick << " byte " << i;
    }
    if (c.fades) {
      EXPECT_EQ(std::memcmp(pc::Dac(), WorkPalette, pc::kDacBytes), 0);
    }
  }
}

TEST_F(CreditsTest, WholePartRunsToItsTickAndLeavesTheBandBlack) {
  // The part gives its buffers back; let it take its own.
  CreditsImage = nullptr;
  CreditsScratch = nullptr;
  for (int i = 0; i < pc::kDacBytes; ++i) WorkPalette[i] = static_cast<uint8_t>(i % 64);
  SetTimerRate(kTickRateHz);
  HookTick();
  TickCount = 8'500;
  RunCredits();
  EXPECT_GE(TickCount, 11'376);
  EXPECT_LT(TickCount, 11'380);
  EXPECT_EQ(TickHook, CreditsTick);
  EXPECT_EQ(CreditsPage, 3);
  EXPECT_EQ(CreditsImage, nullptr);
  for (int i = 383; i < pc::kDacBytes; ++i) ASSERT_EQ(WorkPalette[i], 0) << i;
  EXPECT_EQ(WorkPalette[382], 382 % 64);
  const uint8_t* video = pc::VideoMemory();
  for (int i = 21'119; i < 63'360; ++i) ASSERT_EQ(video[i], 0) << i;
  // The window's schedule went round at least once while the pages were shown.
  EXPECT_GE(KernelClock, 101);
  EXPECT_LE(KernelClock, 4'000);
  UnhookTick();
}

}  // namespace
