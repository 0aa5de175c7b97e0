// Live controls: jump targets, the live run's decisions, the sound's level, the overlay's
// labels and progress bar, and terminal key decoding.
#include "host/shared/controls.h"

#include <algorithm>
#include <cstdio>

#include "host/shared/exit_codes.h"

namespace {

constexpr uint8_t kProgram = kOnWindow | kOnTerminal;
constexpr uint8_t kAll = kOnWindow | kOnTerminal | kOnPage;

// Far past the show's end: a jump there runs the show to its end.
constexpr int32_t kPastTheEnd = 1'000'000'000;

bool IsJump(Control control) {
  switch (control) {
    case Control::kNextPart:
    case Control::kPreviousPart:
    case Control::kForward:
    case Control::kBack:
    case Control::kMinuteForward:
    case Control::kMinuteBack:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The starts of the pinned run (the default machine with a Sound Blaster Pro), as its trace
// gives them (a test compares).
const int32_t kPartStartTicks[kShowPartCount] = {0,    934,  1302, 2401, 2618,  4310,  4423,
                                                 5850, 6056, 7250, 8500, 11376, 11434, 11434};

Jump JumpFor(Control control, const LiveWhere& where) {
  Jump jump;
  int part = where.part;
  int32_t tick = where.tick;
  switch (control) {
    case Control::kNextPart:
      jump.to = part + 1 < kShowPartCount ? SeekPoint{part + 1, -1} : SeekPoint{-1, kPastTheEnd};
      break;
    case Control::kPreviousPart: {
      // Well into a part: back to its start, as a player goes to a chapter's start first.
      bool into = part >= 0 && where.part_start_tick >= 0 &&
                  tick - where.part_start_tick > kPartRestartTicks;
      jump.to = SeekPoint{into ? part : std::max(part - 1, 0), -1};
      jump.back = true;
      break;
    }
    case Control::kForward:
    case Control::kMinuteForward:
      jump.to = SeekPoint{-1, tick + (control == Control::kForward ? kJumpTicks : kMinuteTicks)};
      break;
    case Control::kBack:
    case Control::kMinuteBack:
      jump.to = SeekPoint{
          -1, std::max(tick - (control == Control::kBack ? kJumpTicks : kMinuteTicks), 0)};
      jump.back = true;
      break;
    case Control::kStepBack:
      jump.to = SeekPoint{-1, std::max(where.previous_frame_tick, 0)};
      jump.back = true;
      break;
    default:
      break;
  }
  return jump;
}

Jump JumpFor(Control control, int part, int32_t tick) {
  return JumpFor(control, LiveWhere{part, tick, -1, -1});
}

LiveDecision DecideControl(LiveState state, Control control, const LiveWhere& where) {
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
    case Control::kStepForward:
      decision.state = LiveState::kPaused;
      decision.action = LiveAction::kStep;
      break;
    case Control::kStepBack:
      // No frame before the one shown (the first of a run): the pause alone.
      decision.state = LiveState::kPaused;
      if (where.previous_frame_tick >= 0) {
        decision.action = LiveAction::kJumpBack;
        decision.to = JumpFor(control, where).to;
      } else if (state == LiveState::kPlaying) {
        decision.action = LiveAction::kPause;
      }
      break;
    case Control::kVolumeUp:
    case Control::kVolumeDown:
    case Control::kMute:
      decision.action = LiveAction::kSoundLevel;
      break;
    case Control::kCapture:
      decision.action = LiveAction::kCapture;
      break;
    default:
      if (IsJump(control)) {
        Jump jump = JumpFor(control, where);
        decision.action = jump.back ? LiveAction::kJumpBack : LiveAction::kJumpForward;
        decision.to = jump.to;
      }
      break;
  }
  return decision;
}

SoundLevel AdjustSoundLevel(SoundLevel level, Control control) {
  switch (control) {
    case Control::kVolumeUp:
      level.tenths = std::min(level.tenths + 1, 10);
      level.muted = false;
      break;
    case Control::kVolumeDown:
      level.tenths = std::max(level.tenths - 1, 0);
      level.muted = false;
      break;
    case Control::kMute:
      level.muted = !level.muted;
      break;
    default:
      break;
  }
  return level;
}

std::string SoundLevelLabel(SoundLevel level) {
  if (level.muted) return "Muted";
  if (level.tenths == 10) return "";
  return "Volume " + std::to_string(level.tenths * 10) + "%";
}

std::string ShowTime(int32_t tick) {
  int32_t seconds = std::max(tick, 0) / kTickRateHz;
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
  return text;
}

std::string StatusLabel(int part, int32_t tick) {
  // Between the reset of the clock and the first part's start the show is at its start.
  int shown = std::max(part, 0);
  char line[128];
  std::snprintf(line, sizeof line, "%d/%d %s  %s / %s", shown + 1, kShowPartCount,
                ShowPartAt(shown).title, ShowTime(tick).c_str(), ShowTime(kShowLastTick).c_str());
  return line;
}

std::string PointLabel(int part, int32_t tick) {
  return StatusLabel(part, tick) + "  tick " + std::to_string(tick);
}

std::string ProgressBar(int32_t tick, size_t columns) {
  columns = std::max<size_t>(columns, 3);
  size_t inner = columns - 2;
  std::string bar(columns, '-');
  bar.front() = '[';
  bar.back() = ']';
  // Cell i covers the ticks [i * last / inner, (i + 1) * last / inner).
  auto cell = [&](int32_t t) {
    int64_t c =
        int64_t{std::clamp(t, 0, kShowLastTick)} * static_cast<int64_t>(inner) / kShowLastTick;
    return static_cast<size_t>(std::min<int64_t>(c, static_cast<int64_t>(inner) - 1));
  };
  size_t at = cell(tick);
  for (size_t i = 0; i < at; ++i) bar[1 + i] = '=';
  for (int p = 1; p < kShowPartCount; ++p) bar[1 + cell(kPartStartTicks[p])] = '|';
  bar[1 + at] = '>';
  return bar;
}

const std::vector<KeyLine>& KeyTable() {
  auto control = [](const char* name, Control c, uint8_t screens = kAll, bool repeats = false) {
    return KeyBinding{name, KeyAction::kControl, c, screens, repeats};
  };
  auto own = [](const char* name, KeyAction action, uint8_t screens) {
    return KeyBinding{name, action, Control::kNone, screens, false};
  };
  static const std::vector<KeyLine> table = {
      {"Space",
       "pause and resume, pictures and music together (a click too)",
       "Space k",
       "Play, pause (click, tap)",
       {control("Space", Control::kPause), control("k", Control::kPause, kOnPage)}},
      {"Page Down/Up",
       "next part / this part's start\n(in its first 3 s, the previous part)",
       "Page Down, Page Up",
       "Next part, this part's start or the one before (swipe)",
       {control("PageDown", Control::kNextPart), control("PageUp", Control::kPreviousPart)}},
      {"Right/Left",
       "10 seconds forward / back (held, they repeat)",
       "\u2192 \u2190",
       "10 seconds on, back",
       {control("Right", Control::kForward, kAll, true),
        control("Left", Control::kBack, kAll, true)}},
      {"Up/Down",
       "a minute forward / back",
       "\u2191 \u2193",
       "A minute on, back",
       {control("Up", Control::kMinuteForward, kAll, true),
        control("Down", Control::kMinuteBack, kAll, true)}},
      {". ,",
       "one frame forward / back, paused",
       "",
       "One frame on, back (paused)",
       {control(".", Control::kStepForward, kAll, true),
        control(",", Control::kStepBack, kAll, true)}},
      {"9 0",
       "the sound quieter / louder (the sound device only)",
       "",
       "Volume down, up",
       {control("9", Control::kVolumeDown, kAll, true),
        control("0", Control::kVolumeUp, kAll, true)}},
      {"m", "mute and unmute", "", "Mute, sound on", {control("m", Control::kMute)}},
      {"r",
       "start and stop a capture of the show as it plays, frames and sound\n"
       "exact, into the videos folder (XDG_VIDEOS_DIR, else the current folder)",
       "",
       "",
       {control("r", Control::kCapture, kProgram)}},
      {"f, F11",
       "full screen (window; Alt+Enter and a double click too);\nEsc leaves it",
       "f F11",
       "Full screen (double click, double tap)",
       {own("f", KeyAction::kFullScreen, kAll),
        own("F11", KeyAction::kFullScreen, kOnWindow | kOnPage),
        own("Alt+Enter", KeyAction::kFullScreen, kProgram)}},
      {"Esc, q",
       "quit (exit code " + std::to_string(kExitShowEnded) + "), as closing the window does",
       "",
       "",
       {control("Esc", Control::kQuit, kProgram), control("q", Control::kQuit, kProgram)}},
      {"Ctrl-C",
       "stop at once (exit code " + std::to_string(kExitSignalBase + SIGINT) + ")",
       "",
       "",
       {own("Ctrl+c", KeyAction::kInterrupt, kOnWindow)}},
      {"F12",
       "screenshot of the current frame into the pictures folder\n"
       "(XDG_PICTURES_DIR, else the current folder) (window)",
       "",
       "",
       {own("F12", KeyAction::kScreenshot, kOnWindow)}},
  };
  return table;
}

const KeyBinding* FindKey(std::string_view name, KeyScreen screen) {
  for (const KeyLine& line : KeyTable()) {
    for (const KeyBinding& binding : line.bindings) {
      if ((binding.screens & screen) != 0 && name == binding.name) return &binding;
    }
  }
  return nullptr;
}

bool KeyTypes(std::string_view name) {
  return name == "Space" || (name.size() == 1 && name[0] > ' ' && name[0] < 0x7f);
}

const std::vector<ControlKey>& ControlKeys() {
  static const std::vector<ControlKey> keys = [] {
    std::vector<ControlKey> lines;
    for (const KeyLine& line : KeyTable()) {
      bool program = std::any_of(line.bindings.begin(), line.bindings.end(),
                                 [](const KeyBinding& b) { return (b.screens & ~kOnPage) != 0; });
      if (program) lines.push_back({line.keys, line.text});
    }
    return lines;
  }();
  return keys;
}

namespace {

// The key table's name for a character the terminal sends, "" for none.
std::string TerminalKeyName(char c) {
  if (c == ' ') return "Space";
  if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c - 'A' + 'a'));
  if (c > ' ' && c < 0x7f) return std::string(1, c);
  return "";
}

// The name of the key an escape sequence ESC [ `params` `final` (or ESC O `final`) stands for:
// the arrows and Page Up/Down, with Shift ("1;2") where the table has that; "" for none.
std::string TerminalSequenceName(std::string_view params, char final) {
  const char* key = final == 'C'                    ? "Right"
                    : final == 'D'                  ? "Left"
                    : final == 'A'                  ? "Up"
                    : final == 'B'                  ? "Down"
                    : final == '~' && params == "6" ? "PageDown"
                    : final == '~' && params == "5" ? "PageUp"
                                                    : "";
  std::string shifted = std::string("Shift+") + key;
  if (*key != '\0' && params == "1;2" && FindKey(shifted, kOnTerminal)) return shifted;
  return key;
}

}  // namespace

