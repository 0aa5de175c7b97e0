// The closing text: the texture and palette, the scaled spheres and their bounds, the doubled
// copy with its skipped writes, the fade's floor, the growth steps, the typing, a whole run.
#include <gtest/gtest.h>

#include "show_machine.h"

#include <cstring>
#include <vector>

#include "gfx/random.h"
#include "gfx/velmhigh.h"
#include "gfx/vga.h"
#include "parts/ending.h"
#include "pc/machine.h"
#include "pc/trace.h"
#include "pc/vga.h"
#include "system/c8253.h"
#include "system/tick.h"

namespace {

// Each test starts from a restarted machine and InitEnding. PrepareEnding is left to the tests, so
// one that draws spheres has to call it first, while the copy and fade tests run without the
// texture.
class EndingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartShowMachine();
    InitEnding();
  }

  // Trail buffers of the test's own, for driving single frames.
  void UseOwnTrails() {
    // The vectors own the memory and TrailBuffers only borrows it. assign comes before data()
    // because it may move the storage; resizing a trail later would leave its pointer stale.
    for (int k = 0; k < kTrailCount; ++k) {
      trails[k].assign(kTrailBytes, 0);
      TrailBuffers[k] = trails[k].data();
    }
  }

  std::vector<uint8_t> trails[kTrailCount];
};

// The disc is centred on (31, 31) of the 63 x 63 picture. In column 0, row 26 gives 25 + 961 = 986
// and is still inside, while row 25 gives 36 + 961 = 997 and is outside.
bool InsideDisc(int r, int j) { return (r - 31) * (r - 31) + (j - 31) * (j - 31) <= 986; }

TEST_F(EndingTest, PrepareEndingBuildsTheTextureAndTheFamilies) {
  PrepareEnding();
  for (int r = 0; r < 64; ++r) {
    for (int j = 0; j < 64; ++j) {
      uint8_t t = SphereTexture[64 * r + j];
      // The texture has rows of 64 bytes and the picture rows of 63, hence the two strides. The
      // extra row and column hold 255, the transparent value, like the corners outside the disc.
      if (r < 63 && j < 63 && InsideDisc(r, j)) {
        ASSERT_EQ(t, SpherePicture[63 * r + j]) << r << "," << j;
        ASSERT_GE(t, 1);
        ASSERT_LE(t, 15);
      } else {
        ASSERT_EQ(t, 255) << r << "," << j;
      }
    }
  }
  // The first and last entries of four 15-colour ramps that start at 1, 17, 33 and 49, the middle
  // of the first one, and the two single colours at the top.
  struct Entry {
    int index;
    uint8_t r, g, b;
  } entries[] = {{1, 3, 0, 0},    {15, 59, 56, 56},  {17, 3, 3, 0},    {31, 59, 59, 56},
                 {33, 0, 3, 0},   {47, 56, 59, 56},  {49, 0, 0, 3},    {63, 56, 56, 59},
                 {8, 31, 16, 16}, {255, 63, 63, 63}, {254, 42, 42, 42}};
  for (const Entry& e : entries) {
    EXPECT_EQ(WorkPalette[3 * e.index], e.r) << e.index;
    EXPECT_EQ(WorkPalette[3 * e.index + 1], e.g) << e.index;
    EXPECT_EQ(WorkPalette[3 * e.index + 2], e.b) << e.index;
  }
}

