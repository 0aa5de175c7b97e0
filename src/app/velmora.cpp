// The process entry: reads the command line, builds the stand-in PC with its outputs and
// keyboard, and runs the show. The show ends the process through DOS's exit; a jump back in a
// live run powers the machine on and runs the show again in the same process.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/process/display_setup.h"
#include "host/outputs/frames_writer.h"
#include "host/live/live_session.h"
#include "host/shared/exit_codes.h"
#include "host/shared/kept_lines.h"
#include "host/shared/options.h"
#include "host/outputs/recorder.h"
#include "host/outputs/output_file.h"
#include "host/shared/seek.h"
#include "host/process/sound_setup.h"
#include "host/process/stop_signals.h"
#include "host/live/terminal/terminal_player.h"
#include "host/live/terminal/stdin_lines.h"
#include "host/live/terminal/text_output.h"
#include "host/outputs/trace_writer.h"
#include "main/main.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/profile.h"
#include "pc/sinks.h"

namespace {

std::unique_ptr<TextOutput> text_output;
std::unique_ptr<StdinLines> stdin_lines;
std::unique_ptr<KeptLines> keyboard;
pc::LineSource* keyboard_inner = nullptr;
Options options;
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
  if (text_output) text_output->Finish();
  if (frames && !frames->Close(&error)) {
    Report(error);
    ok = false;
  }
  if (!FinishSound(&error)) {
    Report(error);
    ok = false;
  }
  // The trace goes into place with the others: everything complete and synced before the
  // first rename.
  if (ok && finished && trace && !trace->HandOver(&error)) {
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
  if (std::string failure = StandardOutputFailure(); !failure.empty()) {
    Report(failure);
    ok = false;
  }
  if (!StopAskedWhileCommitting()) HoldAtEnd();
  ReleaseMediaLibraries();
  // An output that could not be written is a failure of the run.
  if (!ok && code == 0) std::exit(1);
}

// Before the show runs again from power-on (a jump back): the keyboard gives the lines read so
// far again, and the files start afresh (they hold the run from the point on).
void RunAgain();

// Esc or q: the viewer chose to stop. What was being written is dropped, as after Ctrl-C, and
// the lines say so.
void Quit(int code) {
  CloseLiveOutputs();
  AbandonSound();
  if (frames) frames->Abandon();
  if (trace) trace->Abandon();
  RemoveRememberedPaths();
  for (const auto& [option, path] : {std::pair{"--frames", options.frames_dir},
                                     std::pair{"--wav", options.wav_path},
                                     std::pair{"--trace", options.trace_path}}) {
    if (!path.empty()) std::fprintf(stderr, "velmora: %s: %s was not written: the viewer quit\n",
                                    option, path.c_str());
  }
  std::fflush(stdout);
  ReleaseMediaLibraries();
  std::_Exit(code);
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

void RunAgain() {
  keyboard = std::make_unique<KeptLines>(keyboard->LinesRead(), keyboard_inner);
  pc::SetLineSource(keyboard.get());
  std::string error;
  bool ok = RestartSoundFile(&error);
  ShowGate().RemoveFileFrameSink(&failed_output_stop);
  if (ok && frames) {
    ShowGate().RemoveFileFrameSink(frames.get());
    frames->Abandon();
    frames = std::make_unique<FramesWriter>();
    ok = frames->Open(options.frames_dir, &error);
    ShowGate().AddFileFrameSink(frames.get());
  }
  if (ok && trace) {
    trace->Abandon();
    trace = std::make_unique<TraceWriter>();
    ok = trace->Open(options.trace_path, &error);
    ShowGate().SetFileTraceSink(trace.get());
  }
  ShowGate().AddFileFrameSink(&failed_output_stop);
  if (!ok) {
    std::fprintf(stderr, "velmora: %s\n", error.c_str());
    CloseLiveOutputs();
    RemoveRememberedPaths();
    std::_Exit(1);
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

// A failure before the show: one line, and nothing made is left.
int FailBeforeShow(const std::string& error) {
  std::fprintf(stderr, "velmora: %s\n", error.c_str());
  ReleaseMediaLibraries();
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  KeepStandardFilesOpen();
  SetTerminalSignalHooks(ReleaseTerminal, RetakeTerminalFromSignal);
  AddStopHook(AbortRecordingFromSignal);
  AddStopHook(HaltPicturesFromSignal);
  CatchStopSignals();
  if (std::optional<std::string> error = ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr, "velmora: %s\n", error->c_str());
    return kExitBadOption;
  }
  if (options.help || options.version) {
    std::fputs(options.help ? HelpText().c_str() : (std::string(kVersion) + "\n").c_str(), stdout);
    std::string failure = StandardOutputFailure();
    if (failure.empty()) return 0;
    std::fprintf(stderr, "velmora: %s\n", failure.c_str());
    return 1;
  }

  pc::MachineConfig config;
  config.profile = options.machine.empty() ? nullptr : pc::FindProfile(options.machine);
  config.memory_kb = static_cast<size_t>(options.memory_kb);
  config.exe_path = OwnPath(argv[0]);

  colour_terminal = isatty(STDOUT_FILENO) && std::getenv("TERM") != nullptr &&
                    std::string(std::getenv("TERM")) != "dumb";
  // An output written into standard output (--wav /dev/stdout) has it to itself.
  std::FILE* text_to = stdout;
  for (const std::string* path : {&options.wav_path, &options.trace_path}) {
    if (!path->empty() && NamesStandardOutput(*path)) {
      static std::FILE* nowhere = std::fopen("/dev/null", "w");
      text_to = nowhere;
      colour_terminal = false;
    }
  }
  text_output = MakeTextOutput(text_to, colour_terminal, isatty(STDIN_FILENO));
  stdin_lines = std::make_unique<StdinLines>();
  keyboard = std::make_unique<KeptLines>(options.typed, stdin_lines.get());
  pc::SetTextSink(text_output.get());
  pc::SetLineSource(keyboard.get());
  ShowGate().Install(options.start_at);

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
  LiveSession* live = nullptr;
  if (!StartHostOutputs(options, colour_terminal, text_output.get(), trace.get(), &live, &error)) {
    return FailBeforeShow(error);
  }

  keyboard_inner = stdin_lines.get();
  if (pc::LineSource* window_keys = WindowKeyboard(stdin_lines.get())) {
    keyboard_inner = window_keys;
    keyboard->SetInner(window_keys);
  }
  if (live != nullptr) live->SetHooks(RunAgain, Quit);

  if (!SetUpSound(options, live, &error)) return FailBeforeShow(error);
  ShowGate().AddFileFrameSink(&failed_output_stop);
  if (live != nullptr && !options.start_at) live->GoLive();
  pc::SetExitHook(FinishOutputs);
  for (;;) {
    try {
      pc::PowerOn(config);
      VelmoraMain();
    } catch (const ShowRunsAgain&) {
      // A jump back: the live session has set the gate to the point.
    }
  }
}
