// Live controls: jump targets, the live run's decisions, the sound's level, the overlay's
// labels and progress bar, and terminal key decoding.
#include "host/shared/controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/shared/exit_codes.h"

namespace {

// Sets of screens as bits: FindKey tests a binding's set against the screen asked for. kProgram is
// all but the page.
constexpr uint8_t kProgram = kOnWindow | kOnTerminal;
constexpr uint8_t kAll = kOnWindow | kOnTerminal | kOnPage;

// Far past the show's end: a jump there runs the show to its end.
constexpr int32_t kPastTheEnd = 1'000'000'000;

// kStepBack is left out although JumpFor has a point for it: DecideControl handles it apart, since
// it also pauses and needs a frame before the one shown.
bool IsJump(Control control) {
  switch (control) {
    case Control::kNextPart:
    case Control::kPreviousPart:
    case Control::kForward:
    case Control::kBack:
    case Control::kMinuteForward:
    case Control::kMinuteBack:
    case Control::kSecondForward:
    case Control::kSecondBack:
    case Control::kToStart:
    case Control::kToFarewell:
      return true;
    default:
      return false;
  }
}

// How far a jump by time goes.
int32_t JumpTicks(Control control) {
  // Only the distance; JumpFor adds or subtracts it. kForward and kBack take the default.
  switch (control) {
    case Control::kMinuteForward:
    case Control::kMinuteBack:
      return kMinuteTicks;
    case Control::kSecondForward:
    case Control::kSecondBack:
      return kSecondTicks;
    default:
      return kJumpTicks;
  }
}

}  // namespace

// The starts of the pinned run (the default machine with a Sound Blaster Pro), as its trace
// gives them (a test compares).
const int32_t kPartStartTicks[kShowPartCount] = {0,    934,  1302, 2401, 2618,  4310,  4423,
                                                 5850, 6056, 7250, 8500, 11376, 11434, 11434};

// The switch has no default, so a compiler that warns of unhandled enumerators points out a new
// Control without a name. The return after it serves values outside the enum.
const char* ControlName(Control control) {
  switch (control) {
    case Control::kNone:
      return nullptr;
    case Control::kPause:
      return "pause";
    case Control::kNextPart:
      return "nextPart";
    case Control::kPreviousPart:
      return "previousPart";
    case Control::kForward:
      return "forward";
    case Control::kBack:
      return "back";
    case Control::kQuit:
      return "quit";
    case Control::kStepForward:
      return "stepForward";
    case Control::kStepBack:
      return "stepBack";
    case Control::kMinuteForward:
      return "minuteForward";
    case Control::kMinuteBack:
      return "minuteBack";
    case Control::kVolumeUp:
      return "volumeUp";
    case Control::kVolumeDown:
      return "volumeDown";
    case Control::kMute:
      return "mute";
    case Control::kCapture:
      return "capture";
    case Control::kSecondForward:
      return "secondForward";
    case Control::kSecondBack:
      return "secondBack";
    case Control::kKeyList:
      return "keyList";
    case Control::kToStart:
      return "toStart";
    case Control::kToFarewell:
      return "toFarewell";
  }
  return nullptr;
}

// A point is either a part with tick -1 (the part's start) or a tick with part -1. `back` tells
// whether the point lies behind `where`, which decides the kind of jump.
Jump JumpFor(Control control, const LiveWhere& where) {
  Jump jump;
  int part = where.part;
  int32_t tick = where.tick;
  switch (control) {
    case Control::kNextPart:
      // Before the first part (part -1) this gives part 0. After the last part there is no start
      // to go to, so the jump runs past the end.
      jump.to = part + 1 < kShowPartCount ? SeekPoint{part + 1, -1} : SeekPoint{-1, kPastTheEnd};
      break;
    case Control::kPreviousPart: {
      // Well into a part: back to its start, as a player goes to a chapter's start first.
      bool into = part >= 0 && where.part_start_tick >= 0 &&
                  tick - where.part_start_tick > kPartRestartTicks;
      // For example, in part 4 more than kPartRestartTicks after its start this gives part 4, and
      // sooner it gives part 3. Part 0 stays at 0. With the start unknown (-1) it goes to the part
      // before.
      jump.to = SeekPoint{into ? part : std::max(part - 1, 0), -1};
      jump.back = true;
      break;
    }
    case Control::kForward:
    case Control::kMinuteForward:
    case Control::kSecondForward:
      // Not held to the show's end: a tick past it is let through, while the way back stops at 0.
      jump.to = SeekPoint{-1, tick + JumpTicks(control)};
      break;
    case Control::kBack:
    case Control::kMinuteBack:
    case Control::kSecondBack:
      jump.to = SeekPoint{-1, std::max(tick - JumpTicks(control), 0)};
      jump.back = true;
      break;
    case Control::kStepBack:
      jump.to = SeekPoint{-1, std::max(where.previous_frame_tick, 0)};
      jump.back = true;
      break;
    case Control::kToStart:
      jump.to = SeekPoint{0, -1};
      jump.back = true;
      break;
    case Control::kToFarewell:
      jump.to = SeekPoint{-1, kFarewellTick};
      // The one jump to a fixed tick that can go either way, so its direction comes from where the
      // show is.
      jump.back = tick > kFarewellTick;
      break;
    default:
      break;
  }
  return jump;
}

