// The 8253 timer, channel 0, and the BIOS timer interrupt (vector 08h) that it drives.
#pragma once
#include <cstdint>

#include "pc/clock.h"

namespace pc {

inline constexpr int64_t kTimerInputHz = 1'193'182;

// Port side (called from ports.cpp).
void PitWriteControl(uint8_t value);
void PitWriteData(int channel, uint8_t value);
uint8_t PitReadData(int channel);

// Channel 0's current divisor as loaded (65,536 for a written 0) and its period.
uint32_t PitDivisor();
Picos PitPeriodPs();

// The BIOS time-of-day count (0040:006Ch), advanced by every timer interrupt.
uint32_t BiosTimeOfDay();
// Timer interrupts delivered to vector 08h since power-on.
uint64_t TimerInterruptCount();

namespace detail {
extern Picos timer_next_ps;
void TimerEvent();
void ResetPit();
}  // namespace detail

}  // namespace pc
