// The 8253 programmable interval timer, channel 0, and the BIOS timer interrupt.
//
//   43h  control: bits 7-6 channel, 5-4 access (3 = low byte then high byte), 3-1 mode, 0 BCD
//   40h  channel 0 data: the divisor, low byte then high byte; 0 counts 65,536
//   41h, 42h  channels 1 and 2: latched and ignored (refresh and speaker are not modelled)
//
// Channel 0 raises IRQ 0 once per divisor counts of the 1,193,182 Hz input clock. The BIOS
// handler on vector 08h advances the time-of-day count and raises INT 1Ch.
#include "pc/pit.h"

#include <array>

#include "pc/cpu.h"
#include "pc/cpu_internal.h"

namespace pc {
namespace {

struct Channel {
  uint32_t divisor = 65'536;
  uint8_t access = 3;        // 1 low only, 2 high only, 3 low then high
  bool expect_high = false;  // the next data byte is the high byte
  uint8_t low = 0;
};

std::array<Channel, 3> channels;
Picos period_base_ps = 0;  // the time from which channel 0's current divisor counts
uint64_t periods_since_base = 0;
uint32_t time_of_day = 0;
uint64_t interrupts = 0;

Picos PeriodEnd(uint64_t n) {
  // Exact rational position of the nth period end, rounded down to the picosecond.
  __int128 counts = static_cast<__int128>(n) * channels[0].divisor;
  return period_base_ps + static_cast<Picos>(counts * kPicosPerSecond / kTimerInputHz);
}

void LoadDivisor(int channel, uint32_t value) {
  channels[channel].divisor = value == 0 ? 65'536 : value;
  if (channel != 0) return;
  // The counter reloads with the new divisor and counts a full period from now.
  period_base_ps = Now();
  periods_since_base = 1;
  detail::timer_next_ps = PeriodEnd(1);
  detail::Reschedule();
}

void BiosTimerInterrupt() {
  ++time_of_day;
  CallVector(0x1C);
}

void BiosUserTimerStub() {}  // the BIOS's own INT 1Ch: an IRET

}  // namespace

namespace detail {

Picos timer_next_ps = 0;

void TimerEvent() {
  ++interrupts;
  ++periods_since_base;
  timer_next_ps = PeriodEnd(periods_since_base);
  Reschedule();
  RaiseIrq0();
}

void ResetPit() {
  channels = {};
  time_of_day = 0;
  interrupts = 0;
  period_base_ps = 0;
  periods_since_base = 1;
  timer_next_ps = PeriodEnd(1);
  ResetCpu(BiosTimerInterrupt, BiosUserTimerStub);
}

}  // namespace detail

void PitWriteControl(uint8_t value) {
  int channel = value >> 6;
  if (channel == 3) return;  // read-back command (8254 only): not modelled
  uint8_t access = (value >> 4) & 3;
  if (access == 0) return;  // counter latch: the count is not modelled
  channels[channel].access = access;
  channels[channel].expect_high = access == 2;
}

void PitWriteData(int channel, uint8_t value) {
  Channel& c = channels[channel];
  switch (c.access) {
    case 1:
      LoadDivisor(channel, value);
      break;
    case 2:
      LoadDivisor(channel, static_cast<uint32_t>(value) << 8);
      break;
    default:
      if (!c.expect_high) {
        c.low = value;
        c.expect_high = true;
      } else {
        c.expect_high = false;
        LoadDivisor(channel, c.low | (static_cast<uint32_t>(value) << 8));
      }
  }
}

uint8_t PitReadData(int /*channel*/) { return 0; }

uint32_t PitDivisor() { return channels[0].divisor; }

Picos PitPeriodPs() {
  return static_cast<Picos>(static_cast<__int128>(channels[0].divisor) * kPicosPerSecond /
                            kTimerInputHz);
}

uint32_t BiosTimeOfDay() { return time_of_day; }
uint64_t TimerInterruptCount() { return interrupts; }

}  // namespace pc
