// A fresh stand-in PC set up as StartUp leaves it for the parts, for the part tests and the
// benchmarks: modules initialised in the program's order, mode 13h, the row table and the
// linear plotter.
#pragma once
#include <cstdint>
#include <vector>

#include "gfx/velmhigh.h"
#include "main/main.h"
#include "pc/machine.h"
#include "pc/sinks.h"
#include "system/c8253.h"
#include "system/tick.h"

// Part tests call it from their SetUp, benchmarks before each run.
inline void StartShowMachine(const pc::MachineConfig& config = {}) {
  pc::PowerOn(config);
  InitModules();
  SetUpPartScreen();
}

// The 75 Hz tick running from `tick` on, as after StartUp.
inline void StartShowTicks(int32_t tick) {
  SetTimerRate(kTickRateHz);
  HookTick();
  TickCount = tick;
}

// Keeps the screen and DAC of the first displayed frame at or after a tick.
class FrameAt : public pc::FrameSink {
 public:
  explicit FrameAt(int32_t tick) : tick_(tick) {}
  void OnFrame(const pc::Frame& frame) override {
    if (frame.tick >= tick_ && pixels.empty()) {
      pixels.assign(frame.pixels, frame.pixels + kScreenBytes);
      dac.assign(frame.dac, frame.dac + pc::kDacBytes);
    }
  }
  std::vector<uint8_t> pixels, dac;

 private:
  int32_t tick_;
};
