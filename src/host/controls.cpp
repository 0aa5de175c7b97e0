// Live controls: jump targets, the overlay's label, terminal key decoding and the restart's
// command line.
#include "host/controls.h"

#include <algorithm>
#include <cstdio>

namespace {

// Far past the show's end: a jump there runs the show to its end.
constexpr int32_t kPastTheEnd = 1'000'000'000;

}  // namespace

Jump JumpFor(Control control, int part, int32_t tick) {
  Jump jump;
  switch (control) {
    case Control::kNextPart:
      if (part + 1 < kShowPartCount) {
        jump.to = SeekPoint{part + 1, -1};
      } else {
        jump.to = SeekPoint{-1, kPastTheEnd};
      }
      break;
    case Control::kPreviousPart:
      jump.to = SeekPoint{std::max(part - 1, 0), -1};
      jump.back = true;
      break;
    case Control::kForward:
      jump.to = SeekPoint{-1, tick + kJumpTicks};
      break;
    case Control::kBack:
      jump.to = SeekPoint{-1, std::max(tick - kJumpTicks, 0)};
      jump.back = true;
      break;
    default:
      break;
  }
  return jump;
}

std::string PointLabel(int part, int32_t tick) {
  int32_t seconds = std::max(tick, 0) / kTicksPerSecond;
  char line[128];
  if (part >= 0) {
    std::snprintf(line, sizeof line, "%d/%d %s  %d:%02d  tick %d", part + 1, kShowPartCount,
                  ShowPartAt(part).title, seconds / 60, seconds % 60, tick);
  } else {
    std::snprintf(line, sizeof line, "%d:%02d  tick %d", seconds / 60, seconds % 60, tick);
  }
  return line;
}

void TerminalKeys::Feed(std::string_view bytes, std::vector<Control>* out) {
  pending_.append(bytes);
  size_t i = 0;
  while (i < pending_.size()) {
    char c = pending_[i];
    if (c != '\x1b') {
      if (c == ' ') out->push_back(Control::kPause);
      ++i;
      continue;
    }
    // ESC [ X or ESC [ n ~ (also ESC O X from keypads in application mode).
    if (i + 1 >= pending_.size()) break;  // the rest comes with the next read
    char intro = pending_[i + 1];
    if (intro != '[' && intro != 'O') {
      ++i;
      continue;
    }
    size_t j = i + 2;
    while (j < pending_.size() && pending_[j] >= '0' && pending_[j] <= '9') ++j;
    while (j < pending_.size() && pending_[j] == ';') {
      ++j;
      while (j < pending_.size() && pending_[j] >= '0' && pending_[j] <= '9') ++j;
    }
    if (j >= pending_.size()) break;  // the sequence goes on in the next read
    std::string_view params(pending_.data() + i + 2, j - i - 2);
    char final = pending_[j];
    if (final == 'C') out->push_back(Control::kForward);
    if (final == 'D') out->push_back(Control::kBack);
    if (final == '~' && params == "6") out->push_back(Control::kNextPart);
    if (final == '~' && params == "5") out->push_back(Control::kPreviousPart);
    i = j + 1;
  }
  pending_.erase(0, i);
}

std::vector<std::string> RestartArguments(const std::vector<std::string>& argv,
                                          const std::string& start_at,
                                          const std::vector<std::string>& lines_read) {
  std::vector<std::string> out;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if (a == "--start-at" || a == "--typed") {
      ++i;  // and its value
      continue;
    }
    if (a.starts_with("--start-at=") || a.starts_with("--typed=")) continue;
    out.push_back(a);
  }
  out.push_back("--start-at");
  out.push_back(start_at);
  for (const std::string& line : lines_read) {
    out.push_back("--typed");
    out.push_back(line);
  }
  return out;
}
