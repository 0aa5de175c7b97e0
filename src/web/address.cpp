// The page's address read as the program's options, each setting through the option it stands
// for, so that the page and the program take the same values.
#include "web/address.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "host/shared/start_points.h"

namespace {

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// ?t=: the moment a link names, in seconds, as "75", "75s" or "75.5": the whole seconds as
// --start-at takes a time, a fraction to the nearest tick.
std::optional<int32_t> TimeSetting(std::string_view text) {
  if (text.size() > 1 && text.back() == 's') text.remove_suffix(1);
  size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  if (!AllDigits(whole) || (dot != std::string_view::npos && !AllDigits(fraction))) {
    return std::nullopt;
  }
  std::string why;
  std::optional<SeekPoint> point = ParseSeekPoint(std::string(whole) + "s", &why);
  if (!point) return std::nullopt;
  int32_t tick = point->tick;
  if (!fraction.empty()) {
    tick +=
        static_cast<int32_t>(std::lround(std::stod("0." + std::string(fraction)) * kTickRateHz));
  }
  if (tick > kShowLastTick) return std::nullopt;
  return tick;
}

struct Setting {
  const char* name;    // in the address
  const char* option;  // on the command line
};
constexpr Setting kSettings[] = {
    {"start", "--start-at"}, {"machine", "--machine"}, {"sound", "--sound"}, {"typed", "--typed"}};

}  // namespace

std::optional<std::string> ParseAddress(const std::vector<std::string>& settings, Options* out) {
  std::vector<std::string> args = {"velmora"};
  // ?t= names a moment and stands before ?start=.
  bool timed = false;
  for (size_t i = 0; i + 1 < settings.size() && !timed; i += 2) {
    if (settings[i] != "t" || settings[i + 1].empty()) continue;
    std::optional<int32_t> tick = TimeSetting(settings[i + 1]);
    if (!tick) {
      return "The address's t= is not a time of the show in seconds (0 to " +
             std::to_string(kShowLastTick / kTickRateHz) + "), got '" + settings[i + 1] + "'.";
    }
    args.insert(args.end(), {"--start-at", SeekPointArgument(SeekPoint{-1, *tick})});
    timed = true;
  }
  // The first of each setting, every ?typed= line; an empty value is no setting (an empty line
  // is a line).
  std::vector<std::string_view> seen;
  for (size_t i = 0; i + 1 < settings.size(); i += 2) {
    std::string_view name = settings[i];
    const std::string& value = settings[i + 1];
    for (const Setting& setting : kSettings) {
      if (name != setting.name) continue;
      bool repeats = name == "typed";
      if (!repeats && (value.empty() || std::find(seen.begin(), seen.end(), name) != seen.end() ||
                       (name == "start" && timed))) {
        continue;
      }
      seen.push_back(name);
      args.insert(args.end(), {setting.option, value});
    }
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  std::optional<std::string> error = ParseOptions(static_cast<int>(argv.size()), argv.data(), out);
  if (!error) return std::nullopt;
  for (const Setting& setting : kSettings) {
    std::string prefix = std::string(setting.option) + ": ";
    if (error->starts_with(prefix)) {
      return "The address's " + std::string(setting.name) +
             "= is not right: " + error->substr(prefix.size()) + ".";
    }
  }
  return error;
}
