// The process entry: reads the command line, builds the stand-in PC with its outputs and
// keyboard, and runs the show. Every end of the run goes through EndRun (host/process/run_end.h),
// the show's own through DOS's exit; a jump back in a live run powers the machine on and runs
// the show again in the same process.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/live/live_session.h"
#include "host/live/terminal/stdin_lines.h"
#include "host/live/terminal/term_colour.h"
#include "host/live/terminal/terminal_player.h"
#include "host/live/terminal/text_output.h"
#include "host/live/window/window_x11.h"
#include "host/outputs/run_outputs.h"
#include "host/process/display_setup.h"
#include "host/process/run_end.h"
#include "host/process/show_engine.h"
#include "host/process/sound_setup.h"
#include "host/process/stop_signals.h"
#include "host/process/thumbnail_maker.h"
#include "host/shared/exit_codes.h"
#include "host/shared/kept_lines.h"
#include "host/shared/options.h"
#include "host/shared/output_gate.h"
#include "main/main.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/sinks.h"

namespace {

std::unique_ptr<TextOutput> text_output;
std::unique_ptr<StdinLines> stdin_lines;
std::unique_ptr<KeptLines> keyboard;
pc::LineSource* keyboard_inner = nullptr;
Options options;
RunOutputs outputs;
bool colour_terminal = false;

std::string OwnPath(const char* argv0) {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) return std::string(buf, static_cast<size_t>(n));
  return argv0;
}

// Prints what the text output still holds, before the files are settled.
void EndText() {
  if (text_output) text_output->Finish();
}

// The show's own ends (DOS's exit): the one way out completes the outputs.
void EndShow(int code) { EndRun(RunEnd::kShowEnded, code); }

// Esc, q, closing the window: the viewer chose to stop. What was being written is dropped, as
// after Ctrl-C, and the lines say so.
void Quit(int code) { EndRun(RunEnd::kQuit, code); }

// The capture key: the run's outputs start or complete the capture.
bool Capture(bool start, std::string* path, std::string* error) {
  return start ? outputs.StartCapture(path, error) : outputs.StopCapture(path, error);
}

// Before the show runs again from power-on (a jump back): the keyboard gives the lines read so
// far again, and the files start afresh (they hold the run from the point on).
void RunAgain() {
  keyboard = std::make_unique<KeptLines>(keyboard->LinesRead(), keyboard_inner);
  pc::SetLineSource(keyboard.get());
  std::string error;
  if (!outputs.RunAgain(&error)) EndRun(RunEnd::kRunAgainFailed, kExitHostError, error);
}

// From a signal handler: the block picture's terminal given back, and the text colours reset.
void ReleaseTerminal() {
  RestoreTerminalFromSignal();
  if (colour_terminal) {
    static const char kReset[] = "\x1b[0m\x1b[?25h\r\n";
    (void)!write(STDOUT_FILENO, kReset, sizeof kReset - 1);
  }
}

// Standard input, output and error closed when the program starts: /dev/null stands in, so
// that no file the run opens takes their numbers.
void KeepStandardFilesOpen() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      int null_fd = open("/dev/null", O_RDWR);
      if (null_fd >= 0 && null_fd != fd) {
        dup2(null_fd, fd);
        close(null_fd);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int thumbnail_pipe = TakeThumbnailPipe();  // a window's run of the show started this one
  KeepStandardFilesOpen();
  SetTerminalSignalHooks(ReleaseTerminal, RetakeTerminalFromSignal);
  AddStopHook(RunOutputs::AbortFromSignal);
  SetDisplayLostEnd([](const char* line) { EndRunAtOnce(kExitHostError, line); });
  CatchStopSignals();
  if (std::optional<std::string> error = ParseOptions(argc, argv, &options)) {
    EndRun(RunEnd::kRefused, kExitBadOption, *error);
  }
  if (options.help || options.version) {
    std::string text =
        options.help ? HelpText(HelpColumns(std::getenv("COLUMNS"))) : std::string(kVersion) + "\n";
    std::fputs(text.c_str(), stdout);
    EndRun(RunEnd::kPrinted, kExitShowEnded);
  }
  if (thumbnail_pipe >= 0) BecomeThumbnailMaker(thumbnail_pipe);

  pc::MachineConfig config = MachineFor(options, OwnPath(argv[0]));

  colour_terminal = IsColourTerminal(STDOUT_FILENO);
  // An output written into standard output (--wav /dev/stdout) has it to itself.
  std::FILE* text_to = stdout;
  if (RunOutputs::WriteIntoStandardOutput(options)) {
    static std::FILE* nowhere = std::fopen("/dev/null", "w");
    text_to = nowhere;
    colour_terminal = false;
  }
  text_output = MakeTextOutput(text_to, colour_terminal, isatty(STDIN_FILENO));
  stdin_lines = std::make_unique<StdinLines>();
  keyboard = std::make_unique<KeptLines>(options.typed, stdin_lines.get());
  pc::SetTextSink(text_output.get());
  pc::SetLineSource(keyboard.get());
  ShowGate().Install(options.start_at);

  SetRunEndOutputs(&outputs, EndText);
  std::string error;
  if (!outputs.Open(options, &error)) EndRun(RunEnd::kRefused, kExitHostError, error);
  LiveSession* live = nullptr;
  if (!StartLiveRun(options, colour_terminal, text_output.get(), &live, &error)) {
    EndRun(RunEnd::kRefused, kExitHostError, error);
  }

  keyboard_inner = stdin_lines.get();
  if (pc::LineSource* window_keys = WindowKeyboard(stdin_lines.get())) {
    keyboard_inner = window_keys;
    keyboard->SetInner(window_keys);
  }
  if (live != nullptr) {
    live->SetHooks(RunAgain, Quit);
    live->SetCaptureHook(Capture);
    // The thumbnails' run plays the show as this one does: the same machine, the card it plays
    // on, and the lines its dialogue read.
    GiveWindowThumbnails([] {
      return ThumbnailMakerArgs(options, keyboard->LinesRead(), pc::InstalledSoundCard());
    });
  }

  SetUpSound(options, live);
  StartShowEngine(options, live);
  if (live != nullptr && !options.start_at) live->GoLive();
  pc::SetExitHook(EndShow);
  for (;;) {
    try {
      pc::PowerOn(config);
      VelmoraMain();
    } catch (const ShowRunsAgain&) {
      // A jump back: the live session has set the gate to the point.
    }
  }
}
