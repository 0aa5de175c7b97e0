// Recording formats by extension.
#include "host/shared/record_kinds.h"

namespace {

// Maps a path's suffix to a recording format and lists the suffixes for messages, both from one
// table, so a new row reaches both.
struct Extension {
  const char* suffix;
  RecordFormat format;
};
constexpr Extension kExtensions[] = {{".mkv", RecordFormat::kMkv},
                                     {".mp4", RecordFormat::kMp4},
                                     {".webm", RecordFormat::kWebm},
                                     {".gif", RecordFormat::kGif}};

}  // namespace

std::optional<RecordFormat> RecordFormatOf(std::string_view path) {
  for (const Extension& e : kExtensions) {
    // The path must be longer than the suffix: a bare ".mp4" names no format. Case counts, so
    // "a.MP4" does not match.
    if (path.size() > std::string_view(e.suffix).size() && path.ends_with(e.suffix)) {
      return e.format;
    }
  }
  return std::nullopt;
}

std::string RecordExtensions() {
  std::string out;
  constexpr size_t kCount = sizeof kExtensions / sizeof kExtensions[0];
  for (size_t i = 0; i < kCount; ++i) {
    // Yields ".mkv, .mp4, .webm or .gif".
    if (i > 0) out += i + 1 == kCount ? " or " : ", ";
    out += kExtensions[i].suffix;
  }
  return out;
}
