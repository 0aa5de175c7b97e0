// The installed sinks, the keyboard source and the trace port.
#include "pc/sinks.h"

#include <algorithm>
#include <vector>

#include "pc/trace.h"

namespace pc {
namespace {

std::vector<FrameSink*> frame_sinks;
TextSink* text = nullptr;
TraceSink* tracer = nullptr;
LineSource* lines = nullptr;
ExitHook on_exit = nullptr;
const int32_t* watched_ticks = nullptr;
uint64_t frames_drawn = 0;

}  // namespace

void AddFrameSink(FrameSink* sink) { frame_sinks.push_back(sink); }
void RemoveFrameSink(FrameSink* sink) {
  frame_sinks.erase(std::remove(frame_sinks.begin(), frame_sinks.end(), sink), frame_sinks.end());
}
void SetTextSink(TextSink* sink) { text = sink; }
void SetTraceSink(TraceSink* sink) { tracer = sink; }
void SetLineSource(LineSource* source) { lines = source; }
void SetExitHook(ExitHook hook) { on_exit = hook; }

void WatchTickCount(const int32_t* tick_count) { watched_ticks = tick_count; }
int32_t WatchedTickCount() { return watched_ticks != nullptr ? *watched_ticks : 0; }

void Trace(std::string_view event, std::string_view name) {
  if (tracer != nullptr) tracer->OnTrace(event, name, Now(), WatchedTickCount());
}

void CountFrameDrawn() { ++frames_drawn; }
uint64_t FramesDrawn() { return frames_drawn; }

namespace detail {
bool HaveFrameSinks() { return !frame_sinks.empty(); }
void EmitFrame(const Frame& frame) {
  for (FrameSink* sink : frame_sinks) sink->OnFrame(frame);
}
TextSink* text_sink() { return text; }
TraceSink* trace_sink() { return tracer; }
LineSource* line_source() { return lines; }
ExitHook exit_hook() { return on_exit; }
void ResetSinks() {
  frame_sinks.clear();
  text = nullptr;
  tracer = nullptr;
  lines = nullptr;
  on_exit = nullptr;
}
}  // namespace detail

}  // namespace pc
