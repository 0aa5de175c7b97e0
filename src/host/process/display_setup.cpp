// Where the show plays live: the live session with a window or the terminal as its screen,
// behind the seek gate.
#include "host/process/display_setup.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <SDL.h>

#include "host/live/terminal/term_colour.h"
#include "host/live/terminal/terminal_player.h"
#include "host/live/window/text_window.h"
#include "host/live/window/window.h"
#include "host/process/thumbnail_maker.h"
#include "host/shared/output_gate.h"
#include "host/shared/shown_value.h"

namespace {

std::unique_ptr<LiveSession> live;
Window* window = nullptr;  // the live session's screen when it is the window
constexpr int kHoldFromTerminalMs = 10'000;

void GoLive() { live->GoLive(); }

// The closing box is held in the window: always when there is no terminal, and from a
// terminal when the window is open (a run whose output goes to a pipe ends at once).
bool HoldsClosingBox() {
  if (window->ShowsTextScreen()) return true;
  return window->IsOpen() && (isatty(STDIN_FILENO) || isatty(STDOUT_FILENO));
}

}  // namespace

bool StartLiveRun(const Options& options, bool colour_terminal, pc::TextSink* text,
                  LiveSession** session, std::string* error) {
  *session = nullptr;
  // A recording runs headless at full speed.
  if (!options.record_path.empty() || options.headless) return true;
  std::unique_ptr<Screen> screen;
  std::string why;
  bool display = !options.terminal && ProbeDisplay(&why);
  // SDL's reason may name an environment variable's value as it is.
  why = EscapedText(why);
  if (display) {
    auto w = std::make_unique<Window>(options.fullscreen, options.scale);
    w->SetTextScreen(StartedWithoutTerminal());
    window = w.get();
    screen = std::move(w);
  } else if (colour_terminal) {
    screen = std::make_unique<TerminalPlayer>(STDOUT_FILENO, TermColoursHere(), LocaleIsUtf8Here());
  } else if (options.terminal) {
    *error = "--terminal: standard output is not a colour terminal";
    return false;
  } else if (isatty(STDOUT_FILENO)) {
    // A terminal without colours (TERM dumb, empty or unset) and no display: nothing to show
    // the show on, and running it unseen is not what was asked for.
    const char* term = std::getenv("TERM");
    *error = why + " and this terminal shows no colours (TERM " +
             (term == nullptr ? std::string("unset") : QuotedValue(term)) +
             "); --headless runs the show without a picture";
    return false;
  } else {
    std::fprintf(stderr, "velmora: %s and standard output is not a %sterminal; running headless\n",
                 why.c_str(), isatty(STDOUT_FILENO) ? "colour " : "");
    return true;
  }
  CatchContinue();
  live = std::make_unique<LiveSession>(std::move(screen), options.start_at.has_value());
  // A window started from a terminal: that terminal's keys are controls too, and it says
  // where the show is.
  if (window != nullptr && isatty(STDIN_FILENO)) {
    live->SetConsole(std::make_unique<Console>(STDIN_FILENO, STDOUT_FILENO));
  }
  pc::TextSink* live_text = live->TextSinkFor(text);
  pc::SetTextSink(live_text);
  ShowGate().SetLiveSink(live.get());
  ShowGate().SetReachedHook(GoLive);
  *session = live.get();
  return true;
}

pc::LineSource* WindowKeyboard(pc::LineSource* fallback) {
  static std::unique_ptr<WindowLines> lines;
  if (window == nullptr || !window->ShowsTextScreen()) return nullptr;
  lines = std::make_unique<WindowLines>(window, fallback, [] { live->Quit(0); });
  return lines.get();
}

void GiveWindowThumbnails(std::function<std::vector<std::string>()> args) {
  if (window == nullptr) return;
  window->SetThumbnails([args = std::move(args)](int* fd, pid_t* pid) {
    return StartThumbnailMaker(args(), fd, pid);
  });
}

void CloseLiveOutputs() {
  if (live) live->Finish(false);
}

void FinishLiveRun(int exit_code) {
  // A window with the closing box keeps it up: HoldAtEnd closes it.
  if (live) live->Finish(window != nullptr && exit_code == 0 && HoldsClosingBox());
}

void RepeatLiveNotes() {
  if (live) live->RepeatNotes();
}

void HoldAtEnd() {
  if (window == nullptr) return;
  // Started from a terminal, the box is there too: the window waits a while, not for ever.
  if (HoldsClosingBox())
    HoldTextScreen(window, window->ShowsTextScreen() ? 0 : kHoldFromTerminalMs);
  window->Close();
}

void ReleaseMediaLibraries() { SDL_Quit(); }
