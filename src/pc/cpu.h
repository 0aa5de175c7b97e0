// The processor's interrupt flag and the interrupt vector table, with the DOS services that
// read and write vectors (INT 21h functions 35h and 25h).
#pragma once
#include <cstdint>

namespace pc {

// An interrupt handler: runs with the interrupt flag clear, returns as IRET would.
using InterruptHandler = void (*)();

void Cli();
void Sti();
bool InterruptsEnabled();

// DOS get / set interrupt vector. Each costs a DOS call.
InterruptHandler GetIntVec(uint8_t vector);
void SetIntVec(uint8_t vector, InterruptHandler handler);

// Raises a hardware interrupt now: runs the vector's handler at once when the flag is set,
// otherwise holds it (one held at most; further ones are lost) until Sti.
void RaiseIrq0();

}  // namespace pc
