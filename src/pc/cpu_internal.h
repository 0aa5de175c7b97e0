// Machine-internal parts of the processor model, used by the BIOS and power-on code.
#pragma once
#include <cstdint>

#include "pc/cpu.h"

namespace pc {

// A software INT from inside a handler (the BIOS timer handler raising 1Ch).
void CallVector(uint8_t vector);

namespace detail {
void ResetCpu(InterruptHandler int08, InterruptHandler int1c);
}

}  // namespace pc
