// Boing: the live step's gravity and bounces, the relaunches of free particles in bursts and
// as a fountain with their draws in order, the ageing and fade of the tick, the whole part.
#include <gtest/gtest.h>

#include "show_machine.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gfx/random.h"
#include "gfx/velmhigh.h"
#include "gfx/vga.h"
#include "parts/boing.h"
#include "parts/particle.h"
#include "pc/machine.h"
#include "pc/sinks.h"
#include "pc/trace.h"
#include "pc/vga.h"
#include "system/c8253.h"
#include "system/show_data.h"
#include "system/tick.h"

namespace {

// Drives the particle part through BoingFrame, BoingTick and finally RunBoing, on a pool the
// fixture owns and lends through ParticlePool. Put and Get turn a particle's record into a State
// and back, so a test can place a particle, run one frame and compare every field. Launches are
// checked by replay: the test saves RandomSeed, runs the frame, restores the seed and makes the
// same draws in the same order. TickCount decides whether free particles are launched and how, so
// tests set it before the frame.
struct State {
  Fixed x, y, vx, vy;
  uint8_t life;
};

// Particles are numbered from 1 to kParticleCount, not from 0.
uint8_t* Record(int i) { return ParticleRecord(ParticlePool, i); }

void Put(int i, const State& s) {
  uint8_t* r = Record(i);
  WriteFixed(r + kParticleX, s.x);
  WriteFixed(r + kParticleY, s.y);
  WriteFixed(r + kParticleVx, s.vx);
  WriteFixed(r + kParticleVy, s.vy);
  r[kParticleLife] = s.life;
}

State Get(int i) {
  const uint8_t* r = Record(i);
  return {ReadFixed(r + kParticleX), ReadFixed(r + kParticleY), ReadFixed(r + kParticleVx),
          ReadFixed(r + kParticleVy), r[kParticleLife]};
}

// Columns count from 1 and rows from 0, so column 1 of row 0 is byte 0.
uint8_t Pixel(int column, int row) { return pc::VideoMemory()[row * 320 + column - 1]; }

// Fixed has 16 fraction bits: F(1) is 65,536 and 0x8000 is half a pixel.
constexpr Fixed F(int pixels) { return pixels * 65'536; }

class BoingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartShowMachine();
    // A life of 0 means free, so every particle starts out free.
    pool_.assign(kParticleCount * kParticleBytes, 0);
    ParticlePool = pool_.data();
    ResetBurst();
    // Before tick 7,300 free particles are not launched, so a test that keeps this tick sees only
    // the particles it places.
    TickCount = 7'260;
  }
  // The pool goes with the fixture, so the global must not go on pointing at it.
  void TearDown() override { ParticlePool = nullptr; }

  std::vector<uint8_t> pool_;
};

