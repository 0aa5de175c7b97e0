// Biglogo: the five logo-zoom interludes between the parts.
#pragma once
#include <cstdint>

// Called by the part sequence with the interlude number 1..5 (only the low byte counts).
void RunBiglogo(int16_t n);
