// Polling loops that skip their idle passes: the same loops run pass by pass and with
// SkipIdlePasses must leave the machine at the same moments, see every interrupt and frame at
// the same moment, and take their exits at the same moment, to the picosecond. The same for a
// loop that charges its costs to a loop clock.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/pit.h"
#include "pc/ports.h"
#include "pc/sinks.h"
#include "pc/vga.h"

namespace {

constexpr uint16_t kStatusPort = 0x3DA;

// What the run saw, in order: "t" a tick handler's entry, "f" a frame start, "w" a wait's exit.
struct Moment {
  char what;
  pc::Picos at_ps;
  bool operator==(const Moment&) const = default;
};
void PrintTo(const Moment& m, std::ostream* out) { *out << m.what << '@' << m.at_ps; }
std::vector<Moment> seen;
int ticks = 0;
int64_t loop_turns = 0;

// A tick procedure that takes time, and now and then longer than a timer period, so that the
// next request is held and taken right after its return.
void SlowTick() {
  seen.push_back({'t', pc::Now()});
  ++ticks;
  pc::Spend(ticks % 7 == 0 ? pc::PitPeriodPs() * 3 / 2 : 2'345'678);
}

class FrameLog : public pc::FrameSink {
 public:
  void OnFrame(const pc::Frame&) override { seen.push_back({'f', pc::Now()}); }
};

void WaitTicks(int until, pc::Picos pass_ps, bool skip) {
  while (ticks < until) {
    ++loop_turns;
    if (skip) pc::SkipIdlePasses(pass_ps);
    pc::Spend(pass_ps);
  }
  seen.push_back({'w', pc::Now()});
}

// IN from the status port, then `work_ps` of the loop's own, until (status & mask) != 0 is
// `until_set`: the shape of a retrace or blanking wait.
void WaitStatus(uint8_t mask, bool until_set, pc::Picos work_ps, bool skip) {
  const pc::Picos pass_ps = work_ps + pc::Profile().port_ps;
  while (((pc::In(kStatusPort) & mask) != 0) != until_set) {
    ++loop_turns;
    if (skip) pc::SkipIdlePasses(pass_ps, pc::VgaStatusChangePs());
    pc::Spend(work_ps);
  }
  seen.push_back({'w', pc::Now()});
}

// Tick waits and status waits in turn, a stretch with interrupts off, a pass that ends exactly
// on the first timer interrupt.
std::vector<Moment> RunLoops(pc::Picos pass_ps, bool skip) {
  static FrameLog frames;
  pc::PowerOn({});
  pc::AddFrameSink(&frames);
  seen.clear();
  ticks = 0;
  loop_turns = 0;
  pc::SetIntVec(0x1C, SlowTick);
  pc::Out(0x43, 0x36);
  pc::Out(0x40, 0xA9);  // 1,193: about 1,000 ticks a second
  pc::Out(0x40, 0x04);
  // The counter reloaded with the last OUT: the first period ends exactly one period from now.
  WaitTicks(1, pc::PitPeriodPs(), skip);
  for (int round = 1; round <= 24; ++round) {
    WaitTicks(ticks + round % 5 + 1, pass_ps, skip);
    WaitStatus(0x08, true, pass_ps, skip);
    WaitStatus(0x08, false, pass_ps, skip);
    if (round % 4 == 0) {
      pc::Cli();  // the timer goes on requesting; one request is held
      WaitStatus(0x01, true, pass_ps / 3 + 1, skip);
      WaitStatus(0x01, false, pass_ps / 3 + 1, skip);
      pc::Sti();
    }
  }
  pc::RemoveFrameSink(&frames);
  return seen;
}

TEST(IdlePasses, SkippingChangesNoMomentOfTheRun) {
  const pc::Picos pit_period_ps = [] {
    pc::PowerOn({});
    pc::Out(0x43, 0x36);
    pc::Out(0x40, 0xA9);
    pc::Out(0x40, 0x04);
    return pc::PitPeriodPs();
  }();
  // Passes of a fast poll, of odd lengths, one that divides the timer period, one longer than
  // the retrace, and one a whole period long.
  const pc::Picos passes[] = {30'000,     90'017,       1'000'003, pit_period_ps / 4,
                              70'000'000, pit_period_ps};
  for (pc::Picos pass_ps : passes) {
    std::vector<Moment> by_pass = RunLoops(pass_ps, false);
    int64_t turns_by_pass = loop_turns;
    std::vector<Moment> skipping = RunLoops(pass_ps, true);
    ASSERT_EQ(skipping, by_pass) << "pass " << pass_ps << " ps";
    // A few turns for each event, not one for each pass.
    if (pass_ps < 1'000'000) {
      EXPECT_LT(loop_turns * 50, turns_by_pass) << "pass " << pass_ps << " ps";
    }
  }
}

// Charges of many sizes, some shorter than anything, some longer than a timer period, some to
// the picosecond of the next event or one short of it, with
// the machine clock itself used now and then between them (Sync, Resume), through a loop
// clock or each straight to Spend.
std::vector<Moment> RunCharges(bool loop_clock) {
  static FrameLog frames;
  pc::PowerOn({});
  pc::AddFrameSink(&frames);
  seen.clear();
  ticks = 0;
  pc::SetIntVec(0x1C, SlowTick);
  pc::Out(0x43, 0x36);
  pc::Out(0x40, 0xA9);
  pc::Out(0x40, 0x04);
  pc::LoopClock clock;
  uint64_t bits = 7;
  for (int i = 0; i < 200'000; ++i) {
    bits = bits * 6'364'136'223'846'793'005u + 1'442'695'040'888'963'407u;
    pc::Picos ps = static_cast<pc::Picos>(bits >> 44);  // up to 1 ms
    if (i % 997 == 0) ps = pc::PitPeriodPs() * 2 + 1;
    if (i % 5 == 0) ps = 0;
    // Exactly to the next event, and one short of it.
    if (i % 13 == 0 || i % 17 == 0) {
      ps = pc::detail::next_event_ps - (loop_clock ? clock.Now() : pc::Now()) - (i % 17 == 0);
    }
    if (loop_clock) {
      clock.Spend(ps);
    } else {
      pc::Spend(ps);
    }
    if (i % 1'009 == 0) {
      if (loop_clock) clock.Sync();
      seen.push_back({'w', pc::Now()});
      pc::Spend(123'457);
      if (loop_clock) clock.Resume();
    }
  }
  if (loop_clock) clock.Sync();
  seen.push_back({'w', pc::Now()});
  pc::RemoveFrameSink(&frames);
  return seen;
}

TEST(LoopClock, ChargesMeetEveryEventAtTheMomentSpendMeetsIt) {
  std::vector<Moment> by_spend = RunCharges(false);
  std::vector<Moment> by_loop_clock = RunCharges(true);
  ASSERT_GT(ticks, 100);
  EXPECT_EQ(by_loop_clock, by_spend);
}

}  // namespace