// For callers that know neither the part's start nor the frame before: kPreviousPart then goes to
// the part before however far into the part the tick is, and kStepBack goes to tick 0.
Jump JumpFor(Control control, int part, int32_t tick) {
  return JumpFor(control, LiveWhere{part, tick, -1, -1});
}

// Carries nothing out: it returns the next state and the action for the caller to perform. A jump
// leaves the state as it was, so a paused run stays paused across it; a frame step either way ends
// paused.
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
      // Pressed while playing, this both pauses and steps, in one action.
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
        // A run that is already paused does not come here: it has nothing to do and keeps the
        // default action.
        decision.action = LiveAction::kPause;
      }
      break;
    case Control::kVolumeUp:
    case Control::kVolumeDown:
    case Control::kMute:
      // One action stands for all three keys, so the control itself is still needed to work out
      // the new level, in AdjustSoundLevel.
      decision.action = LiveAction::kSoundLevel;
      break;
    case Control::kCapture:
      decision.action = LiveAction::kCapture;
      break;
    case Control::kKeyList:
      decision.action = LiveAction::kKeyList;
      break;
    default:
      // A control that is neither handled above nor listed in IsJump leaves the state and the
      // default action alone, so a new jump has to be added to IsJump as well as to JumpFor.
      if (IsJump(control)) {
        Jump jump = JumpFor(control, where);
        decision.action = jump.back ? LiveAction::kJumpBack : LiveAction::kJumpForward;
        decision.to = jump.to;
      }
      break;
  }
  return decision;
}

namespace {

// Whether `control` lands from `at` by the point alone, for a run of jumps.
bool LandsFrom(Control control, const SeekPoint& at) {
  // Folding needs a place that is known without running the show. After a jump to a part its tick
  // is not known, and after a jump to a time its part is not, so Page Down twice folds into one
  // jump, but Page Down and then Right does not. Home and End need no starting place.
  switch (control) {
    case Control::kToStart:
    case Control::kToFarewell:
      return true;
    case Control::kNextPart:
    case Control::kPreviousPart:
      return at.part >= 0;
    case Control::kForward:
    case Control::kBack:
    case Control::kMinuteForward:
    case Control::kMinuteBack:
    case Control::kSecondForward:
    case Control::kSecondBack:
      // Past the end there is no real time to count from: ten seconds back from kPastTheEnd would
      // still be far past the show.
      return at.part < 0 && at.tick != kPastTheEnd;
    default:
      return false;
  }
}

}  // namespace

// Folds jumps waiting in a row into one, so that the show is not run to each point between. From
// tick t, Right, Right, Left gives one jump to t + kJumpTicks with *taken = 3. The caller drops
// the first *taken controls and asks again for the rest, which were not looked into.
LiveDecision DecideJumps(LiveState state, std::span<const Control> controls, const LiveWhere& where,
                         size_t* taken) {
  *taken = controls.empty() ? 0 : 1;
  if (controls.empty()) return LiveDecision{state, LiveAction::kNone, {}};
  LiveDecision decision = DecideControl(state, controls[0], where);
  bool jump =
      decision.action == LiveAction::kJumpForward || decision.action == LiveAction::kJumpBack;
  // A step back starts from the frame now shown; the frame before its landing point is not known,
  // so a second step cannot be added to it.
  if (!jump || controls[0] == Control::kStepBack) return decision;
  while (*taken < controls.size() && LandsFrom(controls[*taken], decision.to)) {
    // Landed at a part's start, or at a time: the part's start is no time into it.
    SeekPoint at = decision.to;
    // With tick and start both 0, the show counts as just at the part's start, so Page Up goes on
    // to the part before. From part 4, Page Down and Page Up give 5 and then 4.
    LiveWhere from = at.part >= 0 ? LiveWhere{at.part, 0, 0, -1} : LiveWhere{-1, at.tick, -1, -1};
    decision.to = JumpFor(controls[(*taken)++], from).to;
  }
  if (*taken == 1) return decision;
  const SeekPoint& to = decision.to;
  // The direction is that of the whole run of jumps, not of its first or last: Left, Right, Right
  // goes forward. A landing at the current part's own start is a jump back, since that start has
  // been passed.
  bool back = to.part >= 0 ? where.part >= 0 && to.part <= where.part : to.tick < where.tick;
  decision.action = back ? LiveAction::kJumpBack : LiveAction::kJumpForward;
  // Jumps that cancel out, such as Right then Left, do nothing but still count as taken. Near the
  // start they need not cancel: Left from tick 5 stops at 0, and Right then lands at kJumpTicks,
  // not at 5.
  if (to.part < 0 && to.tick == where.tick) decision = LiveDecision{state, LiveAction::kNone, {}};
  return decision;
}

