// The installed sinks and the keyboard source.
#include "pc/sinks.h"

#include <algorithm>
#include <vector>

namespace pc {
namespace {

// Held as bare pointers that nothing here deletes, so a sink must stay alive until it is removed,
// replaced or reset.
std::vector<FrameSink*> frame_sinks;
TextSink* text = nullptr;
TextSink* watcher = nullptr;
TraceSink* tracer = nullptr;
LineSource* lines = nullptr;
ExitHook on_exit = nullptr;

}  // namespace

void AddFrameSink(FrameSink* sink) { frame_sinks.push_back(sink); }
void RemoveFrameSink(FrameSink* sink) {
  // Drops every entry equal to `sink`, so one added twice goes in a single call; an unknown
  // pointer changes nothing.
  frame_sinks.erase(std::remove(frame_sinks.begin(), frame_sinks.end(), sink), frame_sinks.end());
}
void SetTextSink(TextSink* sink) { text = sink; }
void SetTextWatcher(TextSink* sink) { watcher = sink; }
void SetTraceSink(TraceSink* sink) { tracer = sink; }
void SetLineSource(LineSource* source) { lines = source; }
void SetExitHook(ExitHook hook) { on_exit = hook; }

namespace detail {
bool HaveFrameSinks() { return !frame_sinks.empty(); }
void EmitFrame(const Frame& frame) {
  // Sinks run in the order added. OnFrame must not add or remove frame sinks, as that would
  // invalidate this loop's iterators.
  for (FrameSink* sink : frame_sinks) sink->OnFrame(frame);
}
TextSink* text_sink() { return text; }
TextSink* text_watcher() { return watcher; }
TraceSink* trace_sink() { return tracer; }
LineSource* line_source() { return lines; }
ExitHook exit_hook() { return on_exit; }
void ResetSinks() {
  // Only forgets the pointers: no sink is called or deleted.
  frame_sinks.clear();
  text = nullptr;
  watcher = nullptr;
  tracer = nullptr;
  lines = nullptr;
  on_exit = nullptr;
}
}  // namespace detail

}  // namespace pc
