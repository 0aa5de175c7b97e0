// The trace port: the show's marks stamped with the machine's clock and the show's tick count.
#include "pc/trace.h"

#include "pc/clock.h"
#include "pc/sinks.h"

namespace pc {
namespace {

const int32_t* watched_ticks = nullptr;
uint64_t frames_drawn = 0;

}  // namespace

void WatchTickCount(const int32_t* tick_count) { watched_ticks = tick_count; }
int32_t WatchedTickCount() { return watched_ticks != nullptr ? *watched_ticks : 0; }

void Trace(std::string_view event, std::string_view name) {
  if (TraceSink* tracer = detail::trace_sink())
    tracer->OnTrace(event, name, Now(), WatchedTickCount());
}

void CountFrameDrawn() { ++frames_drawn; }
uint64_t FramesDrawn() { return frames_drawn; }

}  // namespace pc
