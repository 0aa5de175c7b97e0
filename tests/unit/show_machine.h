// A fresh stand-in PC set up as StartUp leaves it for the parts: modules initialised, mode 13h,
// the row table and the linear plotter. Part tests call it from their SetUp.
#pragma once
#include <cstdint>
#include <vector>

#include "gfx/random.h"
#include "gfx/velmhigh.h"
#include "gfx/vga.h"
#include "main/c8253.h"
#include "main/tick.h"
#include "pc/machine.h"
#include "pc/sinks.h"

inline void StartShowMachine() {
  pc::PowerOn({});
  InitVga();
  InitTick();
  InitC8253();
  InitRandom();
  InitVelmhigh();
  SetMode13();
  BuildRowOffset();
  PutPixel = PutPixelLinear;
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
      dac.assign(frame.dac, frame.dac + 768);
    }
  }
  std::vector<uint8_t> pixels, dac;

 private:
  int32_t tick_;
};