// tenths stays within 0 to 10. Muting keeps it, so unmuting returns to the same level; a volume
// key while muted moves on from the kept level and turns the sound on, so muted at 4, up gives 5
// and sounding.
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

// Full volume needs no label and gives an empty string, but muting is told at any level. Three
// tenths give "Volume 30%".
std::string SoundLevelLabel(SoundLevel level) {
  if (level.muted) return "Muted";
  if (level.tenths == 10) return "";
  return "Volume " + std::to_string(level.tenths * 10) + "%";
}

// Rounds down to the whole second and takes a tick before the start as 0:00. Minutes do not roll
// over into hours: 3700 seconds read "61:40".
std::string ShowTime(int32_t tick) {
  int32_t seconds = std::max(tick, 0) / kTickRateHz;
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
  return text;
}

// Parts count from 0 in the code and from 1 on the screen. No part (-1) has no label, which is why
// StatusLabel raises it to 0 first.
std::string PartLabel(int part) {
  if (part < 0) return "";
  char line[96];
  std::snprintf(line, sizeof line, "%d/%d %s", part + 1, kShowPartCount, ShowPartAt(part).title);
  return line;
}

std::string TimeOfShowLabel(int32_t tick) {
  char line[48];
  std::snprintf(line, sizeof line, "%s / %s", ShowTime(tick).c_str(),
                ShowTime(kShowLastTick).c_str());
  return line;
}

std::string StatusLabel(int part, int32_t tick) {
  // Between the reset of the clock and the first part's start the show is at its start.
  char line[128];
  std::snprintf(line, sizeof line, "%s  %s", PartLabel(std::max(part, 0)).c_str(),
                TimeOfShowLabel(tick).c_str());
  return line;
}

// Goes by the starts of the pinned run, which must not descend. The last start at or before the
// tick wins: 2500 is in part 3 (from 2401). The last two parts both start at 11434, so that tick
// gives part 13 and part 12 is never returned.
int PartAtTick(int32_t tick) {
  int part = 0;
  for (int p = 1; p < kShowPartCount; ++p) {
    if (kPartStartTicks[p] <= tick) part = p;
  }
  return part;
}

std::optional<std::string> ReplayAfterTheEnd(Control control) {
  const int last = kShowPartCount - 1;
  // The ended show is treated as paused on its last tick, with no frame before it, so a step back
  // asks for no replay.
  LiveWhere end{last, kShowLastTick, kPartStartTicks[last], -1};
  LiveDecision decision = DecideControl(LiveState::kPaused, control, end);
  // Pause, taken as a resume, gives an empty argument, and a jump back gives its point written
  // out. Any other control, a jump forward among them, gives nullopt.
  if (decision.action == LiveAction::kResume) return "";
  if (decision.action != LiveAction::kJumpBack) return std::nullopt;
  return SeekPointArgument(decision.to);
}

std::string PointLabel(int part, int32_t tick) {
  return StatusLabel(part, tick) + "  tick " + std::to_string(tick);
}

