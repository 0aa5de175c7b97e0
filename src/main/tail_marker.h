// The 13 bytes that announce the data that travels with the program: a zero byte, these bytes,
// the opening picture and the music module.
#pragma once
#include <cstdint>
#include <vector>

inline constexpr int kTailMarkerBytes = 13;
inline constexpr int kTailPictureBytes = 22'468;
// Where the zero byte sits in the program's own file as DOS shows it to the show: behind the DOS
// program's fixed image, so the start-up scan reads the same twelve blocks and takes the same
// machine time whatever the host's compiler made of the program (the whole show's timing
// follows from it).
inline constexpr int kTailOffset = 768'000;  // pc::kExeProgramBytes

// The program's own copy: preceded by a byte of value 1, so that a zero byte followed by the
// marker occurs only in the tail.
extern const uint8_t TailMarkerRecord[1 + kTailMarkerBytes];
inline const uint8_t* const TailMarker = TailMarkerRecord + 1;

// The tail itself: the zero byte, the marker, the picture and the module.
std::vector<char> TailBytes(const std::vector<char>& picture, const std::vector<char>& module);

// The finished program: the ELF program `program` with `tail` as its section of its own
// (pc::kTailSection), the section's bytes last in the file (so a file cut short cuts the module, as
// it would have cut the DOS program's). The section is not loaded, and `strip` keeps it. A
// `program` that is not ELF gives the tail alone, which DOS takes as the whole file's tail.
std::vector<char> ProgramWithTail(std::vector<char> program, const std::vector<char>& tail);
