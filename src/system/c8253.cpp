// C8253: the timer's ports.
#include "system/c8253.h"

#include "pc/ports.h"

namespace {
bool rate_changed = false;
}

void InitC8253() { rate_changed = false; }

void ProgramTimerChannel(uint8_t channel, uint16_t divisor) {
  // For channels 0, 1 and 2 this gives 36h, 76h and B6h.
  pc::Out(kTimerControlPort, static_cast<uint8_t>(channel * 64 + 0x36));
  pc::Out(TimerDataPorts[channel], static_cast<uint8_t>(divisor & 0xFF));
  pc::Out(TimerDataPorts[channel], static_cast<uint8_t>(divisor >> 8));
}

void SetTimerRate(int32_t rate_hz) {
  // The quotient is truncated, so 75 Hz gives 15,909; below 19 Hz it would no longer fit the
  // 16-bit divisor.
  ProgramTimerChannel(0, static_cast<uint16_t>(kTimerClockHz / rate_hz));
  rate_changed = true;
}

void RestoreTimerRate() {
  ProgramTimerChannel(0, 0);
  rate_changed = false;
}

bool TimerRateChanged() { return rate_changed; }
