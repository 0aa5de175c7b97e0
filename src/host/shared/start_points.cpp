// The show's sequence by name and --start-at's points.
#include "host/shared/start_points.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "host/shared/shown_value.h"

namespace {

// Other names a viewer may use for a part: what it shows.
struct Alias {
  // Compared with == against a key that Normalise has made, so an entry must already be in that
  // form: a capital, a space or a leading "run" here would never match.
  const char* name;
  // An index into ShowParts, counted from 0, while the number a viewer types counts from 1: "cube"
  // is index 4, the same point as typing 5.
  int part;
};
constexpr Alias kAliases[] = {
    {"intro", 0},     {"opening", 0},  {"picture", 0}, {"sphere", 2},
    {"dots", 2},      {"cube", 4},     {"ifs", 8},     {"fractal", 8},
    {"particles", 9}, {"release", 12}, {"ending", 13}, {"closing", 13},
};

// Lower case, letters and digits only, without a leading "run": "RunBiglogo(3)" -> "biglogo3".
std::string Normalise(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  // The size test leaves a bare "run" as it is, so stripping the prefix never empties the key.
  if (out.starts_with("run") && out.size() > 3) out.erase(0, 3);
  return out;
}

// A part number or a tick: digits only, no sign; nothing on anything else.
std::optional<int32_t> ParseCount(std::string_view text) {
  int32_t value = 0;
  // from_chars stops at the first character that fits no number, so the end check is what rejects
  // "12x". Empty text and a value too big for 32 bits both come back in `ec`.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// A time of the show in whole seconds: "1:30" (minutes and two digits of seconds) or "90s".
std::optional<int32_t> ParseTime(std::string_view text) {
  // The size test leaves a lone "s" to the colon test below, which rejects it. Seconds have no
  // upper limit in this form, so the caller has to widen before it multiplies.
  if (text.size() > 1 && text.back() == 's') return ParseCount(text.substr(0, text.size() - 1));
  size_t colon = text.find(':');
  // The colon and what follows must be exactly three characters: "1:30" has 4 - 1 = 3 and passes,
  // "1:5" has 2 and does not.
  if (colon == std::string_view::npos || colon == 0 || text.size() - colon != 3)
    return std::nullopt;
  std::optional<int32_t> minutes = ParseCount(text.substr(0, colon));
  std::optional<int32_t> seconds = ParseCount(text.substr(colon + 1));
  // The limit on minutes also keeps the sum below in range: 1000 * 60 + 59 is far inside 32 bits.
  if (!minutes || !seconds || *seconds > 59 || *minutes > 1000) return std::nullopt;
  return *minutes * 60 + *seconds;
}

// "3:07": the show's length as the overlay gives it.
std::string ShowLength() {
  int32_t seconds = kShowLastTick / kTickRateHz;
  std::string s = std::to_string(seconds % 60);
  return std::to_string(seconds / 60) + ":" + (s.size() < 2 ? "0" : "") + s;
}

int FindPartByName(std::string_view text) {
  std::string key = Normalise(text);
  // The order of the passes decides a clash: a part's own name wins over a title, a title over an
  // alias, and the numbered interludes come last.
  for (int i = 0; i < kShowPartCount; ++i) {
    if (Normalise(ShowParts[i].name) == key) return i;
  }
  // The titles as the overlay spells them: "Gouraud cube", "Closing text", "Logo interlude 3".
  for (int i = 0; i < kShowPartCount; ++i) {
    if (Normalise(ShowParts[i].title) == key) return i;
  }
  for (const Alias& alias : kAliases) {
    if (key == alias.name) return alias.part;
  }
  // The interludes also go by "logo3" and "interlude3".
  for (const char* prefix : {"logo", "interlude"}) {
    std::string_view k = key;
    // Exactly one character may follow the prefix, so "logo3" passes and "logo12" does not.
    if (k.starts_with(prefix) && k.size() == std::string_view(prefix).size() + 1) {
      char n = k.back();
      // The recursion goes one level at most: "biglogo3" starts with neither prefix, so the inner
      // call ends in a match or -1.
      if (n >= '1' && n <= '5') return FindPartByName(std::string("biglogo") + n);
    }
  }
  return -1;
}

}  // namespace

const ShowPart& ShowPartAt(int index) {
  // An index out of range gives the nearest end, so -1 (no part) reads as the first part; callers
  // that must tell them apart test before they call.
  return ShowParts[std::clamp(index, 0, kShowPartCount - 1)];
}

int ShowPartOfEvent(std::string_view event, std::string_view name) {
  for (int i = 0; i < kShowPartCount; ++i) {
    // Both strings must match exactly, with no Normalise: these come from the trace, not from a
    // viewer.
    if (event == ShowParts[i].event && name == ShowParts[i].name) return i;
  }
  return -1;
}

std::optional<SeekPoint> ParseSeekPoint(std::string_view text, std::string* error) {
  const std::string forms =
      "expected a part by its title (Gouraud cube, plasma, logo3, ...) or number (1 "
      ".. " +
      std::to_string(kShowPartCount) + "), a time (1:30, 90s, up to " + ShowLength() +
      "), or a tick as tick:N (0 .. " + std::to_string(kShowLastTick) + ")";
  // The forms are tried from the strictest to the loosest: the tick prefix, a time, a bare number,
  // then a name. A bare "90" has neither "s" nor colon, so it counts as a part number and not as
  // seconds.
  if (text.starts_with("tick:")) {
    std::optional<int32_t> tick = ParseCount(text.substr(5));
    // A part of -1 marks a point given by tick; a point given by part has the tick at -1 instead.
    if (tick && *tick <= kShowLastTick) return SeekPoint{-1, *tick};
    if (tick) {
      *error = "--start-at: the show ends at tick " + std::to_string(kShowLastTick) + ", got " +
               QuotedValue(std::string(text));
    } else {
      *error = "--start-at: " + forms + ", got " + QuotedValue(std::string(text));
    }
    return std::nullopt;
  }
  if (std::optional<int32_t> seconds = ParseTime(text)) {
    // Widened first, because "2000000000s" parses as a valid count and its product with the tick
    // rate could overflow 32 bits.
    int64_t tick = int64_t{*seconds} * kTickRateHz;
    if (tick <= kShowLastTick) return SeekPoint{-1, static_cast<int32_t>(tick)};
    *error =
        "--start-at: the show ends at " + ShowLength() + ", got " + QuotedValue(std::string(text));
    return std::nullopt;
  }
  if (std::optional<int32_t> n = ParseCount(text)) {
    if (*n >= 1 && *n <= kShowPartCount) return SeekPoint{*n - 1, -1};
    *error = "--start-at: the parts are numbered 1 .. " + std::to_string(kShowPartCount) +
             " (a time is written 90s or 1:30, a tick tick:N), got " +
             QuotedValue(std::string(text));
    return std::nullopt;
  }
  if (int part = FindPartByName(text); part >= 0) return SeekPoint{part, -1};
  // Reached only when the lookup has failed: without its digit the name fits no single interlude,
  // so the message lists the choices instead of the general forms.
  if (Normalise(text) == "biglogo" || Normalise(text) == "logo") {
    *error = "--start-at: there are five logo interludes: Logo interlude 1 .. Logo interlude 5";
  } else {
    *error = "--start-at: " + forms + ", got " + QuotedValue(std::string(text));
  }
  return std::nullopt;
}

std::string SeekPointArgument(const SeekPoint& point) {
  // The part is tested first, and the 1 added here is what ParseSeekPoint takes off again: index 0
  // is written "1" and read back as index 0.
  if (point.part >= 0) return std::to_string(point.part + 1);
  return "tick:" + std::to_string(point.tick);
}
