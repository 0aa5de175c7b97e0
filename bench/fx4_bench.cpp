// The credits and the closing text under every machine profile: frames per second of the
// machine being stood in for (its clock read around one frame's work) and host time a frame.
#include <benchmark/benchmark.h>

#include "bench_machine.h"

#include <string>
#include <vector>

#include "gfx/random.h"
#include "gfx/velmhigh.h"
#include "gfx/vga.h"
#include "parts/credits.h"
#include "parts/ending.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/profile.h"
#include "system/tick.h"

namespace {

// A page frame of the credits: the window step with the kernel of the moment and the band
// copy. The kernel clock walks the schedule, so the figure averages blurs and decays.
void BM_CreditsFrame(benchmark::State& state, const pc::MachineProfile* profile) {
  PowerOnShow(profile);
  InitCredits();
  std::vector<uint8_t> image(kCreditsImageBytes, 0), scratch(kCreditsImageBytes, 0);
  CreditsImage = image.data();
  CreditsScratch = scratch.data();
  pc::Picos machine_ps = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    KernelClock = static_cast<int32_t>(101 + (frames * 13) % 2'900);
    SweepAngleX = static_cast<uint8_t>(frames * 3);
    SweepAngleY = static_cast<uint8_t>(frames);
    pc::Picos start = pc::Now();
    StepCreditsImage();
    ShowCreditsBand();
    machine_ps += pc::Now() - start;
    ++frames;
  }
  ReportMachineRate(state, machine_ps, frames);
  CreditsImage = nullptr;
  CreditsScratch = nullptr;
}

// An animation frame of the closing text, without its pacing to every second tick (which
// caps what is shown at 37.5 frames per second): eight spheres, the doubled trail, the text
// fully typed and the screen copy. After 320 frames the spheres have their largest sizes.
void BM_EndingFrame(benchmark::State& state, const pc::MachineProfile* profile) {
  PowerOnShow(profile);
  InitEnding();
  PrepareEnding();
  std::vector<std::vector<uint8_t>> trails(kTrailCount, std::vector<uint8_t>(kTrailBytes, 0));
  for (int k = 0; k < kTrailCount; ++k) TrailBuffers[k] = trails[k].data();
  TickCount = 13'700;
  pc::Picos machine_ps = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    pc::Picos start = pc::Now();
    DrawEndingFrame();
    machine_ps += pc::Now() - start;
    ++frames;
  }
  ReportMachineRate(state, machine_ps, frames);
  for (uint8_t*& buffer : TrailBuffers) buffer = nullptr;
}

const int kRegistered = [] {
  int count = 0;
  const pc::MachineProfile* const* profiles = pc::AllProfiles(&count);
  for (int i = 0; i < count; ++i) {
    const pc::MachineProfile* p = profiles[i];
    std::string name(p->name);
    benchmark::RegisterBenchmark(("BM_CreditsFrame/" + name).c_str(), BM_CreditsFrame, p)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_EndingFrame/" + name).c_str(), BM_EndingFrame, p)
        ->Unit(benchmark::kMicrosecond);
  }
  return count;
}();

}  // namespace
