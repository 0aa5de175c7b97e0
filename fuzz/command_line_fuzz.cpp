// The command line on arbitrary arguments (the input split at zero bytes): parsed without a
// crash, every error said. A line that parses, written out again in the `--name=value` form
// from the options it gave, parses to the same options: no value is lost or taken for an
// option, whatever it holds.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/shared/options.h"
#include "host/shared/seek.h"

namespace {

std::optional<std::string> Parse(std::vector<std::string> args, Options* options) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return ParseOptions(static_cast<int>(args.size()), argv.data(), options);
}

std::vector<std::string> WrittenOut(const Options& o) {
  std::vector<std::string> args = {"velmora"};
  auto value = [&](const char* name, const std::string& v) {
    if (!v.empty()) args.push_back(std::string(name) + "=" + v);
  };
  value("--record", o.record_path);
  value("--frames", o.frames_dir);
  value("--wav", o.wav_path);
  value("--trace", o.trace_path);
  value("--machine", o.machine);
  value("--sound", o.sound);
  if (o.headless) args.push_back("--headless");
  if (o.terminal) args.push_back("--terminal");
  if (o.fullscreen) args.push_back("--fullscreen");
  if (o.scale != 0) args.push_back("--scale=" + std::to_string(o.scale));
  args.push_back("--memory=" + std::to_string(o.memory_kb));
  if (o.start_at) args.push_back("--start-at=" + SeekPointArgument(*o.start_at));
  for (const std::string& line : o.typed) args.push_back("--typed=" + line);
  return args;
}

bool Same(const Options& a, const Options& b) {
  return a.record_path == b.record_path && a.frames_dir == b.frames_dir &&
         a.wav_path == b.wav_path && a.trace_path == b.trace_path && a.headless == b.headless &&
         a.terminal == b.terminal && a.fullscreen == b.fullscreen && a.scale == b.scale &&
         a.machine == b.machine && a.memory_kb == b.memory_kb && a.sound == b.sound &&
         a.start_at == b.start_at && a.typed == b.typed;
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
  if (options.help || options.version) return 0;
  Options again;
  if (Parse(WrittenOut(options), &again) || !Same(options, again)) __builtin_trap();
  return 0;
}