void TerminalKeys::Take(std::string_view name, std::vector<Control>* out) {
  const KeyBinding* binding = FindKey(name, kOnTerminal);
  if (binding == nullptr) return;
  if (binding->action == KeyAction::kFullScreen) full_screen_ = true;
  if (binding->action == KeyAction::kControl) out->push_back(binding->control);
}

void TerminalKeys::Feed(std::string_view bytes, std::vector<Control>* out) {
  pending_.append(bytes);
  size_t i = 0;
  while (i < pending_.size()) {
    char c = pending_[i];
    if (c != '\x1b') {
      Take(TerminalKeyName(c), out);
      ++i;
      continue;
    }
    // ESC [ X or ESC [ n ~ (also ESC O X from keypads in application mode).
    if (i + 1 >= pending_.size()) break;  // the rest comes with the next read
    char intro = pending_[i + 1];
    if (intro == '\x1b') {
      // Esc pressed twice: the first on its own.
      Take("Esc", out);
      ++i;
      continue;
    }
    if (intro != '[' && intro != 'O') {
      // Esc and a key sent together: that key with Alt (Alt+Enter is the full-screen key; no
      // other Alt key is in the table, and none quits).
      Take(intro == '\r' || intro == '\n' ? std::string("Alt+Enter")
                                          : "Alt+" + TerminalKeyName(intro),
           out);
      i += 2;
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
    Take(TerminalSequenceName(params, pending_[j]), out);
    i = j + 1;
  }
  pending_.erase(0, i);
}

void TerminalKeys::EndEscape(std::vector<Control>* out) {
  if (!EscapePending()) return;
  pending_.clear();
  Take("Esc", out);
}
