// The terminal's picture as text: how many upper half blocks (one picture cell each) it draws.
#pragma once
#include <string>

inline int CountBlocks(const std::string& s) {
  int n = 0;
  for (size_t at = s.find("\xe2\x96\x80"); at != std::string::npos;
       at = s.find("\xe2\x96\x80", at + 1)) {
    ++n;
  }
  return n;
}
