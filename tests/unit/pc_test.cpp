// The stand-in PC where faults hide: timer periods, retrace timing, the DAC port sequence, the
// held interrupt, text wrap and scroll, line input, the heap, determinism.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/pit.h"
#include "pc/ports.h"
#include "pc/sinks.h"
#include "pc/text.h"
#include "pc/vga.h"

namespace {

// Drives the simulated PC through its ports, lets machine time pass, and checks what the clock,
// interrupts, screen, line input and heap show afterwards. The machine is global, so the fixture
// powers it on anew before each test. Interrupt handlers run inside the spend calls, or when the
// interrupt flag is set again. They are plain functions without an object to write to, so they
// count in globals that must be zeroed before a test relies on them.
int user_ticks = 0;
void CountUserTick() { ++user_ticks; }

// Sets the rate of timer channel 0. The control word announces two bytes, low then high, so the
// three writes belong together in this order: 15,909 is 0x3E25 and goes out as 0x25, then 0x3E.
void ProgramDivisor(uint16_t divisor) {
  pc::Out(0x43, 0x36);
  pc::Out(0x40, static_cast<uint8_t>(divisor & 0xFF));
  pc::Out(0x40, static_cast<uint8_t>(divisor >> 8));
}

class PcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::PowerOn({.profile = nullptr, .memory_kb = 64, .exe_path = ""});
    user_ticks = 0;
  }
};

