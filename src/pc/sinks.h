// Where the stand-in PC's outputs go and where its keyboard lines come from. The host installs
// these; with none installed everything is dropped and the keyboard is at end of input.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pc/clock.h"
#include "pc/text.h"
#include "pc/vga.h"

namespace pc {

// What the VGA shows at the start (scan line 0) of a displayed frame. The pointers are valid
// for the duration of the OnFrame call only.
struct Frame {
  uint64_t number;  // frames since power-on, from 0
  Picos time_ps;    // the clock at the frame's start
  int32_t tick;     // the show's tick count at that moment
  VideoMode mode;
  const uint8_t* pixels;  // mode 13h: 320 x 200 bytes, palette indices
  const uint8_t* dac;     // 256 x (r, g, b), 6 bits each
  const TextCell* cells;  // text mode: 80 x 25 cells
  int cursor_row, cursor_column;
};

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void OnFrame(const Frame& frame) = 0;
};

// Text-screen changes as they are made, for renderers that draw them as they come.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual void OnClear() {}
  virtual void OnChar(int row, int column, TextCell cell) { (void)row, (void)column, (void)cell; }
  // The cursor moved to the start of the next row (line end or wrap at column 80).
  virtual void OnNewLine() {}
  // The program waits for a keyboard line; then the line that was read.
  virtual void OnReadBegin() {}
  virtual void OnReadEnd(const std::string& line) { (void)line; }
};

class TraceSink {
 public:
  virtual ~TraceSink() = default;
  virtual void OnTrace(std::string_view event, std::string_view name, Picos time_ps,
                       int32_t tick) = 0;
};

class LineSource {
 public:
  virtual ~LineSource() = default;
  // The next typed line without its line end, or nothing at the end of input.
  virtual std::optional<std::string> ReadLine() = 0;
};

void AddFrameSink(FrameSink* sink);
void RemoveFrameSink(FrameSink* sink);
void SetTextSink(TextSink* sink);
// A second text sink that sees the same changes beside the renderer's (the recording, which
// holds each screen of the start-up dialogue long enough to read); null for none.
void SetTextWatcher(TextSink* watcher);
void SetTraceSink(TraceSink* sink);
void SetLineSource(LineSource* source);

// Called by DosExit before the process ends, so the host can finish and close its outputs.
using ExitHook = void (*)(int code);
void SetExitHook(ExitHook hook);

namespace detail {
bool HaveFrameSinks();
void EmitFrame(const Frame& frame);
TextSink* text_sink();
TextSink* text_watcher();
TraceSink* trace_sink();
LineSource* line_source();
ExitHook exit_hook();
void ResetSinks();
}  // namespace detail

}  // namespace pc