std::string ProgressBar(int32_t tick, size_t columns) {
  // Room for the two brackets and one cell at the least; `columns - 2` is unsigned and would wrap
  // round below 2.
  columns = std::max<size_t>(columns, 3);
  size_t inner = columns - 2;
  std::string bar(columns, '-');
  bar.front() = '[';
  bar.back() = ']';
  // Cell i covers the ticks [i * last / inner, (i + 1) * last / inner).
  auto cell = [&](int32_t t) {
    // Multiplied in 64 bits, so a wide bar cannot overflow. The last tick comes out as `inner`,
    // one cell too far, and the min brings it back. With 12 columns, inner is 10, and a tick 55%
    // of the way through falls in cell 5.
    int64_t c =
        int64_t{std::clamp(t, 0, kShowLastTick)} * static_cast<int64_t>(inner) / kShowLastTick;
    return static_cast<size_t>(std::min<int64_t>(c, static_cast<int64_t>(inner) - 1));
  };
  size_t at = cell(tick);
  for (size_t i = 0; i < at; ++i) bar[1 + i] = '=';
  // The order of drawing matters: part marks go over the played stretch, and the position goes
  // last so that a mark cannot hide it. Part 0 gets no mark, as it starts at the left edge.
  for (int p = 1; p < kShowPartCount; ++p) bar[1 + cell(kPartStartTicks[p])] = '|';
  bar[1 + at] = '>';
  return bar;
}

int32_t ProgressBarTick(double cell, size_t columns) {
  columns = std::max<size_t>(columns, 3);
  double inner = static_cast<double>(columns - 2);
  // Undoes ProgressBar's cell, counting the bracket as 0 and the first cell as 1. Rounding up
  // keeps the tick inside the cell: with a last tick of 100 and 30 cells, cell 2 begins at 3.33,
  // and tick 4 is drawn there while 3 would be drawn in cell 1. The brackets and beyond are
  // clamped to the show's ends.
  double tick = std::ceil((cell - 1) * kShowLastTick / inner);
  return static_cast<int32_t>(std::clamp(tick, 0.0, static_cast<double>(kShowLastTick)));
}

std::optional<Jump> JumpToTick(int32_t tick, int32_t from_tick) {
  // Held to the farewell's tick, so a point picked later than that lands on the farewell. If the
  // show is already at the resulting tick, there is no jump.
  int32_t to = std::clamp(tick, 0, kFarewellTick);
  if (to == from_tick) return std::nullopt;
  return Jump{SeekPoint{-1, to}, to < from_tick};
}

namespace {

// The quitting keys' lines name the exit codes.
static_assert(kExitShowEnded == 0 && kExitSignalBase + SIGINT == 130);

// The bindings below name these rows by index, counted from 0 (the mute row is 7), so a row put in
// or moved means renumbering their `line` values.
constexpr KeyLine kKeyLines[] = {
    {"Space, k, p", "pause and resume, pictures and music together (a click too)", "Space k p",
     "Play, pause (click, tap)", "pause"},
    {"Page Down/Up", "next part / this part's start\n(in its first 3 s, the previous part)",
     "Page Down, Page Up", "Next part, this part's start or the one before (swipe)",
     "part on, back"},
    {"Right/Left",
     "10 seconds forward / back (held, they repeat; the wheel\ntoo, in the window); with Shift, "
     "1 second",
     "\u2192 \u2190", "10 seconds on, back; with Shift, 1 second", "10 s, Shift 1 s"},
    {"Up/Down", "a minute forward / back", "\u2191 \u2193", "A minute on, back", "a minute"},
    {"Home/End", "the start / the farewell, the closing part", "Home End",
     "The start, the farewell", "start, end"},
    {". ,", "one frame forward / back, paused", "", "One frame on, back (paused)", "a frame"},
    {"9 0", "the sound quieter / louder (the sound device only)", "", "Volume down, up", "volume"},
    {"m", "mute and unmute", "", "Mute, sound on", "mute"},
    {"r",
     "start and stop a capture of the show as it plays, frames and sound\n"
     "exact, into the videos folder (XDG_VIDEOS_DIR, else the home folder)",
     "", "", "capture"},
    {"f, F11", "full screen (window; Alt+Enter and a double click too);\nEsc leaves it", "f F11",
     "Full screen (double click, double tap)", "full screen"},
    {"Esc, q", "quit (exit code 0), as closing the window does", "", "", "quit"},
    {"Ctrl-C", "stop at once (exit code 130)", "", "", ""},
    {"F12",
     "screenshot of the current frame into the pictures folder\n"
     "(XDG_PICTURES_DIR, else the home folder) (window)",
     "", "", "screenshot"},
    {"?", "the list of keys over the picture, and off again", "", "These keys", "these keys"},
};

constexpr KeyBinding Key(const char* name, Control control, uint8_t line, uint8_t screens = kAll,
                         bool repeats = false) {
  return {name, KeyAction::kControl, control, screens, repeats, line};
}
// For keys that act on something other than the show's controls: they carry kNone, do not repeat,
// and must name their screens.
constexpr KeyBinding Own(const char* name, KeyAction action, uint8_t line, uint8_t screens) {
  return {name, action, Control::kNone, screens, false, line};
}
constexpr bool kRepeats = true;

// Names must be spelled just as the key readers give them: TerminalKeys makes letters lower case
// and writes "Shift+Right" and "Alt+Enter". A key may appear with different screens, as the
// full-screen keys do.
constexpr KeyBinding kKeyBindings[] = {
    Key("Space", Control::kPause, 0),
    Key("k", Control::kPause, 0),
    Key("p", Control::kPause, 0),
    Key("PageDown", Control::kNextPart, 1),
    Key("PageUp", Control::kPreviousPart, 1),
    Key("Right", Control::kForward, 2, kAll, kRepeats),
    Key("Left", Control::kBack, 2, kAll, kRepeats),
    Key("Shift+Right", Control::kSecondForward, 2, kAll, kRepeats),
    Key("Shift+Left", Control::kSecondBack, 2, kAll, kRepeats),
    Key("Up", Control::kMinuteForward, 3, kAll, kRepeats),
    Key("Down", Control::kMinuteBack, 3, kAll, kRepeats),
    Key("Home", Control::kToStart, 4),
    Key("End", Control::kToFarewell, 4),
    Key(".", Control::kStepForward, 5, kAll, kRepeats),
    Key(",", Control::kStepBack, 5, kAll, kRepeats),
    Key("9", Control::kVolumeDown, 6, kAll, kRepeats),
    Key("0", Control::kVolumeUp, 6, kAll, kRepeats),
    Key("m", Control::kMute, 7),
    Key("r", Control::kCapture, 8, kProgram),
    Own("f", KeyAction::kFullScreen, 9, kAll),
    Own("F11", KeyAction::kFullScreen, 9, kOnWindow | kOnPage),
    Own("Alt+Enter", KeyAction::kFullScreen, 9, kProgram),
    Key("Esc", Control::kQuit, 10, kProgram),
    Key("q", Control::kQuit, 10, kProgram),
    Own("Ctrl+c", KeyAction::kInterrupt, 11, kOnWindow),
    Own("F12", KeyAction::kScreenshot, 12, kOnWindow),
    Key("?", Control::kKeyList, 13),
};

}  // namespace

