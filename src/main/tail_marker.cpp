// The marker's one copy inside the program, and the finished program with its tail behind it.
#include "main/tail_marker.h"

#include <cstddef>

// Holds the marker and builds the file layout FindTail searches: padded program, zero byte,
// marker, picture, module.
const uint8_t TailMarkerRecord[1 + kTailMarkerBytes] = {1,   'V', 'e', 'L', 'm', 'O', 'r',
                                                        'A', '~', 'T', 'a', 'I', 'l', '!'};

std::vector<char> ProgramWithTail(std::vector<char> program, const std::vector<char>& picture,
                                  const std::vector<char>& module) {
  constexpr size_t kScanBlockBytes = 64'000;
  static_assert(kTailOffset % kScanBlockBytes == 0);
  size_t padded = kTailOffset;
  if (program.size() > padded) {
    // Rounds up to a whole block, so 800,000 bytes become 832,000; the zero byte and marker then
    // open a scan block and cannot straddle two.
    padded = (program.size() + kScanBlockBytes - 1) / kScanBlockBytes * kScanBlockBytes;
  }
  program.resize(padded, '\x90');
  program.push_back('\0');
  program.insert(program.end(), TailMarker, TailMarker + kTailMarkerBytes);
  program.insert(program.end(), picture.begin(), picture.end());
  program.insert(program.end(), module.begin(), module.end());
  return program;
}
