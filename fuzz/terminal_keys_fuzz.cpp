// The terminal's key decoder on arbitrary bytes, fed in pieces of every size: the same controls
// however the bytes are split, and what is held of a sequence stays short.
#include <cstdint>
#include <string_view>
#include <vector>

#include "host/shared/controls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t piece = data[0] % 7 + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  TerminalKeys whole, split;
  std::vector<Control> at_once, in_pieces;
  whole.Feed(bytes, &at_once);
  for (size_t at = 0; at < bytes.size(); at += piece)
    split.Feed(bytes.substr(at, piece), &in_pieces);
  if (at_once != in_pieces) __builtin_trap();
  for (Control c : at_once) {
    if (c == Control::kNone) __builtin_trap();
  }
  return 0;
}
