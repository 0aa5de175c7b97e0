// Ifs: the coefficients' rounding, the cumulative map choice, the point arithmetic, the trail's
// undoing of the density image, the hand-over to ParticlePool and the whole part on the clock.
#include <gtest/gtest.h>

#include "show_machine.h"

#include <array>
#include <cstring>
#include <vector>

#include "gfx/random.h"
#include "gfx/velmhigh.h"
#include "gfx/vga.h"
#include "parts/ifs.h"
#include "parts/particle.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/sinks.h"
#include "pc/trace.h"
#include "pc/vga.h"
#include "system/c8253.h"
#include "system/show_data.h"
#include "system/tick.h"

namespace {

// Sets the generator so that the next RandomReal returns r (to within 2^-32, never above).
void SeedForReal(double r) {
  // The generator steps as next = seed * multiplier + 1 modulo 2^32, so the seed wanted is (next -
  // 1) times the multiplier's inverse. An odd number is its own inverse in the low 3 bits, and
  // each round doubles the correct bits: 3, 6, 12, 24, 48, so five rounds are ample.
  constexpr uint32_t kMultiplier = 134'775'813u;
  uint32_t inverse = kMultiplier;
  for (int i = 0; i < 5; ++i) inverse *= 2u - kMultiplier * inverse;
  // RandomReal reads the new seed with its top bit flipped. For r = 0.5 the product is 0x80000000
  // and next becomes 0. r must stay below 1, or the conversion to 32 bits overflows.
  uint32_t next = static_cast<uint32_t>(r * 4294967296.0) ^ 0x8000'0000u;
  RandomSeed = (next - 1u) * inverse;
}

// Columns count from 1: column 1 is a row's first pixel, and column 0 falls on the last pixel of
// the row above. The result wraps to 16 bits, so wild points still land inside the 64K of video
// memory.
uint16_t Offset(int16_t column, int16_t row) {
  return static_cast<uint16_t>(row * 320 + column - 1);
}

class IfsTest : public ::testing::Test {
 protected:
  // Gives each test an empty pool and trail of its own and paints the window, rows 66 to 197, in
  // background colour 128. Tick 6,200 lies before the first change of set, so a pass keeps set 3
  // once it is loaded.
  void SetUp() override {
    StartShowMachine();
    InitIfs();
    pool_.assign(kParticleCount * kParticleBytes, 0);
    ParticlePool = pool_.data();
    trail_.assign(kTrailSlots * 2, 0);
    PointTrail = trail_.data();
    std::memset(pc::VideoMemory() + 66 * 320, 128, 132 * 320);
    TickCount = 6'200;
  }
  // Both globals point into this fixture's vectors and would dangle once it is destroyed.
  void TearDown() override {
    PointTrail = nullptr;
    ParticlePool = nullptr;
  }

