// Writes the page's constants from the host's own: the control numbers the page hands the
// program, the fields of the program's VelmoraStat and the DAC's 8-bit value for each 6-bit
// one, as a script that sets `VelmoraConstants`. Run under node at build time.
#include <cstdio>

#include "host/shared/controls.h"
#include "host/shared/start_points.h"
#include "parts/ending.h"
#include "pc/vga.h"
#include "system/tick.h"
#include "web/web_display.h"

namespace {

void Entry(const char* name, int value, bool last) {
  std::printf("    %s: %d%s\n", name, value, last ? "" : ",");
}

}  // namespace

static_assert(static_cast<int>(WebStat::kCount) == 9, "every field of WebStat is named below");

int main() {
  std::printf("// Written at build time from the program's headers: do not edit.\n");
  std::printf("'use strict';\nconst VelmoraConstants = Object.freeze({\n");
  std::printf("  control: Object.freeze({\n");
  Entry("pause", static_cast<int>(Control::kPause), false);
  Entry("nextPart", static_cast<int>(Control::kNextPart), false);
  Entry("previousPart", static_cast<int>(Control::kPreviousPart), false);
  Entry("forward", static_cast<int>(Control::kForward), false);
  Entry("back", static_cast<int>(Control::kBack), false);
  Entry("quit", static_cast<int>(Control::kQuit), false);
  Entry("stepForward", static_cast<int>(Control::kStepForward), false);
  Entry("stepBack", static_cast<int>(Control::kStepBack), false);
  Entry("minuteForward", static_cast<int>(Control::kMinuteForward), false);
  Entry("minuteBack", static_cast<int>(Control::kMinuteBack), true);
  std::printf("  }),\n  stat: Object.freeze({\n");
  Entry("framesShown", static_cast<int>(WebStat::kFramesShown), false);
  Entry("framesOnTime", static_cast<int>(WebStat::kFramesOnTime), false);
  Entry("framesSkipped", static_cast<int>(WebStat::kFramesSkipped), false);
  Entry("paused", static_cast<int>(WebStat::kPaused), false);
  Entry("part", static_cast<int>(WebStat::kPart), false);
  Entry("tick", static_cast<int>(WebStat::kTick), false);
  Entry("lastDueMs", static_cast<int>(WebStat::kLastDueMs), false);
  Entry("lastSongFrame", static_cast<int>(WebStat::kLastSongFrame), false);
  Entry("heapInUse", static_cast<int>(WebStat::kHeapInUse), true);
  std::printf("  }),\n  // The 8-bit value a 6-bit DAC value shows as.\n  dac8: Object.freeze([");
  for (int v = 0; v < 64; ++v) {
    std::printf("%s%d", v == 0 ? "" : ",", pc::DacTo8Bit(static_cast<uint8_t>(v)));
  }
  std::printf("]),\n");
  std::printf("  tickRateHz: %d,\n  lastTick: %d,\n  farewellTick: %d,\n", kTickRateHz,
              kShowLastTick, kFarewellTick);
  std::printf(
      "  // The parts, the seek bar's chapters: title and first tick.\n  parts: Object.freeze([\n");
  for (int i = 0; i < kShowPartCount; ++i) {
    std::printf("    Object.freeze({ title: \"%s\", tick: %d }),\n", ShowPartAt(i).title,
                kPartStartTicks[i]);
  }
  std::printf("  ]),\n});\n");
  return 0;
}
