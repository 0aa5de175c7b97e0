// The stand-in PC for part benchmarks: a machine of a given profile set up as StartUp leaves
// it, and the machine-time frame rate as counters.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>

#include "pc/clock.h"
#include "pc/profile.h"
#include "show_machine.h"

inline void PowerOnShow(const pc::MachineProfile* profile) {
  StartShowMachine({.profile = profile});
}

// Frames per second and milliseconds per frame on the machine being stood in for.
inline void ReportMachineRate(benchmark::State& state, pc::Picos machine_ps, int64_t frames) {
  double seconds = static_cast<double>(machine_ps) / 1e12;
  state.counters["machine_fps"] = seconds > 0 ? static_cast<double>(frames) / seconds : 0;
  state.counters["machine_ms_per_frame"] =
      frames > 0 ? seconds * 1e3 / static_cast<double>(frames) : 0;
}
