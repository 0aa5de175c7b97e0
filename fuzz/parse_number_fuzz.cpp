// ParseNumber on arbitrary text: no crash, no undefined behaviour, and a decimal result that
// prints back to the digits it came from.
#include <cstdint>
#include <string>
#include <string_view>

#include "system/runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  int32_t value = ParseNumber(text);
  std::string printed = std::to_string(value);
  if (value != 0 && ParseNumber(printed) != value) __builtin_trap();
  return 0;
}
