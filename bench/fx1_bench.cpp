// Frame routines of the opening picture, the logo interludes and the dot sphere under each
// machine profile: frames per second on the machine stood in for (machine_fps, from the
// clock) and the host's time per frame (the benchmark's own time).
#include <benchmark/benchmark.h>

#include <string>

#include "gfx/random.h"
#include "gfx/velmhigh.h"
#include "gfx/vga.h"
#include "parts/biglogo.h"
#include "parts/dots3d.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/profile.h"
#include "show_machine.h"
#include "system/tick.h"

namespace {

const pc::MachineProfile* PowerUp(benchmark::State& state) {
  int count = 0;
  const pc::MachineProfile* profile = pc::AllProfiles(&count)[state.range(0)];
  StartShowMachine({.profile = profile});
  state.SetLabel(std::string(profile->name));
  return profile;
}

void Report(benchmark::State& state, pc::Picos machine_ps, int64_t frames) {
  double seconds = static_cast<double>(machine_ps) / 1e12;
  state.counters["machine_fps"] = seconds > 0 ? static_cast<double>(frames) / seconds : 0;
  state.counters["machine_ms_per_frame"] =
      frames > 0 ? seconds * 1e3 / static_cast<double>(frames) : 0;
}

// The opening picture's work between two retraces: one upload and one fade step. Its frames
// are paced by the retrace; this is the share of a 70 Hz frame the palette work takes.
void BM_IntroFadeIteration(benchmark::State& state) {
  PowerUp(state);
  pc::Picos spent = 0;
  int64_t steps = 0;
  for (auto _ : state) {
    pc::Picos start = pc::Now();
    UploadPalette();
    FadeStep();
    spent += pc::Now() - start;
    ++steps;
  }
  Report(state, spent, steps);
}
BENCHMARK(BM_IntroFadeIteration)->DenseRange(0, 2);

// An interlude frame: the zoom at a magnification that fills most rows, then ShowScreen.
void BM_LogoZoomFrame(benchmark::State& state) {
  PowerUp(state);
  pc::Picos spent = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    pc::Picos start = pc::Now();
    DrawLogoZoom(20, 20, (64 - 20) * 160, (20 - 64) * 10);
    ShowScreen();
    spent += pc::Now() - start;
    ++frames;
  }
  benchmark::DoNotOptimize(VirtualScreen[32'000]);
  Report(state, spent, frames);
}
BENCHMARK(BM_LogoZoomFrame)->DenseRange(0, 2);

// A dot-sphere frame late in the part: about 950 points over a disc of radius 110, centred.
void BM_DotSphereFrame(benchmark::State& state) {
  PowerUp(state);
  InitDots3d();
  BuildDotTables();
  BuildSpherePoints();
  AngleA = 200;
  AngleB = 650;
  AngleC = 400;
  DotScale = 960;
  DotCount = 950;
  DotCentreX = 159;
  DotCentreY = 100;
  DiscRadius = 110;
  TextReveal = 0;
  pc::Picos spent = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    pc::Picos start = pc::Now();
    DrawDotsFrame();
    spent += pc::Now() - start;
    ++frames;
  }
  benchmark::DoNotOptimize(VirtualScreen[32'000]);
  Report(state, spent, frames);
}
BENCHMARK(BM_DotSphereFrame)->DenseRange(0, 2);

}  // namespace
