// A fresh stand-in PC set up as StartUp leaves it for the parts: modules initialised, mode 13h,
// the row table and the linear plotter. Part tests call it from their SetUp.
#pragma once
#include <cstdint>

#include "gfx/random.h"
#include "gfx/velmhigh.h"
#include "gfx/vga.h"
#include "main/c8253.h"
#include "main/tick.h"
#include "pc/machine.h"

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
  SetTimerRate(75);
  HookTick();
  TickCount = tick;
}
