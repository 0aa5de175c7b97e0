// The stand-in PC's own overhead: host time per port access, per spent cost, per frame.
#include <benchmark/benchmark.h>

#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/profile.h"
#include "pc/sinks.h"
#include "pc/vga.h"

namespace {

void BM_PortAccess(benchmark::State& state) {
  pc::PowerOn({});
  // The value read goes to DoNotOptimize, so the compiler can't discard it.
  for (auto _ : state) benchmark::DoNotOptimize(pc::In(0x3DA));
}
BENCHMARK(BM_PortAccess);

void BM_SpendWork(benchmark::State& state) {
  pc::PowerOn({});
  for (auto _ : state) pc::SpendWork({.alu = 3, .mem = 2});
}
BENCHMARK(BM_SpendWork);

// Reads one pixel per frame and counts frames; it copies nothing.
class CopySink : public pc::FrameSink {
 public:
  void OnFrame(const pc::Frame& frame) override {
    // The remainder keeps the index within 0..63,999: frame 64,001 reads pixel 1.
    benchmark::DoNotOptimize(frame.pixels[frame.number % 64000]);
    ++frames;
  }
  int64_t frames = 0;
};

void BM_FrameSnapshot(benchmark::State& state) {
  pc::PowerOn({});
  CopySink sink;
  pc::AddFrameSink(&sink);
  for (auto _ : state) pc::Spend(pc::FrameStartPs(1));
  // The sink is registered by address and lives on this stack, so it is removed before returning.
  pc::RemoveFrameSink(&sink);
  state.counters["frames"] = static_cast<double>(sink.frames);
}
BENCHMARK(BM_FrameSnapshot);

}  // namespace
