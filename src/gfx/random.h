// The one pseudo-random generator of the show (seed 0 at program start, never reseeded) and
// the two rules that turn reals into integers.
#pragma once
#include <cstdint>

extern uint32_t RandomSeed;

// One draw each, from the main flow only.
uint16_t RandomInt(uint16_t n);  // 0 .. n - 1; 0 when n is 0
double RandomReal();             // [0, 1)

// Nearest integer, ties to even; integer part toward zero.
int32_t Round(double value);
int32_t Trunc(double value);

void InitRandom();
