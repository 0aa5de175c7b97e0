// The Gouraud cube: the depth shade on every host, the sine and product, the turn and the
// projection, the polygon filler's edges and spans, the face sort on ties, the palette ramp,
// the tick procedure's lines and fades, and one whole run on the show's clock.
#include <gtest/gtest.h>

#include "show_machine.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "gfx/fixpoint.h"
#include "gfx/random.h"
#include "gfx/velmhigh.h"
#include "gfx/vga.h"
#include "parts/gouraud.h"
#include "pc/machine.h"
#include "pc/sinks.h"
#include "pc/trace.h"
#include "pc/vga.h"
#include "system/c8253.h"
#include "system/tick.h"

namespace {

class GouraudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartShowMachine();
    InitGouraud();
    std::memset(VirtualScreen, 0, kScreenBytes);
  }

  static uint8_t Pixel(int x, int y) { return VirtualScreen[320 * y + x]; }
  static void FillEdgeTable(int16_t column, uint8_t colour) {
    for (auto& row : EdgeTable) row[0] = row[1] = {column, colour};
  }
};

TEST_F(GouraudTest, DepthShadeRoundsTheExtendedProductTiesToEven) {
  // -20 and 500 fall on exact halves and go to the even neighbour; -500 is a half too, but
  // 0.075 held with a 64-bit mantissa lifts the product above it.
  struct Case {
    int16_t zi;
    uint8_t shade;
  } cases[] = {{-836, 253}, {-500, 228}, {-20, 191}, {0, 190},   {500, 153},
               {835, 127},  {820, 129},  {866, 125}, {-866, 255}};
  for (const Case& c : cases) EXPECT_EQ(DepthShade(c.zi), c.shade) << c.zi;
}

#if LDBL_MANT_DIG == 64
TEST_F(GouraudTest, DepthShadeMatchesTheCoprocessorOverTheWholeDepthRange) {
  const volatile long double factor = 0.075L;
  for (int zi = -1'200; zi <= 1'200; ++zi) {
    long double product = static_cast<long double>(840 - zi) * factor;
    uint8_t want = static_cast<uint8_t>(127 + static_cast<int>(std::nearbyintl(product)));
    ASSERT_EQ(DepthShade(static_cast<int16_t>(zi)), want) << zi;
  }
}
#endif

