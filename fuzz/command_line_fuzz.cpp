// The command line on arbitrary arguments (the input split at zero bytes): parsed without a
// crash, every error said. A line that parses, written out again in the `--name=value` form
// from the options it gave (by the option table, so every option is in it), parses to the same
// options: no value is lost or taken for an option, whatever it holds.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/shared/options.h"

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
  if (options.help || options.version) return 0;
  Options again;
  if (Parse(WrittenOut(options), &again) || !(options == again)) __builtin_trap();
  return 0;
}
