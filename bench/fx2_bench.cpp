// The Gouraud cube and the plasma under every machine profile: frames per second of the
// machine being stood in for (its clock read around one frame's work) and host time a frame.
#include <benchmark/benchmark.h>

#include "bench_machine.h"

#include <string>

#include "gfx/random.h"
#include "gfx/velmhigh.h"
#include "gfx/vga.h"
#include "parts/gouraud.h"
#include "parts/plasma.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/profile.h"
#include "system/tick.h"

namespace {

// A cube frame of the part's loop before the caption starts: turn, project, clear, the three
// faces, the window copy. The angles step as about two ticks would between frames, so the
// figure averages over orientations.
void BM_GouraudFrame(benchmark::State& state, const pc::MachineProfile* profile) {
  PowerOnShow(profile);
  InitGouraud();
  BuildModelVertices();
  pc::Picos machine_ps = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    AngleA = static_cast<uint16_t>(AngleA + 128);
    AngleB = static_cast<uint16_t>(AngleB + 64);
    AngleC = static_cast<uint16_t>(AngleC + 256);
    pc::Picos start = pc::Now();
    GouraudFrame();
    machine_ps += pc::Now() - start;
    ++frames;
  }
  ReportMachineRate(state, machine_ps, frames);
}

// A plasma frame: the phases taken, 1,260 cells valued and drawn, the screen copy, the clear.
void BM_PlasmaFrame(benchmark::State& state, const pc::MachineProfile* profile) {
  PowerOnShow(profile);
  InitPlasma();
  pc::Picos machine_ps = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    PlasmaPhaseA = static_cast<uint16_t>(PlasmaPhaseA + 2);
    PlasmaPhaseB = static_cast<uint16_t>(PlasmaPhaseB + 3);
    PlasmaPhaseC = static_cast<uint16_t>(PlasmaPhaseC + 16);
    pc::Picos start = pc::Now();
    PlasmaFrame();
    machine_ps += pc::Now() - start;
    ++frames;
  }
  ReportMachineRate(state, machine_ps, frames);
}

const int kRegistered = [] {
  int count = 0;
  const pc::MachineProfile* const* profiles = pc::AllProfiles(&count);
  for (int i = 0; i < count; ++i) {
    const pc::MachineProfile* p = profiles[i];
    std::string name(p->name);
    benchmark::RegisterBenchmark(("BM_GouraudFrame/" + name).c_str(), BM_GouraudFrame, p)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_PlasmaFrame/" + name).c_str(), BM_PlasmaFrame, p)
        ->Unit(benchmark::kMicrosecond);
  }
  return count;
}();

}  // namespace
