// The process entry: reads the command line, builds the stand-in PC with its outputs and
// keyboard, and runs the show. The show ends the process through DOS's exit.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/display_setup.h"
#include "host/frames_writer.h"
#include "host/controls.h"
#include "host/options.h"
#include "host/seek.h"
#include "host/sound_setup.h"
#include "host/text_output.h"
#include "host/trace_writer.h"
#include "main/main.h"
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

void FinishOutputs(int code) {
  std::string error;
  bool ok = FinishHostOutputs(code, &error);
  if (!ok) std::fprintf(stderr, "velmora: %s\n", error.c_str());
  if (text_output) FinishTextOutput(text_output.get());
  if (frames && !frames->Close(&error)) {
    std::fprintf(stderr, "velmora: %s\n", error.c_str());
    ok = false;
  }
  if (!FinishSound(&error)) {
    std::fprintf(stderr, "velmora: %s\n", error.c_str());
    ok = false;
  }
  if (trace && !trace->Close(&error)) {
    std::fprintf(stderr, "velmora: %s\n", error.c_str());
    ok = false;
  }
  std::fflush(stdout);
  HoldAtEnd();
  if (!ok && code == 0) std::_Exit(1);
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

void OnInterrupt(int) {
  AbortHostOutputsFromSignal();
  AbandonSound();
  if (frames) frames->Abandon();
  if (trace) trace->Abandon();
  if (colour_terminal) {
    static const char kReset[] = "\x1b[0m\x1b[?25h\r\n";
    (void)!write(STDOUT_FILENO, kReset, sizeof kReset - 1);
  }
  std::_Exit(130);
}

}  // namespace

int main(int argc, char** argv) {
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
    if (!frames->Open(options.frames_dir, &error)) {
      std::fprintf(stderr, "velmora: %s\n", error.c_str());
      return 1;
    }
    ShowGate().AddFileFrameSink(frames.get());
  }
  if (!options.trace_path.empty()) {
    trace = std::make_unique<TraceWriter>();
    if (!trace->Open(options.trace_path, &error)) {
      std::fprintf(stderr, "velmora: %s\n", error.c_str());
      return 1;
    }
    ShowGate().SetFileTraceSink(trace.get());
  }
  if (!StartHostOutputs(options, colour_terminal, text_output.get(), trace.get(), &error)) {
    std::fprintf(stderr, "velmora: %s\n", error.c_str());
    return 1;
  }

  if (pc::LineSource* window_keys = WindowKeyboard(stdin_lines.get())) {
    keyboard->SetInner(window_keys);
  }
  SetRestartHook(Restart);

  if (!SetUpSound(options, &error)) {
    std::fprintf(stderr, "velmora: %s\n", error.c_str());
    return 1;
  }
  if (!options.start_at) GoLive();
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  pc::SetExitHook(FinishOutputs);
  pc::PowerOn(config);
  VelmoraMain();
}