TEST_F(PcTest, TimerDivisorGivesTickPeriod) {
  struct Case {
    uint16_t written;
    uint32_t divisor;
  } cases[] = {{15'909, 15'909}, {0, 65'536}, {1'193, 1'193}};
  for (const Case& c : cases) {
    pc::PowerOn({});
    ProgramDivisor(c.written);
    EXPECT_EQ(pc::PitDivisor(), c.divisor);
    uint64_t before = pc::TimerInterruptCount();
    pc::Spend(pc::kPicosPerSecond * 10);
    double hz = static_cast<double>(pc::TimerInterruptCount() - before) / 10.0;
    // A count over ten seconds gives the rate in steps of 0.1 Hz, so the tolerance allows one
    // interrupt more or less: divisor 65,536 makes 182.07 periods, counted as 182 and read as 18.2
    // Hz.
    EXPECT_NEAR(hz, 1'193'182.0 / c.divisor, 0.11) << "divisor " << c.divisor;
  }
}

TEST_F(PcTest, BiosHandlerAdvancesTimeOfDayAndRaisesUserTimer) {
  pc::SetIntVec(0x1C, CountUserTick);
  uint32_t tod = pc::BiosTimeOfDay();
  pc::Spend(pc::kPicosPerSecond);
  EXPECT_EQ(user_ticks, 18);  // 18.2 Hz
  EXPECT_EQ(pc::BiosTimeOfDay() - tod, 18u);
}

TEST_F(PcTest, InterruptHeldWhileFlagClearAndTheRestLost) {
  pc::SetIntVec(0x1C, CountUserTick);
  ProgramDivisor(15'909);
  pc::Cli();
  pc::Spend(pc::PitPeriodPs() * 5);  // five periods pass with the flag clear
  EXPECT_EQ(user_ticks, 0);
  // The held request is delivered inside this call, before any more time is spent. The other four
  // of the five are gone, so one more period brings the count to 2, not 6.
  pc::Sti();  // one was held
  EXPECT_EQ(user_ticks, 1);
  pc::Spend(pc::PitPeriodPs());
  EXPECT_EQ(user_ticks, 2);
}

TEST_F(PcTest, RetraceIsTwoLinesOfEachFrame) {
  // Sample the status port in small steps over several frames.
  const pc::Picos step = 1'000'000;  // 1 us
  pc::Picos first_rise = -1, last_fall = -1;
  int rises = 0;
  bool was = false;
  pc::Picos rise_at = 0;
  std::vector<pc::Picos> lengths;
  // An edge is seen up to one step late, which is why the tolerances below are 1.1 us. Two lines
  // of 800 dots at 25.175 MHz last 63.56 us.
  for (pc::Picos t = 0; t < pc::FrameStartPs(3); t += step) {
    bool in = (pc::VgaReadStatus() & 0x08) != 0;
    if (in && !was) {
      ++rises;
      rise_at = pc::Now();
      if (first_rise < 0) first_rise = pc::Now();
    }
    if (!in && was) {
      lengths.push_back(pc::Now() - rise_at);
      last_fall = pc::Now();
    }
    was = in;
    pc::Spend(step);
  }
  EXPECT_EQ(rises, 3);
  // Line 412 of frame 0: 412 x 800 dots at 25.175 MHz = 13.09 ms.
  EXPECT_NEAR(static_cast<double>(first_rise), 13.092e9, 1.1e6);
  for (pc::Picos len : lengths) EXPECT_NEAR(static_cast<double>(len), 63.6e6, 1.1e6);
  EXPECT_GT(last_fall, 0);
  // 70.086 frames per second.
  EXPECT_NEAR(static_cast<double>(pc::kPicosPerSecond) / static_cast<double>(pc::FrameStartPs(1)),
              70.086, 0.001);
}

TEST_F(PcTest, DacPortSequence) {
  pc::Out(0x3C8, 10);
  // Three writes fill one colour and the index then moves on by itself: 1, 2, 3 go to bytes 30 to
  // 32, then 4, 5, 6 to bytes 33 to 35, and 70 opens colour 12 at byte 36, cut to six bits as 6.
  for (int v : {1, 2, 3, 4, 5, 6, 70}) pc::Out(0x3C9, static_cast<uint8_t>(v));
  const uint8_t* dac = pc::Dac();
  EXPECT_EQ(dac[30], 1);
  EXPECT_EQ(dac[32], 3);
  EXPECT_EQ(dac[33], 4);
  EXPECT_EQ(dac[35], 6);
  EXPECT_EQ(dac[36], 70 & 63);
  pc::Out(0x3C8, 10);  // an index write starts again at red
  pc::Out(0x3C9, 9);
  EXPECT_EQ(dac[30], 9);
  EXPECT_EQ(dac[31], 2);
}

TEST_F(PcTest, ModeSetsLoadTheirColours) {
  pc::BiosSetVideoMode(pc::VideoMode::kMode13);
  EXPECT_EQ(pc::CurrentVideoMode(), pc::VideoMode::kMode13);
  const uint8_t* dac = pc::Dac();
  EXPECT_EQ(dac[15 * 3], 63);      // white
  EXPECT_EQ(dac[32 * 3 + 2], 63);  // first hue: blue
  EXPECT_EQ(dac[255 * 3], 0);
  pc::VideoMemory()[5] = 9;
  pc::BiosSetVideoMode(pc::VideoMode::kMode13);
  EXPECT_EQ(pc::VideoMemory()[5], 0);
  pc::BiosSetVideoMode(pc::VideoMode::kText);
  EXPECT_EQ(dac[1 * 3 + 2], 42);   // text blue
  EXPECT_EQ(dac[20 * 3 + 1], 21);  // brown
  EXPECT_EQ(dac[63 * 3], 63);
  EXPECT_EQ(pc::TextAttribute(), 0x07);
}

TEST_F(PcTest, TextWrapsAtColumn80AndScrollsAtRow25) {
  pc::WriteText(std::string(80, 'a'));
  EXPECT_EQ(pc::CursorRow(), 1);
  EXPECT_EQ(pc::CursorColumn(), 0);
  for (int i = 0; i < 30; ++i) pc::WriteLine("line " + std::to_string(i));
  EXPECT_EQ(pc::CursorRow(), 24);
  const pc::TextCell* cells = pc::TextCells();
  // The last line written sits on row 23; row 24 is the fresh empty one.
  EXPECT_EQ(std::string(1, static_cast<char>(cells[23 * 80 + 5].ch)), "2");
  EXPECT_EQ(cells[23 * 80 + 6].ch, '9');
  EXPECT_EQ(cells[24 * 80].ch, ' ');
}

class Lines : public pc::LineSource {
 public:
  std::deque<std::string> lines;
  std::optional<std::string> ReadLine() override {
    if (lines.empty()) return std::nullopt;
    std::string l = lines.front();
    lines.pop_front();
    return l;
  }
};

TEST_F(PcTest, LineInputKeeps80CharactersAndEndOfInputIsEmpty) {
  Lines lines;
  lines.lines = {std::string(200, 'x'), "short"};
  pc::SetLineSource(&lines);
  pc::Picos before = pc::Now();
  // The 120 characters past the limit are dropped: the next read gives the second line, not the
  // rest of the first.
  EXPECT_EQ(pc::ReadLine(), std::string(80, 'x'));
  EXPECT_EQ(pc::ReadLine(), "short");
  EXPECT_EQ(pc::ReadLine(), "");
  EXPECT_LT(pc::Now() - before, pc::kPicosPerSecond / 100);  // waiting costs no time
  pc::SetLineSource(nullptr);
}

TEST_F(PcTest, HeapRefusesWhatItCannotMeet) {
  void* a = pc::DosAlloc(40'000);
  ASSERT_NE(a, nullptr);
  // Two blocks need 80,000 bytes and the fixture's 64 KB is 65,536, so the second is refused until
  // the first is freed.
  EXPECT_EQ(pc::DosAlloc(40'000), nullptr);
  pc::DosFree(a);
  void* b = pc::DosAlloc(40'000);
  EXPECT_NE(b, nullptr);
  pc::DosFree(b);
}

// Folds each frame it is given into one number: 660 sampled pixels, the whole DAC and the time
// stamp. The multiplication after each XOR makes the order count, so the same frames in another
// order give another result.
class HashSink : public pc::FrameSink {
 public:
  uint64_t hash = 1469598103934665603ull;
  void OnFrame(const pc::Frame& f) override {
    for (int i = 0; i < 64000; i += 97) hash = (hash ^ f.pixels[i]) * 1099511628211ull;
    for (int i = 0; i < pc::kDacBytes; ++i) hash = (hash ^ f.dac[i]) * 1099511628211ull;
    hash = (hash ^ static_cast<uint64_t>(f.time_ps)) * 1099511628211ull;
  }
};

// Makes frames whose content depends on when each timer interrupt lands between the loop's writes.
// The caller must zero user_ticks first, because the handler picks its pixel by it and nothing
// here resets it.
uint64_t RunPattern() {
  pc::PowerOn({});
  HashSink sink;
  pc::AddFrameSink(&sink);
  pc::BiosSetVideoMode(pc::VideoMode::kMode13);
  ProgramDivisor(15'909);
  pc::SetIntVec(0x1C, [] { pc::VideoMemory()[user_ticks++ % 64000] = 7; });
  for (int i = 0; i < 100'000; ++i) {
    pc::VideoMemory()[(i * 37) % 64000] = static_cast<uint8_t>(i);
    pc::Out(0x3C8, static_cast<uint8_t>(i));
    pc::Out(0x3C9, static_cast<uint8_t>(i));
    pc::SpendCycles(31);
  }
  pc::RemoveFrameSink(&sink);
  return sink.hash;
}

TEST_F(PcTest, TwoRunsGiveIdenticalFrames) {
  user_ticks = 0;
  uint64_t first = RunPattern();
  user_ticks = 0;
  EXPECT_EQ(first, RunPattern());
}

}  // namespace

namespace {

int long_handler_runs = 0;
// Overruns on its first run only; otherwise the run made for the held request would cause another
// in turn and the count would not settle at 2.
void LongHandler() {
  ++long_handler_runs;
  if (long_handler_runs == 1) pc::Spend(pc::PitPeriodPs() * 3);  // overruns three periods
}

TEST_F(PcTest, RequestDuringAHandlerIsTakenAfterItsReturn) {
  pc::SetIntVec(0x1C, LongHandler);
  ProgramDivisor(15'909);
  long_handler_runs = 0;
  pc::Spend(pc::PitPeriodPs());
  // The first run overran: one request was held and taken at once, the others were lost.
  EXPECT_EQ(long_handler_runs, 2);
}

}  // namespace

// The time of a piece of work is its cycles on the running profile times its clock, whichever
// profile was powered on last (the per-operation times are made anew at each power-on).
TEST_F(PcTest, WorkTakesItsCyclesOnThePoweredOnProfile) {
  // The weights are distinct primes, so two costs swapped by mistake change the sum unless the
  // profile gives both the same cycles.
  const pc::Work work{.alu = 3,
                      .mem = 5,
                      .branch = 7,
                      .mul = 11,
                      .div = 13,
                      .call = 17,
                      .fpu_add = 19,
                      .fpu_mul = 23,
                      .fpu_div = 29,
                      .fpu_sqrt = 31,
                      .fpu_trig = 37,
                      .fpu_int = 41};
  int count = 0;
  const pc::MachineProfile* const* profiles = pc::AllProfiles(&count);
  // The second pass matters for the first profile, which is now powered on after the last one:
  // times left over from another profile would show here.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < count; ++i) {
      const pc::MachineProfile& p = *profiles[i];
      pc::PowerOn({.profile = &p, .memory_kb = 64, .exe_path = ""});
      const pc::CpuCycles& c = p.cycles;
      int64_t cycles = 3 * c.alu + 5 * c.mem + 7 * c.branch + 11 * c.mul + 13 * c.div +
                       17 * c.call + 19 * c.fpu_add + 23 * c.fpu_mul + 29 * c.fpu_div +
                       31 * c.fpu_sqrt + 37 * c.fpu_trig + 41 * c.fpu_int;
      EXPECT_EQ(pc::WorkPs(work), cycles * p.cycle_ps) << p.name;
      EXPECT_EQ(pc::WorkPs(work, 1'000), 1'000 * cycles * p.cycle_ps) << p.name;
      EXPECT_EQ(pc::WorkPs({}), 0) << p.name;
      pc::Picos before = pc::Now();
      pc::SpendWork({.alu = 1}, 4);
      EXPECT_EQ(pc::Now() - before, 4 * c.alu * p.cycle_ps) << p.name;
    }
  }
}
