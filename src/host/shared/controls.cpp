// Live controls: jump targets, the live run's decisions, the overlay's label and terminal key
// decoding.
#include "host/shared/controls.h"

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

LiveDecision DecideControl(LiveState state, Control control, LiveWhere where) {
  LiveDecision decision;
  decision.state = state;
  switch (control) {
    case Control::kNone:
      break;
    case Control::kQuit:
      decision.action = LiveAction::kQuit;
      break;
    case Control::kPause:
      if (state == LiveState::kPlaying) {
        decision.state = LiveState::kPaused;
        decision.action = LiveAction::kPause;
      } else {
        decision.state = LiveState::kPlaying;
        decision.action = LiveAction::kResume;
      }
      break;
    case Control::kNextPart:
    case Control::kPreviousPart:
    case Control::kForward:
    case Control::kBack: {
      Jump jump = JumpFor(control, where.part, where.tick);
      decision.state = LiveState::kPlaying;
      decision.action = jump.back ? LiveAction::kJumpBack : LiveAction::kJumpForward;
      decision.to = jump.to;
      break;
    }
  }
  return decision;
}

std::string PointLabel(int part, int32_t tick) {
  int32_t seconds = std::max(tick, 0) / kTickRateHz;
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
      if (c == 'q' || c == 'Q') out->push_back(Control::kQuit);
      ++i;
      continue;
    }
    // ESC [ X or ESC [ n ~ (also ESC O X from keypads in application mode).
    if (i + 1 >= pending_.size()) break;  // the rest comes with the next read
    char intro = pending_[i + 1];
    if (intro != '[' && intro != 'O') {
      // Esc and then another key: the Esc was pressed on its own.
      out->push_back(Control::kQuit);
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

void TerminalKeys::EndEscape(std::vector<Control>* out) {
  if (!EscapePending()) return;
  pending_.clear();
  out->push_back(Control::kQuit);
}