TEST_F(EndingTest, SpheresCoverTheirSquareLessTheTransparentLastRowAndColumn) {
  PrepareEnding();
  for (int size = 1; size <= 35; ++size) {
    std::vector<uint8_t> target(kTrailBytes, 0);
    DrawSphere(80, 50, static_cast<uint8_t>(size), 0, target.data());
    // Size 5 at (80, 50) gives h = 2, rows 49 to 53 and columns 78 to 82. The last row and column
    // are transparent, so at most rows 49 to 52 and columns 78 to 81 are painted.
    int h = size / 2;
    int top = 50 - h + 1, bottom = 50 - h + size;
    int left = 80 + h - size + 1, right = 80 + h;
    // The limits start out of range, so a sphere that paints nothing leaves max_r at -1.
    int min_r = 1000, max_r = -1, min_c = 1000, max_c = -1;
    for (int i = 0; i < kTrailBytes; ++i) {
      if (target[i] == 0) continue;
      min_r = std::min(min_r, i / 160);
      max_r = std::max(max_r, i / 160);
      min_c = std::min(min_c, i % 160);
      max_c = std::max(max_c, i % 160);
    }
    if (size == 1) {
      EXPECT_EQ(max_r, -1) << "a 1-pixel sphere samples only the transparent corner";
      continue;
    }
    EXPECT_GE(min_r, top) << size;
    EXPECT_LE(max_r, bottom - 1) << size;
    EXPECT_GE(min_c, left) << size;
    EXPECT_LE(max_c, right - 1) << size;
    if (size >= 4) {
      // The first sample row and column lie one step in, already on the disc.
      EXPECT_EQ(min_r, top) << size;
      EXPECT_EQ(min_c, left) << size;
    }
  }
}

