// The command line on arbitrary arguments (the input split at zero bytes): parsed without a
// crash, every error said; a line that parses, rebuilt as a jump back rebuilds it (its own
// --start-at and --typed replaced), parses again to the same options.
#include <cstdint>
#include <string>
#include <vector>

#include "host/controls.h"
#include "host/options.h"

namespace {

std::optional<std::string> Parse(std::vector<std::string> args, Options* options) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return ParseOptions(static_cast<int>(args.size()), argv.data(), options);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args = {"velmora"};
  std::string arg;
  for (size_t i = 0; i < size && args.size() < 64; ++i) {
    if (data[i] == 0) {
      args.push_back(arg);
      arg.clear();
    } else {
      arg += static_cast<char>(data[i]);
    }
  }
  args.push_back(arg);
  Options options;
  if (std::optional<std::string> error = Parse(args, &options)) {
    if (error->empty()) __builtin_trap();
    return 0;
  }
  // A value that itself reads as --typed or --start-at ("--wav --typed") is taken for the option
  // by the rebuild: such lines are left out of the round trip.
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i].starts_with("--typed") || args[i].starts_with("--start-at")) return 0;
  }
  std::vector<std::string> lines = {"", "22000", "a line with \"quotes\" and -- dashes"};
  std::vector<std::string> again = RestartArguments(args, "tick:4000", lines);
  Options rebuilt;
  if (Parse(again, &rebuilt)) __builtin_trap();
  if (rebuilt.typed != lines || !rebuilt.start_at || rebuilt.start_at->tick != 4000) {
    __builtin_trap();
  }
  if (rebuilt.wav_path != options.wav_path || rebuilt.trace_path != options.trace_path ||
      rebuilt.frames_dir != options.frames_dir || rebuilt.record_path != options.record_path ||
      rebuilt.sound != options.sound || rebuilt.machine != options.machine ||
      rebuilt.memory_kb != options.memory_kb || rebuilt.headless != options.headless) {
    __builtin_trap();
  }
  return 0;
}