TEST_F(GouraudTest, FixSinTruncatesTowardZeroAndFixMulFloors) {
  struct Angle {
    uint16_t angle;
    Fixed sin, cos;
  } angles[] = {{0, 0, 65'536},       {8'192, 46'340, 46'340}, {16'384, 65'536, 0},
                {32'768, 0, -65'536}, {49'152, -65'536, 0},    {57'344, -46'340, 46'340}};
  for (const Angle& a : angles) {
    EXPECT_EQ(FixSin(a.angle), a.sin) << a.angle;
    EXPECT_EQ(FixCos(a.angle), a.cos) << a.angle;
  }
  struct Product {
    Fixed a, b, want;
  } products[] = {{IntToFix(2), IntToFix(3), IntToFix(6)},
                  {-98'304, 65'536, -98'304},
                  {-1, 1, -1},  // floor, not toward zero
                  {1, 1, 0},
                  {IntToFix(300), IntToFix(300), 1'603'272'704}};  // low 32 bits kept
  for (const Product& p : products) EXPECT_EQ(FixMul(p.a, p.b), p.want) << p.a << " " << p.b;
}

TEST_F(GouraudTest, RotateAndProjectCornersFloorTowardMinusInfinity) {
  BuildModelVertices();
  AngleA = AngleB = AngleC = 0;
  RotateModel();
  EXPECT_EQ(RotatedVertices[0].x, IntToFix(-500));
  EXPECT_EQ(RotatedVertices[7].z, IntToFix(500));
  // A quarter turn of AngleB: x1 = cB x - sB z = -z, z1 = sB x + cB z = x.
  AngleB = 16'384;
  RotateModel();
  EXPECT_EQ(RotatedVertices[0].x, IntToFix(500));  // corner 1 (-500, -500, -500)
  EXPECT_EQ(RotatedVertices[0].z, IntToFix(-500));
  EXPECT_EQ(RotatedVertices[2].x, IntToFix(500));  // corner 3 (500, -500, -500)
  EXPECT_EQ(RotatedVertices[2].z, IntToFix(500));

  // Quarter turns of AngleC and of AngleA move corner 2 (-500, 500, -500) as the steps give.
  struct Turn {
    uint16_t a, c;
    int x, y, z;
  } turns[] = {{0, 16'384, 500, 500, -500}, {16'384, 0, -500, -500, -500}};
  for (const Turn& t : turns) {
    AngleA = t.a;
    AngleB = 0;
    AngleC = t.c;
    RotateModel();
    EXPECT_EQ(RotatedVertices[1].x, IntToFix(t.x)) << t.a << " " << t.c;
    EXPECT_EQ(RotatedVertices[1].y, IntToFix(t.y)) << t.a << " " << t.c;
    EXPECT_EQ(RotatedVertices[1].z, IntToFix(t.z)) << t.a << " " << t.c;
  }

  AngleA = AngleB = AngleC = 0;
  RotateModel();
  ProjectModel();
  // Corner 1: -500 x 2048 / 1548 / 11 = -60.1 -> floor -61; corner 8: 36.5 -> 36.
  EXPECT_EQ(ScreenVertices[0].column, 99);
  EXPECT_EQ(ScreenVertices[0].row, 39);
  EXPECT_EQ(ScreenVertices[7].column, 196);
  EXPECT_EQ(ScreenVertices[7].row, 136);
  EXPECT_EQ(VertexShade[0], 228);
  EXPECT_EQ(VertexShade[7], 153);
}

TEST_F(GouraudTest, ShadedSpanLeavesItsRightEndAndClampsToTheRow) {
  ShadedSpan(100, 110, 50, 10, 20);
  for (int x = 100; x < 110; ++x) EXPECT_EQ(Pixel(x, 50), 10 + (x - 100)) << x;
  EXPECT_EQ(Pixel(99, 50), 0);
  EXPECT_EQ(Pixel(110, 50), 0);

  ShadedSpan(200, 210, 51, 20, 10);  // falling colours step down from the left end
  EXPECT_EQ(Pixel(200, 51), 20);
  EXPECT_EQ(Pixel(209, 51), 11);

  ShadedSpan(10, 13, 52, 0, 1);  // step 256 / 3 = 85 never reaches the next colour
  EXPECT_EQ(Pixel(10, 52) + Pixel(11, 52) + Pixel(12, 52), 0);

  std::memset(VirtualScreen, 0, kScreenBytes);
  ShadedSpan(-5, 400, 60, 7, 7);
  for (int x = 0; x < 319; ++x) ASSERT_EQ(Pixel(x, 60), 7) << x;
  EXPECT_EQ(Pixel(319, 60), 0);
  EXPECT_EQ(Pixel(319, 59), 0);  // the clamp keeps the span on its row
  EXPECT_EQ(Pixel(0, 61), 0);

  std::vector<uint8_t> before(VirtualScreen, VirtualScreen + kScreenBytes);
  ShadedSpan(50, 50, 70, 1, 2);
  ShadedSpan(60, 40, 70, 1, 2);
  EXPECT_EQ(std::vector<uint8_t>(VirtualScreen, VirtualScreen + kScreenBytes), before);
}

TEST_F(GouraudTest, TraceEdgeSkipsHorizontalEdgesAndWritesBothEnds) {
  FillEdgeTable(-1, 99);
  TraceEdge(10, 40, 90, 40, 1, 2);
  for (const auto& row : EdgeTable) ASSERT_EQ(row[0].column, -1);

  // Downward edges fill side 0 from the upper end.
  TraceEdge(10, 20, 20, 30, 100, 110);
  for (int r = 20; r <= 30; ++r) {
    EXPECT_EQ(EdgeTable[r][0].column, 10 + (r - 20)) << r;
    EXPECT_EQ(EdgeTable[r][0].colour, 100 + (r - 20)) << r;
    EXPECT_EQ(EdgeTable[r][1].column, -1) << r;
  }
  EXPECT_EQ(EdgeTable[19][0].column, -1);
  EXPECT_EQ(EdgeTable[31][0].column, -1);

  // Upward edges fill side 1; the truncated step falls short of the lower end's column.
  TraceEdge(5, 103, 0, 100, 50, 47);
  const int16_t columns[] = {0, 1, 3, 4};
  const uint8_t colours[] = {47, 48, 49, 50};
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(EdgeTable[100 + r][1].column, columns[r]) << r;
    EXPECT_EQ(EdgeTable[100 + r][1].colour, colours[r]) << r;
  }
  // Rows outside the table are not recorded.
  FillEdgeTable(-1, 99);
  TraceEdge(0, -5, 0, 5, 1, 1);
  TraceEdge(7, 508, 7, 515, 1, 1);
  EXPECT_EQ(EdgeTable[0][0].column, 0);
  EXPECT_EQ(EdgeTable[5][0].column, 0);
  EXPECT_EQ(EdgeTable[508][0].column, 7);
  EXPECT_EQ(EdgeTable[511][0].column, 7);
  EXPECT_EQ(EdgeTable[6][0].column, -1);
}

TEST_F(GouraudTest, FillQuadLeavesApexRowsAndClipsRows) {
  // A diamond: its top and bottom rows have both sides at column 100 and draw nothing.
  FillQuad(100, 50, 90, 60, 100, 70, 110, 60, 200, 200, 200, 200);
  for (int x = 0; x < 320; ++x) {
    ASSERT_EQ(Pixel(x, 50), 0) << x;
    ASSERT_EQ(Pixel(x, 70), 0) << x;
  }
  for (int x = 90; x < 110; ++x) EXPECT_EQ(Pixel(x, 60), 200) << x;
  EXPECT_EQ(Pixel(89, 60), 0);
  EXPECT_EQ(Pixel(110, 60), 0);
  EXPECT_EQ(Pixel(99, 51), 200);  // sides at 99 and 101: the right end is not drawn
  EXPECT_EQ(Pixel(100, 51), 200);
  EXPECT_EQ(Pixel(101, 51), 0);

  std::memset(VirtualScreen, 0, kScreenBytes);
  FillQuad(100, 0, 100, 195, 110, 195, 110, 0, 9, 9, 9, 9);
  for (int y = 0; y < 200; ++y) EXPECT_EQ(Pixel(105, y), (y >= 10 && y <= 190) ? 9 : 0) << y;
  std::memset(VirtualScreen, 0, kScreenBytes);
  FillQuad(100, 0, 100, 9, 110, 9, 110, 0, 9, 9, 9, 9);
  FillQuad(100, 191, 100, 199, 110, 199, 110, 191, 9, 9, 9, 9);
  EXPECT_EQ(std::count(VirtualScreen, VirtualScreen + kScreenBytes, 9), 0);
}

TEST_F(GouraudTest, SortFacesOnTiesFollowsItsExactSteps) {
  // Straight down the z axis: front face -500, back 500, four side faces tied at 0.
  const int16_t depths[] = {0, -500, 500, 0, 0, 0, 0};
  std::memcpy(FaceDepth, depths, sizeof depths);
  for (int f = 1; f <= 6; ++f) FaceOrder[f] = static_cast<int16_t>(f);
  SortFaces(1, 6);
  const int16_t want[] = {1, 5, 6, 4, 3, 2};
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(FaceOrder[k], want[k - 1]) << k;

  // Any keys: ascending, each face carried with its own key.
  uint32_t seed = 3;
  for (int round = 0; round < 200; ++round) {
    int16_t key_of[7];
    for (int f = 1; f <= 6; ++f) {
      seed = seed * 1'103'515'245u + 12'345u;
      key_of[f] = static_cast<int16_t>(static_cast<int>((seed >> 16) % 7) - 3);
      FaceDepth[f] = key_of[f];
      FaceOrder[f] = static_cast<int16_t>(f);
    }
    SortFaces(1, 6);
    for (int k = 1; k <= 6; ++k) {
      ASSERT_EQ(FaceDepth[k], key_of[FaceOrder[k]]);
      if (k > 1) {
        ASSERT_LE(FaceDepth[k - 1], FaceDepth[k]);
      }
    }
  }
}

TEST_F(GouraudTest, PaletteRampTargetsAndCaptionColours) {
  for (int k = 0; k < pc::kDacBytes; ++k) WorkPalette[k] = static_cast<uint8_t>(k % 64);
  std::vector<uint8_t> work_before(WorkPalette, WorkPalette + pc::kDacBytes);
  SetUpGouraudPalette();
  struct Entry {
    int index;
    uint8_t r, g, b;
  } entries[] = {{128, 0, 0, 0},    {164, 0, 0, 1},    {176, 1, 1, 3},    {188, 2, 3, 7},
                 {200, 4, 7, 12},   {212, 8, 12, 19},  {224, 16, 21, 28}, {236, 29, 34, 40},
                 {248, 49, 52, 54}, {253, 61, 61, 62}, {254, 42, 42, 42}, {255, 63, 63, 63}};
  for (const Entry& e : entries) {
    const uint8_t* t = TargetPalette + 3 * e.index;
    EXPECT_EQ(t[0], e.r) << e.index;
    EXPECT_EQ(t[1], e.g) << e.index;
    EXPECT_EQ(t[2], e.b) << e.index;
  }
  EXPECT_EQ(std::memcmp(TargetPalette, work_before.data(), 384), 0);  // entries 0..127 copied
  EXPECT_EQ(std::memcmp(WorkPalette, work_before.data(), 762), 0);    // only 254, 255 set
  EXPECT_EQ(WorkPalette[3 * 254], 42);
  EXPECT_EQ(WorkPalette[3 * 255 + 2], 63);
  EXPECT_EQ(CounterA, 1);
  EXPECT_EQ(TickHook, GouraudTick);
}

TEST_F(GouraudTest, TickDrawsBothLinesThenErasesThemFromTickFourThousandOne) {
  uint8_t* video = pc::VideoMemory();
  TickCount = 100;
  CounterA = 1;
  AngleA = 65'500;
  GouraudTick();
  EXPECT_EQ(video[319], 253);     // row 0, column 319
  EXPECT_EQ(video[43'840], 253);  // row 137, column 0
  EXPECT_EQ(CounterA, 2);
  EXPECT_EQ(AngleA, 28);
  EXPECT_EQ(AngleB, 32);
  EXPECT_EQ(AngleC, 128);
  CounterA = 320;
  GouraudTick();
  EXPECT_EQ(video[0], 173);
  EXPECT_EQ(video[44'159], 173);
  GouraudTick();  // the pen stops at 321
  EXPECT_EQ(CounterA, 321);
  EXPECT_EQ(video[44'160], 0);

  TickCount = 3'999;
  std::memset(TargetPalette, 9, pc::kDacBytes);
  GouraudTick();
  TickCount = 4'000;
  GouraudTick();
  EXPECT_EQ(CounterA, 1);
  EXPECT_EQ(video[319], 253);  // nothing erased yet
  for (int k = 0; k < pc::kDacBytes; ++k) {
    ASSERT_EQ(TargetPalette[k], (k >= 383 && k <= 764) ? 0 : 9) << k;
  }
  TickCount = 4'001;
  GouraudTick();
  EXPECT_EQ(video[319], 0);
  EXPECT_EQ(video[43'840], 0);
  EXPECT_EQ(video[0], 173);
  EXPECT_EQ(CounterA, 2);
}

TEST_F(GouraudTest, TickFadesInOnlyUpwardAndOutOnlyDownward) {
  std::memset(WorkPalette, 30, pc::kDacBytes);
  std::memset(TargetPalette, 40, pc::kDacBytes);
  TargetPalette[400] = 10;  // above its target: left alone by the fade-in
  CounterA = 321;
  struct Step {
    int32_t tick;
    uint8_t at_382, at_383, at_400, at_767;
  } steps[] = {{101, 30, 31, 30, 31},   {102, 30, 31, 30, 31},   {2'799, 30, 32, 30, 32},
               {2'801, 30, 32, 30, 32}, {4'199, 30, 32, 30, 32}, {4'201, 30, 31, 29, 31},
               {4'202, 30, 31, 29, 31}, {4'203, 30, 30, 28, 30}};
  for (const Step& s : steps) {
    TickCount = s.tick;
    GouraudTick();
    EXPECT_EQ(WorkPalette[382], s.at_382) << s.tick;
    EXPECT_EQ(WorkPalette[383], s.at_383) << s.tick;
    EXPECT_EQ(WorkPalette[400], s.at_400) << s.tick;
    EXPECT_EQ(WorkPalette[767], s.at_767) << s.tick;
  }
  EXPECT_EQ(pc::Dac()[383], WorkPalette[383]);  // the fades upload
  std::memset(WorkPalette + 383, 0, 385);
  TickCount = 4'205;
  GouraudTick();
  EXPECT_EQ(WorkPalette[500], 0);  // never below black
}

TEST_F(GouraudTest, WholePartTurnsTheCubeAndHandsOverABlackWindow) {
  for (int k = 0; k < pc::kDacBytes; ++k) WorkPalette[k] = 20;
  SetTimerRate(kTickRateHz);
  HookTick();
  FrameAt mid(3'100);
  pc::AddFrameSink(&mid);
  TickCount = 2'650;
  RunGouraud();
  pc::RemoveFrameSink(&mid);

  EXPECT_GE(TickCount, 4'310);
  EXPECT_LT(TickCount, 4'312);
  EXPECT_EQ(TickHook, GouraudTick);
  EXPECT_EQ(TextReveal, 82);
  EXPECT_EQ(std::count(VirtualScreen, VirtualScreen + kScreenBytes, 0), kScreenBytes);
  const uint8_t* video = pc::VideoMemory();
  EXPECT_EQ(std::count(video + 320, video + 137 * 320, 0), 136 * 320);
  for (int k = 383; k <= 764; ++k) ASSERT_EQ(TargetPalette[k], 0) << k;
  // The pen was reset at 4,000 and erases one pixel per line per tick since.
  EXPECT_EQ(CounterA, TickCount - 4'000 + 1);
  EXPECT_EQ(video[320 - (CounterA - 1)], 0);
  EXPECT_NE(video[320 - CounterA], 0);

  // Mid-run: the lines are drawn, and the window shows the cube in the ramp's colours.
  ASSERT_FALSE(mid.pixels.empty());
  for (int x = 0; x < 320; ++x) EXPECT_EQ(mid.pixels[x], 253 - (320 - x) / 4) << x;
  int shaded = 0, other = 0;
  for (int k = 320; k < 137 * 320; ++k) {
    uint8_t c = mid.pixels[k];
    if (c >= 128 && c <= 253) {
      ++shaded;
    } else if (c != 0) {
      ++other;
    }
  }
  EXPECT_GT(shaded, 5'000);
  EXPECT_EQ(other, 0);
}

}  // namespace
