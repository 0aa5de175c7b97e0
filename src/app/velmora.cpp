// The process entry: reads the command line, builds the stand-in PC with its outputs and
// keyboard, and runs the show. The show ends the process through DOS's exit.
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

#include <SDL.h>

#include "host/display_setup.h"
#include "host/frames_writer.h"
#include "host/controls.h"
#include "host/options.h"
#include "host/recorder.h"
#include "host/output_file.h"
#include "host/seek.h"
#include "host/sound_setup.h"
#include "host/stop_signals.h"
#include "host/terminal_player.h"
#include "host/text_output.h"
#include "host/trace_writer.h"
#include "main/main.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/profile.h"
#include "pc/sinks.h"

namespace {

constexpr const char* kVersion = "velmora 1.0.0";

std::unique_ptr<pc::TextSink> text_output;
std::unique_ptr<StdinLines> stdin_lines;
std::unique_ptr<KeptLines> keyboard;
std::vector<std::string> arguments;
std::unique_ptr<FramesWriter> frames;
std::unique_ptr<TraceWriter> trace;
bool colour_terminal = false;

std::string OwnPath(const char* argv0) {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) return std::string(buf, static_cast<size_t>(n));
  return argv0;
}

// Whether the show ran to its end: the closing text was reached and the show's own end exited.
bool ShowFinished(int code) {
  return code == 0 && ShowGate().CurrentPart() == kShowPartCount - 1 && !AnOutputFailed();
}

// How a run that did not finish ended, for the lines that say what was not written and for the
// trace's last line.
std::string HowItEnded(int code) {
  if (AnOutputFailed()) return "an output could not be written";
  if (code != 0) return "runtime error " + std::to_string(code);
  return "the show stopped at start-up";
}

// One "velmora: " line for each line of `lines`.
void Report(const std::string& lines) {
  for (size_t at = 0; at < lines.size();) {
    size_t end = std::min(lines.find('\n', at), lines.size());
    std::fprintf(stderr, "velmora: %.*s\n", static_cast<int>(end - at), lines.data() + at);
    at = end + 1;
  }
}

// The one rule for the outputs: each is completed under its temporary name, and only when the
// show ran to its end and every output is complete are they all renamed into place. Otherwise
// none is (the trace is kept with a last line that says how the run ended).
void FinishOutputs(int code) {
  bool finished = ShowFinished(code);
  std::string how = finished ? "" : HowItEnded(code);
  std::string error;
  bool ok = FinishHostOutputs(code, &error);
  if (!ok) Report(error);
  if (text_output) FinishTextOutput(text_output.get());
  if (frames && !frames->Close(&error)) {
    Report(error);
    ok = false;
  }
  if (!FinishSound(&error)) {
    Report(error);
    ok = false;
  }
  if (ok && finished) {
    if (!CommitPendingOutputs(&error)) {
      Report(error);
      ok = false;
      how = "an output could not be written";
    }
  } else {
    // Not written, whether the show stopped early (its own ends keep their exit code) or an
    // output failed (that failure has been reported and sets the exit code).
    std::string notes;
    if (how.empty()) how = "another output failed";
    DiscardPendingOutputs(how, &notes);
    Report(notes);
  }
  if (trace && !trace->Close(ok && finished ? "" : how, &error)) {
    Report(error);
    ok = false;
  }
  std::fflush(stdout);
  HoldAtEnd();
  SDL_Quit();
  // An output that could not be written is a failure of the run.
  if (!ok && code == 0) std::exit(1);
}

// A jump back: the same program again, told to run ahead to the point with the lines typed so
// far. What this run wrote to files is dropped; the new run writes them from the point on.
void Restart(const std::string& start_at) {
  CloseLiveOutputs();
  AbandonSound();
  if (frames) frames->Abandon();
  if (trace) trace->Abandon();
  std::fflush(stdout);
  std::vector<std::string> args = RestartArguments(arguments, start_at, keyboard->LinesRead());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv("/proc/self/exe", argv.data());
  std::fprintf(stderr, "velmora: cannot start again: %s\n", std::strerror(errno));
  std::_Exit(1);
}

// From a signal handler: the block picture's terminal given back, and the text colours reset.
void ReleaseTerminal() {
  RestoreTerminalFromSignal();
  if (colour_terminal) {
    static const char kReset[] = "\x1b[0m\x1b[?25h\r\n";
    (void)!write(STDOUT_FILENO, kReset, sizeof kReset - 1);
  }
}

// Sees every frame after the file outputs: an output that failed while the show runs (a full
// disk, an encoder that died) stops the run there.
class FailedOutputStop : public pc::FrameSink {
 public:
  void OnFrame(const pc::Frame&) override {
    if (AnOutputFailed()) pc::DosExit(1);
  }
};
FailedOutputStop failed_output_stop;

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

// A failure before the show: one line, and nothing made is left.
int FailBeforeShow(const std::string& error) {
  std::fprintf(stderr, "velmora: %s\n", error.c_str());
  SDL_Quit();
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  KeepStandardFilesOpen();
  SetTerminalSignalHooks(ReleaseTerminal, RetakeTerminalFromSignal);
  AddStopHook(AbortRecordingFromSignal);
  CatchStopSignals();
  Options options;
  if (std::optional<std::string> error = ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr, "velmora: %s\n", error->c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s\n", kVersion);
    return 0;
  }

  arguments.assign(argv, argv + argc);
  pc::MachineConfig config;
  config.profile = options.machine.empty() ? nullptr : pc::FindProfile(options.machine);
  config.memory_kb = static_cast<size_t>(options.memory_kb);
  config.exe_path = OwnPath(argv[0]);

  colour_terminal = isatty(STDOUT_FILENO) && std::getenv("TERM") != nullptr &&
                    std::string(std::getenv("TERM")) != "dumb";
  text_output = MakeTextOutput(stdout, colour_terminal, isatty(STDIN_FILENO));
  stdin_lines = std::make_unique<StdinLines>();
  keyboard = std::make_unique<KeptLines>(options.typed, stdin_lines.get());
  pc::SetTextSink(text_output.get());
  pc::SetLineSource(keyboard.get());
  ShowGate().Install(options.start_at);
  ShowGate().SetReachedHook(GoLive);

  std::string error;
  if (!options.frames_dir.empty()) {
    frames = std::make_unique<FramesWriter>();
    if (!frames->Open(options.frames_dir, &error)) return FailBeforeShow(error);
    ShowGate().AddFileFrameSink(frames.get());
  }
  if (!options.trace_path.empty()) {
    trace = std::make_unique<TraceWriter>();
    if (!trace->Open(options.trace_path, &error)) return FailBeforeShow(error);
    ShowGate().SetFileTraceSink(trace.get());
  }
  if (!StartHostOutputs(options, colour_terminal, text_output.get(), trace.get(), &error)) {
    return FailBeforeShow(error);
  }

  if (pc::LineSource* window_keys = WindowKeyboard(stdin_lines.get())) {
    keyboard->SetInner(window_keys);
  }
  SetRestartHook(Restart);

  if (!SetUpSound(options, &error)) return FailBeforeShow(error);
  ShowGate().AddFileFrameSink(&failed_output_stop);
  if (!options.start_at) GoLive();
  pc::SetExitHook(FinishOutputs);
  pc::PowerOn(config);
  VelmoraMain();
}
