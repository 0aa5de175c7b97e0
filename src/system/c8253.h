// C8253: programming the PC's interval timer, channel 0 sets the tick rate.
#pragma once
#include <cstdint>

inline constexpr uint16_t TimerDataPorts[3] = {0x40, 0x41, 0x42};
inline constexpr uint16_t kTimerControlPort = 0x43;
// The timer's input clock as the program counts it.
inline constexpr int32_t kTimerClockHz = 1'193'180;

// Control byte channel x 64 + 36h (low then high byte, mode 3, binary), then the divisor.
void ProgramTimerChannel(uint8_t channel, uint16_t divisor);
// divisor := 1,193,180 div rate; rate must lie in 19 .. 1,193,180.
void SetTimerRate(int32_t rate_hz);
// Divisor 0: the standard 18.2 Hz.
void RestoreTimerRate();
bool TimerRateChanged();
void InitC8253();
