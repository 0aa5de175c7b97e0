// FindTail on arbitrary files: never reads or writes outside its buffer, always ends.
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <string>

#include "gfx/velmhigh.h"
#include "main/findtail.h"
#include "pc/machine.h"
#include "scratch_file.h"

// Presents the input as the running program's file and traps if FindTail answers an offset below
// zero or past the end; one equal to the size passes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string& path = FuzzScratchFile("findtail");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  // Closing flushes the bytes to disk before FindTail looks for them.
  std::fclose(f);
  pc::PowerOn({.profile = nullptr, .memory_kb = 600, .exe_path = path});
  InitVelmhigh();
  int32_t found = FindTail();
  if (found < 0 || static_cast<size_t>(found) > size) __builtin_trap();
  return 0;
}
