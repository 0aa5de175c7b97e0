// The host's live outputs: one frame sink that paces and then shows each frame in the window
// or the terminal and takes the viewer's controls, a text sink in front of the text renderer
// that gives the terminal back before text is printed and takes new bearings after each
// keyboard line, and the recorder. All of them sit behind the seek gate.
#include "host/display_setup.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "host/controls.h"
#include "host/recorder.h"
#include "host/seek.h"
#include "host/sound_setup.h"
#include "host/terminal_player.h"
#include "host/text_window.h"
#include "host/window.h"
#include "pc/soundcard.h"

namespace {

constexpr int64_t kOverlayNs = 2'000'000'000;
constexpr int kPausePollMs = 100;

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
    if (frame.mode == pc::VideoMode::kMode13) TakeControls(frame);
  }
  void SetOverlay(const std::string& text, bool for_a_while) {
    OverlayLine line{text, for_a_while ? WallNowNs() + kOverlayNs : 0};
    if (window) window->SetOverlay(line);
    if (terminal) terminal->SetOverlay(line);
  }

  Pacer pacer;
  std::unique_ptr<Window> window;
  std::unique_ptr<TerminalPlayer> terminal;

 private:
  std::vector<Control> Controls() {
    if (window) return window->TakeControls();
    if (terminal) return terminal->TakeControls();
    return {};
  }
  void WaitForControls() {
    if (window) {
      window->WaitEvents(kPausePollMs);
    } else if (terminal) {
      terminal->WaitKeys(kPausePollMs);
    }
  }
  void TakeControls(const pc::Frame& frame);
  bool Pause();
};

class LiveText : public pc::TextSink {
 public:
  LiveText(pc::TextSink* inner, LiveDisplay* display) : inner_(inner), display_(display) {}
  void OnClear() override {
    if (Yield()) inner_->OnClear();
  }
  void OnChar(int row, int column, pc::TextCell cell) override {
    if (Yield()) inner_->OnChar(row, column, cell);
  }
  void OnNewLine() override {
    if (Yield()) inner_->OnNewLine();
  }
  void OnReadBegin() override {
    if (Yield()) inner_->OnReadBegin();
  }
  void OnReadEnd(const std::string& line) override {
    if (!quiet_) inner_->OnReadEnd(line);
    display_->pacer.Rebase();  // the machine clock stood still while the line was typed
  }
  // A restart runs the start-up again with the lines it was given: the text stays unprinted
  // until the show plays from the point.
  void SetQuiet(bool quiet) { quiet_ = quiet; }

 private:
  // Text goes to the terminal: the block picture gives it back first.
  bool Yield() {
    if (quiet_) return false;
    if (display_->terminal) display_->terminal->Stop();
    return true;
  }
  pc::TextSink* inner_;
  LiveDisplay* display_;
  bool quiet_ = false;
};

std::unique_ptr<LiveDisplay> live;
std::unique_ptr<LiveText> live_text;
std::unique_ptr<Recorder> recorder;
RestartHook restart_hook = nullptr;
bool overlay_at_point = false;

// Where the show is, for the overlay: the part playing and the show's time.
std::string WhereLabel() { return PointLabel(ShowGate().CurrentPart(), ShowGate().CurrentTick()); }

void LiveDisplay::TakeControls(const pc::Frame& frame) {
  for (Control control : Controls()) {
    if (control == Control::kPause) {
      if (!Pause()) return;
      continue;
    }
    Jump jump = JumpFor(control, ShowGate().CurrentPart(), frame.tick);
    if (jump.back) {
      // The show cannot run backwards: it runs again from its start, at full speed, to the point.
      if (restart_hook != nullptr) restart_hook(SeekPointArgument(jump.to));
      return;
    }
    ShowGate().SeekTo(jump.to);
    DetachLiveSound();
    overlay_at_point = true;
    return;
  }
}

// Space: the clock and the music stand still until Space again. A jump while paused ends the
// pause there. Returns false when the controls that came with the resume are done with.
bool LiveDisplay::Pause() {
  PauseLiveSound(true);
  SetOverlay("Paused  " + WhereLabel(), false);
  for (;;) {
    WaitForControls();
    std::vector<Control> controls = Controls();
    if (controls.empty()) continue;
    SetOverlay(WhereLabel(), true);
    // The frame being shown is due now; the music goes on from where it stood.
    pacer.SetBearing(pc::Now(), WallNowNs());
    PauseLiveSound(false);
    if (controls.front() == Control::kPause) return true;
    Jump jump = JumpFor(controls.front(), ShowGate().CurrentPart(), ShowGate().CurrentTick());
    if (jump.back) {
      if (restart_hook != nullptr) restart_hook(SeekPointArgument(jump.to));
      return false;
    }
    ShowGate().SeekTo(jump.to);
    DetachLiveSound();
    overlay_at_point = true;
    return false;
  }
}

bool StartRecording(const Options& options, pc::TraceSink* trace, std::string* error) {
  recorder = std::make_unique<Recorder>();
  if (!recorder->Open(options.record_path, trace, error)) {
    recorder.reset();
    return false;
  }
  ShowGate().AddFileFrameSink(recorder.get());
  ShowGate().AddFileSoundSink(recorder.get());
  ShowGate().SetFileTraceSink(recorder.get());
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
    live->window->SetTextScreen(StartedWithoutTerminal());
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
  CatchContinue();
  live_text = std::make_unique<LiveText>(text, live.get());
  live_text->SetQuiet(options.start_at.has_value() && !options.typed.empty());
  overlay_at_point = options.start_at.has_value();
  pc::SetTextSink(live_text.get());
  ShowGate().SetLiveSink(live.get());
  return true;
}

void GoLive() {
  if (!live) return;
  live_text->SetQuiet(false);
  // The frames from here on are due from now, and the music starts with them. At the start of
  // a run the first frame takes the bearing. The sound device may take a moment to settle
  // first, so the bearing comes after it (the music is lined up from the same moment).
  live->pacer.Rebase();
  AttachLiveSound();
  if (ShowGate().ShowStarted()) live->pacer.SetBearing(pc::Now(), WallNowNs());
  if (overlay_at_point) live->SetOverlay(WhereLabel(), true);
  overlay_at_point = true;
}

pc::LineSource* WindowKeyboard(pc::LineSource* fallback) {
  static std::unique_ptr<WindowLines> lines;
  if (!live || !live->window || !live->window->ShowsTextScreen()) return nullptr;
  lines = std::make_unique<WindowLines>(live->window.get(), fallback);
  return lines.get();
}

void SetRestartHook(RestartHook hook) { restart_hook = hook; }

void CloseLiveOutputs() {
  if (!live) return;
  if (live->terminal) live->terminal->Stop();
  if (live->window) live->window->Close();
}

bool FinishHostOutputs(int exit_code, std::string* error) {
  if (live) {
    if (live->terminal) live->terminal->Stop();
    // A window with the text screen keeps the closing box up: HoldAtEnd closes it.
    if (live->window && !(exit_code == 0 && live->window->ShowsTextScreen())) live->window->Close();
  }
  if (recorder) {
    bool ok = recorder->Finish(exit_code, error);
    ShowGate().RemoveFileFrameSink(recorder.get());
    ShowGate().RemoveFileSoundSink(recorder.get());
    return ok;
  }
  return true;
}

void HoldAtEnd() {
  if (!live || !live->window) return;
  HoldTextScreen(live->window.get());
  live->window->Close();
}

void AbortHostOutputsFromSignal() {
  RestoreTerminalFromSignal();
  AbortRecordingFromSignal();
}

const Pacer* LivePacer() { return live ? &live->pacer : nullptr; }
