// Fixpoint: 16.16 fixed-point numbers. The integer part is the high 16 bits (the floor, also
// for negative values); sums and differences wrap in 32 bits.
#pragma once
#include <cstdint>

using Fixed = int32_t;

// The product floor(a x b / 65,536) from the full 64-bit product, keeping the low 32 bits.
inline Fixed FixMul(Fixed a, Fixed b) {
  int64_t product = static_cast<int64_t>(a) * b;
  return static_cast<Fixed>(static_cast<uint32_t>(static_cast<uint64_t>(product >> 16)));
}

// Wrapping sum and difference, as the 32-bit registers did.
inline Fixed FixAdd(Fixed a, Fixed b) {
  return static_cast<Fixed>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline Fixed FixSub(Fixed a, Fixed b) {
  return static_cast<Fixed>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// The integer part (high 16 bits) and a value with the given integer part and no fraction.
inline int16_t FixInt(Fixed a) { return static_cast<int16_t>(static_cast<uint32_t>(a) >> 16); }
inline Fixed IntToFix(int32_t i) { return static_cast<Fixed>(static_cast<uint32_t>(i) << 16); }
