// The Particle record of ParticlePool: 17 packed bytes per record, numbers little-endian,
// records numbered 1 to 2,048. Read and written byte by byte, so the layout is the pool's own.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

#include "gfx/fixpoint.h"
#include "system/show_data.h"

// Byte offsets of the fields inside a record.
inline constexpr int kParticleX = 0;      // Fixed: column, 1-based as PutPixel's x
inline constexpr int kParticleY = 4;      // Fixed: row
inline constexpr int kParticleVx = 8;     // Fixed: pixels per frame
inline constexpr int kParticleVy = 12;    // Fixed: pixels per frame, positive downward
inline constexpr int kParticleLife = 16;  // 0: free; otherwise the particle's age

// Record i (1 .. 2,048) of a pool.
inline uint8_t* ParticleRecord(uint8_t* pool, int i) { return pool + (i - 1) * kParticleBytes; }

// On a little-endian host a field is the number's own bytes, moved whole.
inline Fixed ReadFixed(const uint8_t* field) {
  uint32_t v;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, field, 4);
  } else {
    v = static_cast<uint32_t>(field[0]) | static_cast<uint32_t>(field[1]) << 8 |
        static_cast<uint32_t>(field[2]) << 16 | static_cast<uint32_t>(field[3]) << 24;
  }
  return static_cast<Fixed>(v);
}

inline void WriteFixed(uint8_t* field, Fixed value) {
  uint32_t v = static_cast<uint32_t>(value);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(field, &v, 4);
  } else {
    field[0] = static_cast<uint8_t>(v);
    field[1] = static_cast<uint8_t>(v >> 8);
    field[2] = static_cast<uint8_t>(v >> 16);
    field[3] = static_cast<uint8_t>(v >> 24);
  }
}

// Writes only the integer half (the high 16 bits) of a Fixed field; the fraction stays.
inline void WriteFixedInt(uint8_t* field, int16_t value) {
  uint16_t v = static_cast<uint16_t>(value);
  field[2] = static_cast<uint8_t>(v);
  field[3] = static_cast<uint8_t>(v >> 8);
}
