// The marker's one copy inside the program, and the finished program with its tail section.
#include "main/tail_marker.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "pc/exe_image.h"

// Lays out the tail in one vector with TailBytes; ProgramWithTail then gives it to an ELF program
// as a section, or puts it behind filler bytes.
const uint8_t TailMarkerRecord[1 + kTailMarkerBytes] = {1,   'V', 'e', 'L', 'm', 'O', 'r',
                                                        'A', '~', 'T', 'a', 'I', 'l', '!'};

static_assert(kTailOffset == pc::kExeProgramBytes);

std::vector<char> TailBytes(const std::vector<char>& picture, const std::vector<char>& module) {
  // The new vector is all zeros, so byte 0 needs no store; the marker takes bytes 1 to 13 and the
  // picture starts at 14.
  std::vector<char> tail(1 + kTailMarkerBytes + picture.size() + module.size());
  std::memcpy(tail.data() + 1, TailMarker, kTailMarkerBytes);
  std::copy(picture.begin(), picture.end(), tail.begin() + 1 + kTailMarkerBytes);
  std::copy(module.begin(), module.end(),
            tail.begin() + 1 + kTailMarkerBytes + static_cast<std::ptrdiff_t>(picture.size()));
  return tail;
}

std::vector<char> ProgramWithTail(std::vector<char> program, const std::vector<char>& tail) {
  if (!pc::IsElfProgram(program)) {
    // Replaces the old contents, whatever their length, so the tail's zero byte lands exactly at
    // kTailOffset.
    program.assign(static_cast<size_t>(kTailOffset), '\x90');
    program.insert(program.end(), tail.begin(), tail.end());
    return program;
  }
  return pc::WithTailSection(program, tail);
}