  // Video memory as the background plus one count per live trail slot.
  void ExpectImageMatchesTrail(int length) {
    // Rebuilds all 64K, so a stray write outside the window fails too. Points sharing a pixel add
    // up, and a slot holding (0, 0) counts as empty.
    std::vector<uint8_t> expected(65'536, 0);
    std::memset(expected.data() + 66 * 320, 128, 132 * 320);
    for (int i = 0; i < length; ++i) {
      int16_t column = trail_[2 * i], row = trail_[2 * i + 1];
      if (column != 0 || row != 0) ++expected[Offset(column, row)];
    }
    EXPECT_EQ(0, std::memcmp(expected.data(), pc::VideoMemory(), 65'536));
  }

  // Sums the excess over the background, so two points on one pixel count as two. Points outside
  // the window are not counted.
  int PointsOnScreen() {
    int sum = 0;
    for (int i = 66 * 320; i < 198 * 320; ++i) sum += pc::VideoMemory()[i] - 128;
    return sum;
  }

  std::vector<uint8_t> pool_;
  // Slot i holds its column at 2 * i and its row at 2 * i + 1.
  std::vector<int16_t> trail_;
};

// For example 0.85 * 65535 = 55'704.75 gives 55'705, and the ties at 32'767.5 go to 32'768 on
// either side of zero. Value 7 is the map's weight: 999 * 65535 = 65'469'465 closes set 3's list.
TEST_F(IfsTest, CoefficientsAreRealsTimes65535RoundedToEven) {
  struct Case {
    int set, map, value;
    Fixed expected;
  } cases[] = {
      {3, 2, 1, 55'705}, {3, 2, 6, 104'856},    {3, 2, 2, 2'621},   {3, 2, 3, -2'621},
      {3, 1, 4, 10'486}, {3, 5, 7, 65'469'465}, {3, 6, 7, 0},       {2, 1, 2, -32'768},
      {2, 1, 3, 32'768}, {2, 2, 1, 32'768},     {2, 3, 3, -32'768}, {1, 2, 6, 530'558},
  };
  for (const Case& c : cases) {
    LoadIfsSet(c.set);
    EXPECT_EQ(IfsCoefficients[c.map - 1][c.value - 1], c.expected)
        << "set " << c.set << " map " << c.map << " value " << c.value;
  }
}

// Set 3 adds up to 0.01, 0.86, 0.93 and 1, so 0.86001 gives map 3. Set 2's three weights reach
// only 0.999999, so 0.9999995 falls through to map 4, whose weight of 999 catches whatever is
// left. Only IfsSet is assigned here, so the choice must follow the set number without a
// LoadIfsSet.
TEST_F(IfsTest, ChooseMapTakesTheFirstCumulativeWeightReached) {
  struct Case {
    int16_t set;
    double r;
    int map;
  } cases[] = {
      {3, 0.005, 1},   {3, 0.00999, 1},   {3, 0.01001, 2}, {3, 0.85999, 2}, {3, 0.86001, 3},
      {3, 0.92999, 3}, {3, 0.93001, 4},   {3, 0.99999, 4}, {2, 0.33333, 1}, {2, 0.33334, 2},
      {2, 0.66667, 3}, {2, 0.9999995, 4}, {1, 0.78747, 1}, {1, 0.78748, 2}, {1, 0.99999, 2},
  };
  for (const Case& c : cases) {
    IfsSet = c.set;
    SeedForReal(c.r);
    EXPECT_EQ(ChooseMap(), c.map) << "set " << c.set << " r " << c.r;
  }
  // Draw after draw, the map the search in order finds.
  const double weights[3][5] = {{0.787473, 1.212527, 999},
                                {0.333333, 0.333333, 0.333333, 999},
                                {0.01, 0.85, 0.07, 0.07, 999}};
  for (int16_t set = 1; set <= 3; ++set) {
    IfsSet = set;
    for (int i = 0; i < 20'000; ++i) {
      // Peeks at the coming draw and puts the seed back, so ChooseMap sees the same r. Its own
      // draw then moves the generator on for the next round.
      uint32_t seed = RandomSeed;
      double r = RandomReal();
      RandomSeed = seed;
      int k = 1;
      double acc = weights[set - 1][0];
      while (r > acc) acc += weights[set - 1][k++];
      ASSERT_EQ(ChooseMap(), k) << set << " " << r;
    }
  }
}

// The draw picks set 2's map 4, whose coefficients are zero, so the old point has no influence.
// The origin is drawn at column CounterA, row 190.
TEST_F(IfsTest, ZeroMapSendsThePointToTheOrigin) {
  IfsSet = 2;
  LoadIfsSet(2);
  IfsPointX = 3 << 16;
  IfsPointY = 5 << 16;
  CounterA = 150;
  SeedForReal(0.9999995);
  IfsStep();
  EXPECT_EQ(IfsPointX, 0);
  EXPECT_EQ(IfsPointY, 0);
  EXPECT_EQ(trail_[0], 150);
  EXPECT_EQ(trail_[1], 190);
}

// The expected pixel is column CounterA + (x' >> 12) and row 190 - (3 y' >> 14). In the first case
// 58'326 >> 12 = 14 gives column 174, and 473'820 >> 14 = 28 gives row 162. In the second, -55'705
// >> 12 is -14, not -13, hence column 146.
TEST_F(IfsTest, StepMapsThePointAndStoresItsPixel) {
  struct Case {
    Fixed x, y;
    int16_t counter_a;
    Fixed nx, ny;
    int16_t column, row;
  } cases[] = {
      {65'536, 65'536, 160, 58'326, 157'940, 174, 162},
      // x' negative: the shift rounds toward minus infinity.
      {-65'536, 0, 160, -55'705, 107'477, 146, 171},
      {-65'536, 0, 100, -55'705, 107'477, 86, 171},
      // 3 y' wraps in 32 bits; column and row keep their low 16 bits.
      {0, 1 << 30, 160, 42'942'464, 912'775'576, 10'644, 29'664},
  };
  LoadIfsSet(3);
  for (const Case& c : cases) {
    IfsPointX = c.x;
    IfsPointY = c.y;
    CounterA = c.counter_a;
    TrailIndex = 7;
    SeedForReal(0.5);  // map 2 of the fern
    IfsStep();
    EXPECT_EQ(IfsPointX, c.nx);
    EXPECT_EQ(IfsPointY, c.ny);
    EXPECT_EQ(trail_[14], c.column);
    EXPECT_EQ(trail_[15], c.row);
  }
}

// A pass takes the point stored in its slot off the image before a new one replaces it. The erase
// must use the stored pixel: recomputing it from the current CounterA would miss once the origin
// has swayed.
TEST_F(IfsTest, TrailUndoesEveryPointItDrew) {
  LoadIfsSet(3);
  CounterA = 160;
  TrailLength = 64;
  for (int i = 0; i < 64; ++i) IfsPass();
  EXPECT_EQ(TrailIndex, 0);
  EXPECT_EQ(PointsOnScreen(), 64);  // the first lap erased nothing
  ExpectImageMatchesTrail(64);
  for (int i = 0; i < 100; ++i) {
    CounterA = static_cast<int16_t>(150 + i % 20);  // the sway moves, the erase follows
    IfsPass();
  }
  EXPECT_EQ(PointsOnScreen(), 64);
  ExpectImageMatchesTrail(64);
  // A longer trail: the new slots are empty the first time the index reaches them.
  TrailLength = 100;
  // The 100 passes before left the index at 100 % 64 = 36. These 64 replace the 28 old points in
  // slots 36 to 63 and fill 36 empty slots, so the total grows from 64 to 100.
  for (int i = 0; i < 64; ++i) IfsPass();
  EXPECT_EQ(TrailIndex, 0);  // from 36 through the 36 new slots, wrapped at 100
  EXPECT_EQ(PointsOnScreen(), 100);
  ExpectImageMatchesTrail(100);
  // Counts wrap modulo 256: a leaving point on a pixel at 0 leaves 255.
  trail_[0] = 10;
  trail_[1] = 10;
  // This pixel lies above the window, so the new point of the same pass cannot land on it and hide
  // the wrap.
  pc::VideoMemory()[Offset(10, 10)] = 0;
  IfsPass();
  EXPECT_EQ(pc::VideoMemory()[Offset(10, 10)], 255);
}

// The old set still holds at 6,500 and 6,900, and the new one comes a tick later. The point
// carries over, so the next step must start from the x and y saved here.
TEST_F(IfsTest, SetsSwitchAtTheirTicksKeepingThePoint) {
  LoadIfsSet(3);
  TrailLength = 1'024;
  TickCount = 6'500;
  IfsPass();
  EXPECT_EQ(IfsSet, 3);
  TickCount = 6'501;
  IfsPass();
  EXPECT_EQ(IfsSet, 2);
  EXPECT_EQ(IfsCoefficients[0][1], -32'768);
  Fixed x = IfsPointX, y = IfsPointY;
  SeedForReal(0.5);  // map 2 of set 2: halves the point and moves it
  IfsPass();
  EXPECT_EQ(IfsPointX, FixMul(x, 32'768) - 1'828);
  EXPECT_EQ(IfsPointY, FixMul(y, 32'768) + 328'650);
  TickCount = 6'901;
  IfsPass();
  EXPECT_EQ(IfsSet, 1);
  EXPECT_EQ(IfsCoefficients[1][5], 530'558);
}

// The trail grows by 16 a tick and is capped: 8'190 + 16 stops at 8'192. CounterB itself runs on,
// and only the table index wraps: 320 % 256 = 64 gives the same 175 as 64 does.
TEST_F(IfsTest, TickGrowsTheTrailAndSwaysTheOrigin) {
  struct Case {
    uint16_t trail_before, trail_after;
    int16_t counter_b_before, counter_a_after;
  } cases[] = {{1'024, 1'040, 0, 160},
               {8'176, 8'192, 63, 175},
               {8'190, 8'192, 191, 144},
               {8'192, 8'192, 319, 175}};
  for (const Case& c : cases) {
    TrailLength = c.trail_before;
    CounterB = c.counter_b_before;
    IfsTick();
    EXPECT_EQ(TrailLength, c.trail_after);
    EXPECT_EQ(CounterB, c.counter_b_before + 1);
    EXPECT_EQ(CounterA, 144 + SinTable[(c.counter_b_before + 1) % 256] / 8);
    EXPECT_EQ(CounterA, c.counter_a_after);
  }
}

// Slot i at a pixel of its own; slot 0 apart from all others.
void FillTrail(std::vector<int16_t>& trail) {
  // With 319 columns to a row no two slots share a pixel, so each one's erasure can be checked
  // alone. No slot is (0, 0), which would read as empty.
  for (int i = 0; i < kTrailSlots; ++i) {
    trail[2 * i] = static_cast<int16_t>(1 + i % 319);
    trail[2 * i + 1] = static_cast<int16_t>(67 + i / 319);
  }
  trail[0] = 5;
  trail[1] = 66;
}

TEST_F(IfsTest, HandOverFillsRecordsFromSlotOneAndErasesTheRest) {
  FillTrail(trail_);
  for (int i = 0; i < kTrailSlots; ++i)
    pc::VideoMemory()[Offset(trail_[2 * i], trail_[2 * i + 1])] = 140;
  TrailLength = kTrailSlots;
  // The test replays the hand-over's random draws from the same seed. They must come in the same
  // order, life, then vx, then vy for each record, or every later value shifts.
  uint32_t seed = RandomSeed;
  IfsHandOver();
  RandomSeed = seed;
  for (int i = 1; i <= kParticleCount; ++i) {
    const uint8_t* r = ParticleRecord(ParticlePool, i);
    SCOPED_TRACE(i);
    EXPECT_EQ(ReadFixed(r + kParticleX), trail_[2 * i] * 65'536);
    EXPECT_EQ(ReadFixed(r + kParticleY), trail_[2 * i + 1] * 65'536);
    int life = 128 + RandomInt(120);
    int vx = RandomInt(5) - 2;
    int vy = RandomInt(5) - 2;
    ASSERT_EQ(r[kParticleLife], life);
    ASSERT_EQ(ReadFixed(r + kParticleVx), vx * 65'536);
    ASSERT_EQ(ReadFixed(r + kParticleVy), vy * 65'536);
    EXPECT_TRUE(life >= 128 && life <= 247 && vx >= -2 && vx <= 2 && vy >= -2 && vy <= 2);
  }
  const uint8_t* video = pc::VideoMemory();
  EXPECT_EQ(video[Offset(5, 66)], 140);  // slot 0: neither handed over nor erased
  EXPECT_EQ(video[Offset(trail_[2 * 2047], trail_[2 * 2047 + 1])], 140);
  // Erased slots go straight back to 128; taking one count off would leave 139.
  for (int i = 2'048; i < kTrailSlots; ++i)
    ASSERT_EQ(video[Offset(trail_[2 * i], trail_[2 * i + 1])], 128) << i;
}

TEST_F(IfsTest, HandOverOfAShortTrailLeavesTheOtherRecordsFree) {
  FillTrail(trail_);
  TrailLength = 1'500;
  IfsHandOver();
  EXPECT_NE(ParticleRecord(ParticlePool, 1'500)[kParticleLife], 0);
  // Compares whole records, not just the life byte, with the zeros SetUp left there.
  std::vector<uint8_t> zero(kParticleBytes * (kParticleCount - 1'500), 0);
  EXPECT_EQ(0, std::memcmp(ParticleRecord(ParticlePool, 1'501), zero.data(), zero.size()));
}

// Records the DAC colour 128 and the tick of every displayed frame.
class FlashSink : public pc::FrameSink {
 public:
  void OnFrame(const pc::Frame& frame) override {
    // Only frames showing (0, 0, 32) are kept, so the list's size is the flash's length in frames.
    const uint8_t* c = frame.dac + 128 * 3;
    if (c[0] == 0 && c[1] == 0 && c[2] == 32) flash_ticks.push_back(frame.tick);
  }
  std::vector<int32_t> flash_ticks;
};

TEST_F(IfsTest, WholePartFlashesGrowsAndHandsOver) {
  // RunIfs allocates its own trail, and the free heap measured before and after shows that it is
  // released. Rows 65 and 198 are filled with 7 to betray writes just outside the window.
  PointTrail = nullptr;
  uint8_t* video = pc::VideoMemory();
  std::memset(video, 0, 65'536);
  std::memset(video + 65 * 320, 7, 320);
  std::memset(video + 198 * 320, 7, 320);
  std::vector<uint8_t> before(video, video + 65'536);
  size_t heap_free = pc::DosHeapFree();
  SetTimerRate(kTickRateHz);
  HookTick();
  TickCount = 6'050;
  FlashSink sink;
  pc::AddFrameSink(&sink);
  RunIfs();
  pc::RemoveFrameSink(&sink);

  EXPECT_GE(TickCount, 7'250);
  EXPECT_LE(TickCount, 7'251);
  EXPECT_EQ(TickHook, IfsTick);
  EXPECT_EQ(TrailLength, kTrailSlots);
  EXPECT_EQ(PointTrail, nullptr);
  EXPECT_EQ(pc::DosHeapFree(), heap_free);
  ASSERT_FALSE(sink.flash_ticks.empty());
  EXPECT_LE(sink.flash_ticks.size(), 2u);
  EXPECT_EQ(sink.flash_ticks.front(), 6'101);
  EXPECT_EQ(pc::Dac()[128 * 3 + 2], 0);
  const uint8_t dac129[3] = {22, 0, 0}, dac152[3] = {63, 63, 63};
  EXPECT_EQ(0, std::memcmp(pc::Dac() + 129 * 3, dac129, 3));
  EXPECT_EQ(0, std::memcmp(pc::Dac() + 152 * 3, dac152, 3));
  for (int i = 1; i <= kParticleCount; ++i) {
    const uint8_t* r = ParticleRecord(ParticlePool, i);
    ASSERT_GE(r[kParticleLife], 128) << i;
    int16_t column = FixInt(ReadFixed(r + kParticleX)), row = FixInt(ReadFixed(r + kParticleY));
    ASSERT_TRUE(column >= 36 && column <= 284 && row >= 70 && row <= 193) << i;
  }
  // Nothing outside the window changed but the background's last pixels of rows 65 and 198.
  before[65 * 320 + 319] = 128;
  before[198 * 320 + 319] = 128;
  std::memset(before.data() + 199 * 320, 128, 320);
  EXPECT_EQ(0, std::memcmp(before.data(), video, 66 * 320));
  EXPECT_EQ(0, std::memcmp(before.data() + 198 * 320, video + 198 * 320, 65'536 - 198 * 320));
  int clouds = 0;
  for (int i = 66 * 320; i < 198 * 320; ++i) clouds += video[i] != 128;
  EXPECT_GT(clouds, 500);  // the handed-over points and slot 0 keep their density colours
}

}  // namespace