TEST_F(EndingTest, SpheresOnThePathsExtremesStayInsideTheBuffer) {
  PrepareEnding();
  auto opaque_count = [](int x, int y, int size) {
    // 4,096 guard bytes on each side, a little over 25 rows of 160, show a write that leaves the
    // buffer at either end.
    std::vector<uint8_t> guarded(kTrailBytes + 2 * 4'096, 0xAA);
    uint8_t* target = guarded.data() + 4'096;
    std::memset(target, 0, kTrailBytes);
    DrawSphere(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint8_t>(size), 16,
               target);
    for (int i = 0; i < 4'096; ++i) {
      EXPECT_EQ(guarded[i], 0xAA);
      EXPECT_EQ(guarded[4'096 + kTrailBytes + i], 0xAA);
    }
    int n = 0;
    for (int i = 0; i < kTrailBytes; ++i) n += target[i] != 0;
    return n;
  };
  for (int size = 4; size <= 35; ++size) {
    // The count at the centre is the reference: a sphere cut off at a corner would have fewer
    // pixels. Size 35 at y = 82 is the tightest case, with its last painted row at 99 and only the
    // transparent row after it.
    int all = opaque_count(80, 50, size);
    EXPECT_GT(all, 0);
    for (int x : {20, 140}) {
      for (int y : {18, 82}) {
        EXPECT_EQ(opaque_count(x, y, size), all) << "size " << size << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(EndingTest, DoubledCopyPlacesFourWritesAndSkipsThoseAboveTheScreen) {
  std::vector<uint8_t> source(kTrailBytes);
  // The values run from 1 to 249, so a 0 on the screen means that nothing was written there.
  for (int i = 0; i < kTrailBytes; ++i) source[i] = static_cast<uint8_t>(i % 249 + 1);
  std::memset(VirtualScreen, 0, kScreenBytes);
  ShowDoubled(source.data());
  auto at = [](int row, int column) { return VirtualScreen[320 * row + column]; };
  // The copy reads one byte further on than the pixel's number, so pixel 159 of a row is the first
  // byte of the next row.
  auto src = [&](int p, int n) { return source[160 * p + n + 1]; };
  // The last source row, 98, reaches rows 196 and 197 with its lower two writes only, and these
  // fall on odd columns. No source row reaches 198 or 199.
  for (int c = 0; c < 320; ++c) {
    ASSERT_EQ(at(198, c), 0) << c;
    ASSERT_EQ(at(199, c), 0) << c;
    ASSERT_EQ(at(196, c) != 0, c % 2 == 1 && c >= 3) << c;
    ASSERT_EQ(at(197, c) != 0, c % 2 == 1) << c;
  }
  // Writes to an even row begin at column 2 or 3, and those past column 319 run on into the next
  // odd row, so columns 0 and 1 stay empty.
  for (int row = 0; row <= 196; row += 2) {
    ASSERT_EQ(at(row, 0), 0) << row;
    ASSERT_EQ(at(row, 1), 0) << row;
    if (row < 196) {
      ASSERT_NE(at(row, 2), 0) << row;
    }
  }
  // The four places of a source pixel, the first source row without its upper two, and the
  // overlap at the ends of a row, where the last column's writes land after the first's.
  EXPECT_EQ(at(20 - 2, 2 * 7 + 2), src(10, 7));
  EXPECT_EQ(at(20 - 1, 2 * 7), src(10, 7));
  EXPECT_EQ(at(20, 2 * 7 + 3), src(10, 7));
  EXPECT_EQ(at(20 + 1, 2 * 7 + 1), src(10, 7));
  EXPECT_EQ(at(0, 3), src(0, 0));
  // Pixel 0 writes offset 2 + 319 = 321 first, then pixel 159 writes 320 + 1 = 321 over it.
  EXPECT_EQ(at(1, 1), src(0, 159));
  EXPECT_EQ(at(21, 1), src(10, 159));
  EXPECT_EQ(at(19, 0), src(10, 159));
  EXPECT_EQ(at(19, 318), src(10, 159));
}

// Over a screen that holds something already: every byte as the four writes of each source
// pixel, made pixel by pixel in the source's order, leave it.
TEST_F(EndingTest, DoubledTrailIsTheFourWritesOfEachPixelInOrder) {
  std::vector<uint8_t> source(kTrailBytes);
  uint32_t seed = 11;
  for (uint8_t& b : source) b = static_cast<uint8_t>((seed = seed * 69'069u + 1u) >> 24);
  std::vector<uint8_t> want(kScreenBytes);
  // A patterned screen shows bytes that the copy should have left alone, which a blank one could
  // hide.
  for (int i = 0; i < kScreenBytes; ++i) want[i] = static_cast<uint8_t>(i * 7 + 3);
  std::memcpy(VirtualScreen, want.data(), kScreenBytes);
  for (int p = 0; p <= 98; ++p) {
    for (int n = 0; n < 160; ++n) {
      uint8_t b = source[160 * p + n + 1];
      int l = 640 * p + 2 * n + 2;
      // Only source row 0 falls above the screen: its largest l is 320, while row 1 starts at 642.
      // The lower writes need no check, as the furthest is 63,040 + 319 = 63,359.
      if (l - 322 >= 0) want[l - 322] = b;
      if (l - 640 >= 0) want[l - 640] = b;
      want[l + 319] = b;
      want[l + 1] = b;
    }
  }
  ShowDoubled(source.data());
  EXPECT_EQ(std::vector<uint8_t>(VirtualScreen, VirtualScreen + kScreenBytes), want);
}

TEST_F(EndingTest, FadeStepsByTheHighBitsAndStopsAtOne) {
  // The table fits a step of 1 plus the value div 32: 31 loses 1, 32 loses 2 and 64 loses 3. 0 and
  // 1 stay as they are.
  struct Case {
    uint8_t before, after;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {31, 30}, {32, 30}, {33, 31}, {63, 61}, {64, 61}};
  for (const Case& c : cases) {
    std::memset(WorkPalette, c.before, pc::kDacBytes);
    FadeEndingPalette();
    for (int i = 0; i < pc::kDacBytes; ++i) ASSERT_EQ(WorkPalette[i], c.after) << int{c.before};
  }
  std::memset(WorkPalette, 63, pc::kDacBytes);
  int frames = 0;
  while (WorkPalette[0] > 1) {
    FadeEndingPalette();
    ++frames;
  }
  // 63 takes 16 steps of two down to 31, then 30 steps of one down to 1.
  EXPECT_EQ(frames, 46);
  FadeEndingPalette();
  EXPECT_EQ(WorkPalette[0], 1);
}

TEST_F(EndingTest, GrowthRisesOnFrameCounts15Mod16UpTo20) {
  PrepareEnding();
  UseOwnTrails();
  TextReveal = 0;
  TickCount = 12'000;
  int grown = 0;
  // Growth reaches 20 at frame 15 + 19 x 16 = 319; the frames from there to 400 pass five more
  // such counts, which must not raise it.
  for (int frame = 1; frame <= 400; ++frame) {
    DrawEndingFrame();
    ASSERT_EQ(EndingFrame, frame);
    if (frame % 16 == 15 && grown < 20) ++grown;
    ASSERT_EQ(EndingGrowth, grown) << "frame " << frame;
  }
  EXPECT_EQ(EndingGrowth, 20);
  // Eight spheres a frame: the phases moved 8 x 121 and 8 x 100 per frame.
  EXPECT_EQ(PathPhaseX, static_cast<uint16_t>(400 * 968));
  // The phases wrap at 16 bits, so the 320,000 moved here leaves 57,856.
  EXPECT_EQ(PathPhaseY, static_cast<uint16_t>(400 * 800));
}

TEST_F(EndingTest, FarewellTypesFromTick13200AtOneCharacterEveryFourTicks) {
  PrepareEnding();
  UseOwnTrails();
  struct Case {
    int32_t tick;
    uint16_t reveal;
  } cases[] = {{12'000, 0}, {13'200, 0}, {13'203, 0}, {13'204, 1}, {13'400, 50}, {13'672, 118}};
  for (const Case& c : cases) {
    TextReveal = 0;
    TickCount = c.tick;
    DrawEndingFrame();
    EXPECT_EQ(TextReveal, c.reveal) << "tick " << c.tick;
  }
  // While only the leading blanks are revealed nothing of the text shows; once the last
  // line is typed, its white does.
  auto white_pixels = [] {
    int n = 0;
    for (int i = 0; i < kScreenBytes; ++i) n += pc::VideoMemory()[i] == 255;
    return n;
  };
  // TextReveal still holds 118 from the last case, so finding no white also shows that the frame
  // works out the reveal from the tick, here 25.
  TickCount = 13'300;
  DrawEndingFrame();
  EXPECT_EQ(white_pixels(), 0);
  TickCount = 13'672;
  DrawEndingFrame();
  EXPECT_GT(white_pixels(), 200);
}

TEST_F(EndingTest, WholePartRunsPacedToTheEndAndKeepsItsTrails) {
  for (int i = 0; i < pc::kDacBytes; ++i) WorkPalette[i] = static_cast<uint8_t>(i % 64);
  SetTimerRate(kTickRateHz);
  HookTick();
  TickCount = 11'432;
  uint64_t frames_before = pc::FramesDrawn();
  RunEnding();
  uint64_t frames = pc::FramesDrawn() - frames_before;
  EXPECT_GE(TickCount, kEndingEnd);
  EXPECT_LT(TickCount, 14'053);
  // One frame at most every second tick from 11,556 on.
  EXPECT_LE(frames, (kEndingEnd - 11'556) / 2 + 1);
  // The slack of ten frames allows for about 20 ticks lost to late frames.
  EXPECT_GE(frames, (kEndingEnd - 11'556) / 2 - 10);
  for (uint8_t* buffer : TrailBuffers) EXPECT_NE(buffer, nullptr);
  // The fade stops at 1 and leaves 0 alone, so a finished fade has no byte above 1.
  for (int i = 0; i < pc::kDacBytes; ++i) ASSERT_LE(WorkPalette[i], 1) << i;
  EXPECT_EQ(EndingGrowth, 20);
  EXPECT_GE(TextReveal, 118);
  UnhookTick();
}

}  // namespace
