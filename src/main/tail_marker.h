// The 13 bytes that announce the data appended behind the program: a zero byte, these bytes,
// the opening picture and the music module.
#pragma once
#include <cstdint>

inline constexpr int kTailMarkerBytes = 13;
inline constexpr int kTailPictureBytes = 22'468;

// The program's own copy: preceded by a byte of value 1, so that a zero byte followed by the
// marker occurs only in the tail.
extern const uint8_t TailMarkerRecord[1 + kTailMarkerBytes];
inline const uint8_t* const TailMarker = TailMarkerRecord + 1;
