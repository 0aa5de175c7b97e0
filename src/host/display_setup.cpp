// The host's live outputs: one frame sink that paces and then shows each frame in the window
// or the terminal, a text sink in front of the text renderer that gives the terminal back
// before text is printed and takes new bearings after each keyboard line, and the recorder.
#include "host/display_setup.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "host/recorder.h"
#include "host/terminal_player.h"
#include "host/window.h"
#include "pc/soundcard.h"

namespace {

class LiveDisplay : public pc::FrameSink {
 public:
  void OnFrame(const pc::Frame& frame) override {
    bool show = pacer.WaitForFrame(frame.time_ps);
    if (window) {
      window->OnFrame(frame, show);
    } else if (terminal) {
      if (frame.mode != pc::VideoMode::kMode13) {
        terminal->Stop();
      } else if (show) {
        terminal->Show(frame);
      }
    }
  }
  Pacer pacer;
  std::unique_ptr<Window> window;
  std::unique_ptr<TerminalPlayer> terminal;
};

class LiveText : public pc::TextSink {
 public:
  LiveText(pc::TextSink* inner, LiveDisplay* display) : inner_(inner), display_(display) {}
  void OnClear() override {
    Yield();
    inner_->OnClear();
  }
  void OnChar(int row, int column, pc::TextCell cell) override {
    Yield();
    inner_->OnChar(row, column, cell);
  }
  void OnNewLine() override {
    Yield();
    inner_->OnNewLine();
  }
  void OnReadBegin() override {
    Yield();
    inner_->OnReadBegin();
  }
  void OnReadEnd(const std::string& line) override {
    inner_->OnReadEnd(line);
    display_->pacer.Rebase();  // the machine clock stood still while the line was typed
  }

 private:
  // Text goes to the terminal: the block picture gives it back first.
  void Yield() {
    if (display_->terminal) display_->terminal->Stop();
  }
  pc::TextSink* inner_;
  LiveDisplay* display_;
};

std::unique_ptr<LiveDisplay> live;
std::unique_ptr<LiveText> live_text;
std::unique_ptr<Recorder> recorder;

bool StartRecording(const Options& options, pc::TraceSink* trace, std::string* error) {
  recorder = std::make_unique<Recorder>();
  if (!recorder->Open(options.record_path, trace, error)) {
    recorder.reset();
    return false;
  }
  pc::AddFrameSink(recorder.get());
  pc::AddSoundSink(recorder.get());
  pc::SetTraceSink(recorder.get());
  return true;
}

}  // namespace

bool StartHostOutputs(const Options& options, bool colour_terminal, pc::TextSink* text,
                      pc::TraceSink* trace, std::string* error) {
  if (!options.record_path.empty()) return StartRecording(options, trace, error);
  if (options.headless) return true;
  live = std::make_unique<LiveDisplay>();
  std::string why;
  if (!options.terminal && ProbeDisplay(&why)) {
    live->window = std::make_unique<Window>(options.fullscreen, options.scale);
  } else if (colour_terminal) {
    live->terminal = std::make_unique<TerminalPlayer>(STDOUT_FILENO);
  } else if (options.terminal) {
    *error = "--terminal: standard output is not a colour terminal";
    live.reset();
    return false;
  } else {
    std::fprintf(stderr, "velmora: %s and standard output is not a terminal; running headless\n",
                 why.c_str());
    live.reset();
    return true;
  }
  live_text = std::make_unique<LiveText>(text, live.get());
  pc::SetTextSink(live_text.get());
  pc::AddFrameSink(live.get());
  return true;
}

bool FinishHostOutputs(int exit_code, std::string* error) {
  if (live) {
    if (live->terminal) live->terminal->Stop();
    if (live->window) live->window->Close();
  }
  if (recorder) {
    bool ok = recorder->Finish(exit_code, error);
    pc::RemoveFrameSink(recorder.get());
    pc::RemoveSoundSink(recorder.get());
    return ok;
  }
  return true;
}

void AbortHostOutputsFromSignal() {
  RestoreTerminalFromSignal();
  AbortRecordingFromSignal();
}

const Pacer* LivePacer() { return live ? &live->pacer : nullptr; }
