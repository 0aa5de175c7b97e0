// Powering the stand-in PC on: every device to its start-up state, the clock to 0.
#pragma once
#include <cstddef>
#include <string>

#include "pc/profile.h"

namespace pc {

struct MachineConfig {
  const MachineProfile* profile = nullptr;  // nullptr: the default profile
  size_t memory_kb = 600;                   // conventional memory free for the heap
  std::string exe_path{};                   // the program's own file, as DOS will report it
};

// Resets every device and the clock; sinks stay installed. Tests call it to start clean.
void PowerOn(const MachineConfig& config);

}  // namespace pc