std::span<const KeyLine> KeyLines() { return kKeyLines; }
std::span<const KeyBinding> KeyBindings() { return kKeyBindings; }

// The match is exact, including case, and the first row that fits wins. A key bound only elsewhere
// gives null, as F12 does on a terminal. The pointer is into the static table and stays valid.
const KeyBinding* FindKey(std::string_view name, KeyScreen screen) {
  for (const KeyBinding& binding : kKeyBindings) {
    if ((binding.screens & screen) != 0 && name == binding.name) return &binding;
  }
  return nullptr;
}

// True for keys that produce a character: "Space" by name, or a single one from '!' to '~'. Names
// such as "Up" or "F11" do not.
bool KeyTypes(std::string_view name) {
  return name == "Space" || (name.size() == 1 && name[0] > ' ' && name[0] < 0x7f);
}

std::string KeyListText() {
  std::string text;
  for (const KeyLine& line : kKeyLines) {
    if (*line.brief == '\0') continue;
    if (!text.empty()) text += "  ";
    text += std::string(line.keys) + ": " + line.brief;
  }
  return text;
}

std::vector<KeyLine> ControlKeys() {
  std::vector<KeyLine> lines;
  for (const KeyLine& line : kKeyLines) {
    if (*line.text != '\0') lines.push_back(line);
  }
  return lines;
}

