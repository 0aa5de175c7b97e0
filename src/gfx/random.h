// The one pseudo-random generator of the show (seed 0 at program start, never reseeded) and
// the two rules that turn reals into integers.
#pragma once
#include <cmath>
#include <cstdint>

extern uint32_t RandomSeed;

// One draw each, from the main flow only.
// 0 .. n - 1; 0 when n is 0.
inline uint16_t RandomInt(uint16_t n) {
  RandomSeed = RandomSeed * 134'775'813u + 1u;
  return static_cast<uint16_t>((static_cast<uint64_t>(RandomSeed) * n) >> 32);
}
// [0, 1)
inline double RandomReal() {
  RandomSeed = RandomSeed * 134'775'813u + 1u;
  return static_cast<double>(RandomSeed ^ 0x8000'0000u) / 4294967296.0;
}

// Nearest integer, ties to even (as nearbyint in the default rounding). Below 2^52 a double's
// sum with 2^52 has no fraction left, so the sum rounds the value exactly that way, and taking
// 2^52 off again is exact; from 2^52 up every double is whole already.
inline int32_t Round(double value) {
  constexpr double kWhole = 4'503'599'627'370'496.0;  // 2^52
  if (!(value < kWhole && value > -kWhole)) return static_cast<int32_t>(value);
  const double toward = std::copysign(kWhole, value);  // no branch on the sign
  double whole = (value + toward) - toward;
  return static_cast<int32_t>(whole);
}
// Integer part toward zero: the conversion's own rule.
inline int32_t Trunc(double value) { return static_cast<int32_t>(value); }

void InitRandom();
