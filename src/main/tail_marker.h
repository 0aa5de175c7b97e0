// The 13 bytes that announce the data appended behind the program: a zero byte, these bytes,
// the opening picture and the music module.
#pragma once
#include <cstdint>
#include <vector>

inline constexpr int kTailMarkerBytes = 13;
inline constexpr int kTailPictureBytes = 22'468;
// Where the zero byte sits in the finished program: the linked code is padded to this length,
// so the start-up scan reads the same twelve blocks and takes the same machine time whatever
// the compiler made of the code (the whole show's timing follows from it). A program longer
// than this (a debug build) is padded to the next block instead and runs later.
inline constexpr int kTailOffset = 768'000;

// The program's own copy: preceded by a byte of value 1, so that a zero byte followed by the
// marker occurs only in the tail.
extern const uint8_t TailMarkerRecord[1 + kTailMarkerBytes];
inline const uint8_t* const TailMarker = TailMarkerRecord + 1;

// The finished program: `program` padded with 0x90 to kTailOffset (a longer one to the start
// of its next 64,000-byte block), then the zero byte, the marker, the picture and the module.
std::vector<char> ProgramWithTail(std::vector<char> program, const std::vector<char>& picture,
                                  const std::vector<char>& module);
