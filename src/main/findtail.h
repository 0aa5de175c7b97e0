// FindTail: locating the data appended to the program's own executable.
#pragma once
#include <cstdint>

// The file offset just behind the first zero byte + TailMarker in the executable, or 0.
// Reads the file in blocks of 64,000 bytes into VirtualScreen; a match that straddles two
// blocks is not found.
int32_t FindTail();