namespace {

// The key table's name for a character the terminal sends ("" for none), in `one` when it is
// the character itself.
const char* TerminalKeyName(char c, char (&one)[2]) {
  if (c == ' ') return "Space";
  // Control characters, DEL and the bytes of non-ASCII characters have no name, and the empty name
  // finds no binding.
  if (c <= ' ' || c >= 0x7f) return "";
  // Capitals are folded, so keys work with Caps Lock on. The returned name lies in the caller's
  // buffer and lasts only as long as that does.
  one[0] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  one[1] = '\0';
  return one;
}

// The name of the key an escape sequence ESC [ `params` `final` (or ESC O `final`) stands for:
// the arrows and Page Up/Down, with Shift ("1;2") where the table has that; "" for none.
const char* TerminalSequenceName(std::string_view params, char final, char (&shifted)[16]) {
  // Home and End are sent in several forms by different terminals. For the letter endings the
  // parameters are not checked, so an arrow with another modifier, such as "1;5", acts as the
  // plain arrow.
  const char* key = final == 'C'                    ? "Right"
                    : final == 'D'                  ? "Left"
                    : final == 'A'                  ? "Up"
                    : final == 'B'                  ? "Down"
                    : final == '~' && params == "6" ? "PageDown"
                    : final == '~' && params == "5" ? "PageUp"
                    : final == 'H' || (final == '~' && (params == "1" || params == "7")) ? "Home"
                    : final == 'F' || (final == '~' && (params == "4" || params == "8")) ? "End"
                                                                                         : "";
  std::snprintf(shifted, sizeof shifted, "Shift+%s", key);
  // Shift counts only where the table has such a key: Shift+Right is found, while Shift+Up falls
  // back to "Up".
  if (*key != '\0' && params == "1;2" && FindKey(shifted, kOnTerminal)) return shifted;
  return key;
}

}  // namespace

void TerminalKeys::Take(std::string_view name, std::vector<Control>* out) {
  const KeyBinding* binding = FindKey(name, kOnTerminal);
  if (binding == nullptr) return;
  // Full screen is not a Control, so it is kept as a flag instead of going into `out`; actions
  // other than these two are ignored here.
  if (binding->action == KeyAction::kFullScreen) full_screen_ = true;
  if (binding->action == KeyAction::kControl) out->push_back(binding->control);
}

void TerminalKeys::Feed(std::string_view bytes, std::vector<Control>* out) {
  // A sequence can be split between reads, so the unfinished end stays in pending_. If one read
  // ends with ESC [ and the next brings C, the two together give one Right.
  pending_.append(bytes);
  size_t i = 0;
  while (i < pending_.size()) {
    char c = pending_[i];
    if (c != '\x1b') {
      char one[2];
      Take(TerminalKeyName(c, one), out);
      ++i;
      continue;
    }
    // ESC [ X or ESC [ n ~ (also ESC O X from keypads in application mode).
    if (i + 1 >= pending_.size()) break;  // the rest comes with the next read
    char intro = pending_[i + 1];
    if (intro == '\x1b') {
      // Esc pressed twice: the first on its own.
      Take("Esc", out);
      // Only the first Esc is used up; the second may begin a sequence of its own, so ESC ESC [ C
      // gives Esc and then Right.
      ++i;
      continue;
    }
    if (intro != '[' && intro != 'O') {
      // Esc and a key sent together: that key with Alt (Alt+Enter is the full-screen key; no
      // other Alt key is in the table, and none quits).
      char one[2], alt[16];
      std::snprintf(alt, sizeof alt, "Alt+%s",
                    intro == '\r' || intro == '\n' ? "Enter" : TerminalKeyName(intro, one));
      Take(alt, out);
      // Both bytes are used up even when no Alt key matches; otherwise the letter would then act
      // as if pressed alone, and Alt+q would quit.
      i += 2;
      continue;
    }
    // Skips the numbers and semicolons to find the final byte. For ESC [ 1 ; 2 C, j stops at 5 on
    // the C, the parameters are "1;2", and reading goes on at 6.
    size_t j = i + 2;
    while (j < pending_.size() && pending_[j] >= '0' && pending_[j] <= '9') ++j;
    while (j < pending_.size() && pending_[j] == ';') {
      ++j;
      while (j < pending_.size() && pending_[j] >= '0' && pending_[j] <= '9') ++j;
    }
    if (j >= pending_.size()) break;  // the sequence goes on in the next read
    std::string_view params(pending_.data() + i + 2, j - i - 2);
    char shifted[16];
    // An unknown sequence is swallowed whole, so its digits are not read as keys: in ESC [ 2 0 ~
    // the 0 would otherwise turn the volume up.
    Take(TerminalSequenceName(params, pending_[j], shifted), out);
    i = j + 1;
  }
  // Done after the loop, since `params` points into pending_ while a sequence is read. What
  // remains is an unfinished sequence, or nothing.
  pending_.erase(0, i);
}

// Esc pressed alone looks like the start of a sequence, so Feed holds it back. This is for the
// caller to use when no more bytes follow: what is held is dropped and taken as one press of Esc,
// which quits.
void TerminalKeys::EndEscape(std::vector<Control>* out) {
  if (!EscapePending()) return;
  pending_.clear();
  Take("Esc", out);
}