TEST_F(BoingTest, LiveStepFallsBouncesAndFrees) {
  // Gravity adds 16,786 to vy before the move. On the floor F(2) becomes 147,858; three quarters
  // is 110,893.5, rounded down before the sign turns, so vy is -110,893. The ceiling's -179,822
  // gives -134,866.5, rounded down to -134,867, hence 134,867. The row is settled before the
  // column, so x already moves by the halved vx: F(1) takes it on by only 0x8000.
  struct Case {
    const char* what;
    State in, out;
  } cases[] = {
      {"free fall", {F(100), F(100), F(1), 0, 200}, {F(101), F(100) + 16'786, F(1), 16'786, 200}},
      // Floor: the move undone, three quarters of vy reversed, vx halved (rounded down).
      {"floor",
       {F(100), F(197) + 0x8000, F(1), F(2), 200},
       {F(100) + 0x8000, F(197) + 0x8000, 32'768, -110'893, 200}},
      {"floor, leftward",
       {F(100), F(197), F(-3), F(2), 130},
       {F(100) - 98'304, F(197), -98'304, -110'893, 130}},
      {"floor, tiny vx", {F(100), F(197), -1, F(2), 130}, {F(100) - 1, F(197), -1, -110'893, 130}},
      {"ceiling", {F(100), F(66), F(2), F(-3), 140}, {F(101), F(66), F(1), 134'867, 140}},
      // Walls: the move undone, vx reversed and halved; the fall goes on.
      {"right wall",
       {F(319) + 0x8000, F(100), F(1), 0, 150},
       {F(319) + 0x8000, F(100) + 16'786, -32'768, 16'786, 150}},
      {"left wall", {F(1), F(100), F(-1), 0, 150}, {F(1), F(100) + 16'786, 32'768, 16'786, 150}},
      // Still below the floor after the undo: freed, and plotted once more in colour 65.
      {"below the floor", {F(50), F(199), F(2), 0, 200}, {F(51), F(199), F(1), -12'589, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from 0, so that a 128 at the old place can only come from this frame's erase.
    std::memset(pc::VideoMemory(), 0, 65'536);
    Put(1, c.in);
    BoingFrame();
    State s = Get(1);
    EXPECT_EQ(s.x, c.out.x);
    EXPECT_EQ(s.y, c.out.y);
    EXPECT_EQ(s.vx, c.out.vx);
    EXPECT_EQ(s.vy, c.out.vy);
    EXPECT_EQ(s.life, c.out.life);
    int column = FixInt(s.x), row = FixInt(s.y);
    EXPECT_EQ(Pixel(column, row), 65 + c.out.life / 2);
    // The old pixel is erased before the new one is plotted, so 128 remains only if the particle
    // reached another pixel; "floor" moves half a pixel and stays in column 100.
    if (column != FixInt(c.in.x) || row != FixInt(c.in.y)) {
      EXPECT_EQ(Pixel(FixInt(c.in.x), FixInt(c.in.y)), 128);
    }
  }
}

// The relaunch draws in their order, replayed from the same seed.
State ExpectedBurst(int16_t burst_x, int16_t burst_y, Fixed old_x, Fixed old_y) {
  // A launch replaces the whole pixels and keeps the fraction the particle had when it was freed.
  State s{burst_x * 65'536 + (old_x & 0xFFFF), burst_y * 65'536 + (old_y & 0xFFFF), 0, 0, 0};
  while (s.vx == 0) s.vx = (RandomInt(65'535) - 32'768) * 3;
  while (s.vy == 0) s.vy = -3 * RandomInt(65'535);
  // RandomInt(62) gives 0 to 61, so lives run from 168 to 229.
  s.life = static_cast<uint8_t>(168 + RandomInt(62));
  return s;
}

void ExpectState(const State& s, const State& e) {
  EXPECT_EQ(s.x, e.x);
  EXPECT_EQ(s.y, e.y);
  EXPECT_EQ(s.vx, e.vx);
  EXPECT_EQ(s.vy, e.vy);
  EXPECT_EQ(s.life, e.life);
}

TEST_F(BoingTest, BurstPointMovesOnlyAfterLastBurstPlusFour) {
  Put(1, {F(7) + 0x1234, F(90) + 0x0042, 0, 0, 0});
  TickCount = 7'300;
  uint32_t seed = RandomSeed;
  BoingFrame();
  // The point is drawn before the first particle's speeds, so the replay must draw bx and by
  // first; particle 2 then follows on from the same sequence.
  RandomSeed = seed;
  int16_t bx = static_cast<int16_t>(RandomInt(260) + 30);
  int16_t by = static_cast<int16_t>(RandomInt(60) + 80);
  EXPECT_EQ(BurstX, bx);
  EXPECT_EQ(BurstY, by);
  EXPECT_EQ(LastBurst, 7'300);
  ExpectState(Get(1), ExpectedBurst(bx, by, F(7) + 0x1234, F(90) + 0x0042));
  ExpectState(Get(2), ExpectedBurst(bx, by, 0, 0));
  for (int i = 1; i <= kParticleCount; ++i) {
    State s = Get(i);
    ASSERT_EQ(FixInt(s.x), bx);
    ASSERT_EQ(FixInt(s.y), by);
    // The draw runs from 0 to 65,534, so less 32,768 and times 3 it spans -98,304 to 98,298.
    ASSERT_TRUE(s.vx != 0 && s.vx >= -98'304 && s.vx <= 98'298) << i;
    ASSERT_TRUE(s.vy < 0 && s.vy >= -196'602) << i;
    ASSERT_TRUE(s.life >= 168 && s.life <= 229) << i;
  }
  // Freed again within LastBurst + 4: the same point.
  for (int i = 1; i <= kParticleCount; ++i) Record(i)[kParticleLife] = 0;
  // 7,304 is exactly LastBurst + 4, which is not yet enough for a new point, so the replay below
  // draws none.
  TickCount = 7'304;
  seed = RandomSeed;
  BoingFrame();
  RandomSeed = seed;
  EXPECT_EQ(LastBurst, 7'300);
  ExpectState(Get(1), ExpectedBurst(bx, by, Get(1).x, Get(1).y));
  // Five ticks on: the first free particle chooses a new point.
  for (int i = 1; i <= kParticleCount; ++i) Record(i)[kParticleLife] = 0;
  TickCount = 7'305;
  seed = RandomSeed;
  BoingFrame();
  RandomSeed = seed;
  EXPECT_EQ(LastBurst, 7'305);
  bx = static_cast<int16_t>(RandomInt(260) + 30);
  by = static_cast<int16_t>(RandomInt(60) + 80);
  EXPECT_EQ(BurstX, bx);
  // ExpectedBurst uses only the fractions of the old x and y, and a launch keeps those, so the
  // state after the frame serves as well as the one before.
  ExpectState(Get(1), ExpectedBurst(bx, by, Get(1).x, Get(1).y));
}

TEST_F(BoingTest, FountainLaunchesFromTheBottomCentre) {
  Put(1, {F(7) + 0x1234, F(90), 0, 0, 0});
  TickCount = 7'851;
  uint32_t seed = RandomSeed;
  BoingFrame();
  // The fountain draws no point: the first draw is already vx.
  RandomSeed = seed;
  State e{F(160) + 0x1234, F(190), 0, 0, 0};
  while (e.vx == 0) e.vx = (RandomInt(65'535) - 32'768) * 5;
  // This cannot be 0, so it needs no redraw: it runs from -4 * 65,535 = -262,140 to -4 * 131,069 =
  // -524,276.
  e.vy = -4 * (RandomInt(65'535) + 65'535);
  e.life = static_cast<uint8_t>(128 + RandomInt(64));
  ExpectState(Get(1), e);
  for (int i = 2; i <= kParticleCount; ++i) {
    State s = Get(i);
    ASSERT_TRUE(FixInt(s.x) == 160 && FixInt(s.y) == 190) << i;
    ASSERT_TRUE(s.vx != 0 && s.vx >= -163'840 && s.vx <= 163'830) << i;
    ASSERT_TRUE(s.vy >= -524'276 && s.vy <= -262'140) << i;
    ASSERT_TRUE(s.life >= 128 && s.life <= 191) << i;
  }
  EXPECT_EQ(Pixel(160, 190), 0);  // first drawn in the next frame, after its first move
}

TEST_F(BoingTest, FreeParticlesOutsideTheLaunchTicksStayFreeButAreErased) {
  for (int32_t tick : {7'299, 9'001, 7'250 + 65'536}) {
    SCOPED_TRACE(tick);
    TickCount = tick;
    Put(1, {F(50), F(100), F(1), F(1), 0});
    Put(2, {F(60), F(100), F(1), 0, 130});
    pc::VideoMemory()[99 * 320 + 49] = 77;
    uint32_t seed = RandomSeed;
    BoingFrame();
    // An unchanged seed proves that no launch made a draw.
    EXPECT_EQ(RandomSeed, seed);
    EXPECT_EQ(Get(1).life, 0);
    EXPECT_EQ(Get(1).x, F(50));
    EXPECT_EQ(Pixel(50, 100), 128);
    EXPECT_EQ(Pixel(61, 100), 65 + 130 / 2);
  }
  // The tick's low word decides: 65,536 ticks later the fountain runs again.
  TickCount = 7'900 + 65'536;
  BoingFrame();
  EXPECT_EQ(FixInt(Get(1).x), 160);
}

TEST_F(BoingTest, TickAgesOnOddTicksAndFadesTheRampAfter8380) {
  const uint8_t lives[] = {0, 1, 128, 254, 255};
  // A free particle stays free at 0, while 255 steps past the end of the byte to 0 and so frees
  // its particle.
  const uint8_t aged[] = {0, 2, 129, 255, 0};
  for (int i = 0; i < pc::kDacBytes; ++i) WorkPalette[i] = static_cast<uint8_t>(i % 64);
  std::vector<uint8_t> palette(WorkPalette, WorkPalette + pc::kDacBytes);
  struct Case {
    int32_t tick;
    bool ages, fades;
  } cases[] = {{7'302, false, false},
               {7'301, true, false},
               {8'379, true, false},
               {8'380, false, false},
               {8'381, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tick);
    for (int i = 0; i < 5; ++i) Record(i + 1)[kParticleLife] = lives[i];
    TickCount = c.tick;
    BoingTick();
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(Record(i + 1)[kParticleLife], c.ages ? aged[i] : lives[i]);
    for (int i = 0; i < pc::kDacBytes; ++i) {
      // Bytes 383 to 575 are entries 128 to 191 and the blue of entry 127. The copy in palette is
      // not refreshed between cases, which works because only the last case fades.
      int expected = palette[i] - (c.fades && i >= 383 && i <= 575 && palette[i] > 0 ? 1 : 0);
      ASSERT_EQ(WorkPalette[i], expected) << i;
    }
  }
  EXPECT_EQ(0, std::memcmp(pc::Dac(), WorkPalette, pc::kDacBytes));  // uploaded
}

// Per displayed frame: the tick, the live records and the frames drawn so far.
class CountSink : public pc::FrameSink {
 public:
  void OnFrame(const pc::Frame& frame) override {
    int live = 0;
    for (int i = 1; i <= kParticleCount; ++i) live += Record(i)[kParticleLife] != 0;
    ticks.push_back(frame.tick);
    lives.push_back(live);
    drawn.push_back(pc::FramesDrawn());
  }
  // The three lists grow together, so one index is one displayed frame in all of them.
  std::vector<int32_t> ticks;
  std::vector<int> lives;
  std::vector<uint64_t> drawn;
};

TEST_F(BoingTest, WholePartStaysInTheWindowOneMovePerDisplayedFrame) {
  uint8_t* video = pc::VideoMemory();
  std::memset(video, 7, 65'536);
  // Rows 66 to 197 are the window, filled with the erase colour; the 7 around it would show a
  // stray plot.
  std::memset(video + 66 * 320, 128, 132 * 320);
  std::vector<uint8_t> before(video, video + 65'536);
  for (int i = 1; i <= kParticleCount; ++i) {
    // A braced list is evaluated from left to right, so the draws come in a fixed order.
    Put(i, {F(40 + RandomInt(240)), F(70 + RandomInt(124)), F(RandomInt(5) - 2),
            F(RandomInt(5) - 2), static_cast<uint8_t>(128 + RandomInt(120))});
  }
  SetTimerRate(kTickRateHz);
  HookTick();
  TickCount = 7'250;
  CountSink sink;
  pc::AddFrameSink(&sink);
  RunBoing();
  pc::RemoveFrameSink(&sink);

  EXPECT_GE(TickCount, 8'500);
  EXPECT_LE(TickCount, 8'501);
  EXPECT_EQ(TickHook, BoingTick);
  EXPECT_EQ(0, std::memcmp(before.data(), video, 66 * 320));
  // The compare runs on past the 64,000 visible bytes to the end of the 64K.
  EXPECT_EQ(0, std::memcmp(before.data() + 198 * 320, video + 198 * 320, 65'536 - 198 * 320));
  ASSERT_GT(sink.ticks.size(), 1'000u);
  for (size_t f = 1; f < sink.ticks.size(); ++f) {
    // Moves come with drawn frames, so at most one may fall between two displayed ones.
    ASSERT_LE(sink.drawn[f] - sink.drawn[f - 1], 1u) << "frame " << f;
    if (sink.ticks[f] < 7'300) {
      // Nothing is launched before 7,300, so until then the number of live particles can only
      // fall.
      ASSERT_LE(sink.lives[f], sink.lives[f - 1]) << "frame " << f;
    }
  }
  // The ramp faded to black but for the last few odd ticks.
  EXPECT_LE(*std::max_element(WorkPalette + 383, WorkPalette + 576), 3);
  // The odd ticks from 8,381 to 8,499 make 60 fades, which take this byte from 63 to 3; ending on
  // 8,501 adds one more.
  EXPECT_EQ(WorkPalette[129 * 3 + 1], 63 - 60 - (TickCount == 8'501));
}

}  // namespace
