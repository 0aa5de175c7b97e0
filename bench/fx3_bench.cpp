// The IFS loop's points per second and the particles' frames per second under every machine
// profile, in machine time; and whether every particle frame outlasts the retrace, so that the
// particles move once per displayed frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gfx/random.h"
#include "gfx/velmhigh.h"
#include "gfx/vga.h"
#include "parts/boing.h"
#include "parts/ifs.h"
#include "parts/particle.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/profile.h"
#include "pc/sinks.h"
#include "pc/trace.h"
#include "pc/vga.h"
#include "show_machine.h"
#include "system/c8253.h"
#include "system/show_data.h"
#include "system/tick.h"

namespace {

constexpr double kRetraceUs = 1e6 * pc::kRetraceLines * pc::kDotsPerLine / pc::kDotClockHz;

const pc::MachineProfile* ProfileAt(int64_t index) {
  int count = 0;
  const pc::MachineProfile* const* profiles = pc::AllProfiles(&count);
  return profiles[index];
}

int ProfileCount() {
  int count = 0;
  pc::AllProfiles(&count);
  return count;
}

void StartMachine(const pc::MachineProfile* profile) {
  StartShowMachine({.profile = profile});
  std::memset(pc::VideoMemory() + 66 * 320, 128, 132 * 320);
}

double Seconds(pc::Picos ps) { return static_cast<double>(ps) / pc::kPicosPerSecond; }

// The fern's loop with a full trail: one point per pass.
void BM_IfsPoints(benchmark::State& state) {
  const pc::MachineProfile* profile = ProfileAt(state.range(0));
  StartMachine(profile);
  InitIfs();
  std::vector<int16_t> trail(kTrailSlots * 2, 0);
  PointTrail = trail.data();
  LoadIfsSet(3);
  CounterA = 160;
  TrailLength = kTrailSlots;
  TickCount = 6'200;
  pc::Picos start = pc::Now();
  for (auto _ : state) IfsPass();
  double machine_s = Seconds(pc::Now() - start);
  PointTrail = nullptr;
  state.SetLabel(std::string(profile->name));
  state.counters["points_per_s"] = static_cast<double>(state.iterations()) / machine_s;
}
BENCHMARK(BM_IfsPoints)->DenseRange(0, ProfileCount() - 1);

// Counts the frames drawn between two displayed frames.
class DrawnSink : public pc::FrameSink {
 public:
  void OnFrame(const pc::Frame&) override {
    uint64_t drawn = pc::FramesDrawn();
    if (displayed > 0) most = std::max(most, drawn - last);
    last = drawn;
    ++displayed;
  }
  uint64_t last = 0, most = 0, displayed = 0;
};

// Particles as Ifs hands them over: inside the window, at rest or slow, life 128..247.
void FillPool(std::vector<uint8_t>& pool) {
  pool.assign(kParticleCount * kParticleBytes, 0);
  ParticlePool = pool.data();
  for (int i = 1; i <= kParticleCount; ++i) {
    uint8_t* r = ParticleRecord(ParticlePool, i);
    WriteFixedInt(r + kParticleX, static_cast<int16_t>(60 + RandomInt(200)));
    WriteFixedInt(r + kParticleY, static_cast<int16_t>(70 + RandomInt(124)));
    r[kParticleLife] = static_cast<uint8_t>(128 + RandomInt(120));
    WriteFixedInt(r + kParticleVx, static_cast<int16_t>(RandomInt(5) - 2));
    WriteFixedInt(r + kParticleVy, static_cast<int16_t>(RandomInt(5) - 2));
  }
}

// Machine time of one BoingFrame with every record live, or every record free and idle.
double FrameUs(bool live) {
  std::vector<uint8_t> pool;
  FillPool(pool);
  if (!live) {
    for (int i = 1; i <= kParticleCount; ++i) ParticleRecord(ParticlePool, i)[kParticleLife] = 0;
  }
  TickCount = 7'260;
  pc::Picos start = pc::Now();
  BoingFrame();
  double us = Seconds(pc::Now() - start) * 1e6;
  ParticlePool = nullptr;
  return us;
}

// The whole particle part from tick 7,250 to 8,500 on the ticking clock.
void BM_BoingFrames(benchmark::State& state) {
  const pc::MachineProfile* profile = ProfileAt(state.range(0));
  double fps = 0, per_displayed = 0, most = 0;
  for (auto _ : state) {
    StartMachine(profile);
    std::vector<uint8_t> pool;
    FillPool(pool);
    SetTimerRate(kTickRateHz);
    HookTick();
    TickCount = 7'250;
    DrawnSink sink;
    pc::AddFrameSink(&sink);
    uint64_t drawn_before = pc::FramesDrawn();
    pc::Picos start = pc::Now();
    RunBoing();
    double machine_s = Seconds(pc::Now() - start);
    pc::RemoveFrameSink(&sink);
    uint64_t drawn = pc::FramesDrawn() - drawn_before;
    fps = static_cast<double>(drawn) / machine_s;
    per_displayed = static_cast<double>(drawn) / static_cast<double>(sink.displayed);
    most = static_cast<double>(sink.most);
    ParticlePool = nullptr;
  }
  StartMachine(profile);
  double live_us = FrameUs(true);
  double idle_us = FrameUs(false);
  state.SetLabel(std::string(profile->name));
  state.counters["fps"] = fps;
  state.counters["frames_per_displayed"] = per_displayed;
  state.counters["most_per_displayed"] = most;
  state.counters["frame_live_us"] = live_us;
  state.counters["frame_idle_us"] = idle_us;
  state.counters["retrace_us"] = kRetraceUs;
  // Frames that can start within one retrace: 1 when even the cheapest frame outlasts it.
  state.counters["frames_per_retrace"] =
      std::max(1.0, std::ceil(kRetraceUs / std::min(live_us, idle_us)));
}
BENCHMARK(BM_BoingFrames)
    ->DenseRange(0, ProfileCount() - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
