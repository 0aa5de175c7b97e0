// The viewer's controls while the show plays live, outside the show (which reads no input):
// pausing, stepping a frame, jumps to the next or previous part or 10 seconds or a minute on or
// back, the sound's level, and quitting. What each key means, where each jump lands, what the
// live run does with a control in each state and what the overlay says, apart from how the
// window, the terminal and the page deliver the keys.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/shared/start_points.h"

// The numbers are the page's too: new controls go at the end.
enum class Control : uint8_t {
  kNone,
  kPause,
  kNextPart,
  kPreviousPart,
  kForward,
  kBack,
  kQuit,
  kStepForward,  // one frame on, paused
  kStepBack,     // one frame back, paused
  kMinuteForward,
  kMinuteBack,
  kVolumeUp,
  kVolumeDown,
  kMute,     // mute and unmute
  kCapture,  // start and stop a capture of what is watched
  kSecondForward,
  kSecondBack,
  kKeyList,     // the list of keys over the picture and off again
  kToStart,     // the show's start
  kToFarewell,  // the farewell, which types itself over the closing part
};

// The control's name as the page knows it ("pause", "nextPart", ...); null for a number that is
// no control (kNone has none). Every control has one: the page's table is written from these.
const char* ControlName(Control control);

inline constexpr int32_t kJumpTicks = 10 * kTickRateHz;
inline constexpr int32_t kSecondTicks = kTickRateHz;
inline constexpr int32_t kMinuteTicks = 60 * kTickRateHz;
// Page Up this far into a part goes back to the part's start; sooner, to the previous part.
inline constexpr int32_t kPartRestartTicks = 3 * kTickRateHz;

// Where the show is when a control comes.
struct LiveWhere {
  int part = -1;                     // the part playing, -1 before the first
  int32_t tick = 0;                  // the show's tick at the frame last shown
  int32_t part_start_tick = -1;      // the tick its part began at, -1 when not known
  int32_t previous_frame_tick = -1;  // the tick of the frame before it, -1 when none
};

// Where a jump lands, and whether it goes back (then the show runs again from its start, at
// full speed, to the point).
struct Jump {
  SeekPoint to;
  bool back = false;
  bool operator==(const Jump&) const = default;
};
// For the jump controls (parts, 10 seconds, a minute, a frame back, the start, the farewell).
Jump JumpFor(Control control, const LiveWhere& where);
Jump JumpFor(Control control, int part, int32_t tick);

// The live run's state and what it does with a control: the whole policy of pausing, stepping,
// jumping, the sound's level and quitting, pure, so that every case can be tested with a table.
enum class LiveState : uint8_t { kPlaying, kPaused };
enum class LiveAction : uint8_t {
  kNone,         // nothing changes
  kPause,        // the clock and the music stand still
  kResume,       // both go on from where they stood
  kJumpForward,  // the show runs ahead headless to `to`
  kJumpBack,     // the show runs again from its start headless to `to`
  kQuit,         // the viewer chose to stop: exit 0
  kStep,         // one frame is shown, then the clock stands still again (the music stays)
  kSoundLevel,   // the level changes (AdjustSoundLevel), nothing else
  kCapture,      // a capture starts, or the one being made ends, nothing else
  kKeyList,      // the list of keys shows, or goes, nothing else
};
struct LiveDecision {
  LiveState state = LiveState::kPlaying;  // the state after the control
  LiveAction action = LiveAction::kNone;
  SeekPoint to;  // for the jumps
  bool operator==(const LiveDecision&) const = default;
};
// A jump keeps the state: paused, it lands paused (stills can be browsed). A frame step pauses
// first when playing. Quitting works in every state.
LiveDecision DecideControl(LiveState state, Control control, const LiveWhere& where);
// Jump controls read together, as one jump (a held key's repeats, keys given while a jump was
// being made): each goes on from where the one before it lands, and the whole run lands once,
// on or back as its last point lies from `where`, or nowhere when it comes back to the tick it
// left. The run is the first of `controls` and each after it that lands from the point alone:
// a jump by time after one to a time, by parts after one to a part's start, the start and the
// farewell after any. `*taken` is how many it took (1 for a control that is no jump, or a frame
// back, which lands from the frame shown).
LiveDecision DecideJumps(LiveState state, std::span<const Control> controls, const LiveWhere& where,
                         size_t* taken);

// The sound device's level: in tenths from 0 to 10 (9 lowers, 0 raises), and mute (m). The
// files (WAV, recording) keep the card's own samples whatever the level.
struct SoundLevel {
  int tenths = 10;
  bool muted = false;
  // The factor the device's samples are scaled by, in 1/256.
  int Gain256() const { return muted ? 0 : tenths * 256 / 10; }
  bool operator==(const SoundLevel&) const = default;
};
SoundLevel AdjustSoundLevel(SoundLevel level, Control control);
// "Muted", "Volume 70%"; empty at the full level.
std::string SoundLevelLabel(SoundLevel level);

// Nominal ticks at which each part begins (the default machine; a slower one arrives later),
// for the progress bar's marks.
extern const int32_t kPartStartTicks[kShowPartCount];

// The show's time "M:SS" at `tick`.
std::string ShowTime(int32_t tick);
// The overlay's line for a point: the part's number and title (the first part before it
// begins), the show's time against its whole length, and the tick: "7/14 Plasma  0:58 / 3:07
// tick 4423".
std::string PointLabel(int part, int32_t tick);
// The line for a window title or a status line: "7/14 Plasma  0:58 / 3:07".
std::string StatusLabel(int part, int32_t tick);
// The part's number and title, "7/14 Plasma"; empty before the first part (-1).
std::string PartLabel(int part);
// The show's time against its whole length, "0:58 / 3:07".
std::string TimeOfShowLabel(int32_t tick);
// The part playing at `tick` as the parts' nominal starts have it (of two parts that begin at
// the same tick, the later).
int PartAtTick(int32_t tick);
// After the end of the show (its last screen stays): the point a control plays the show again
// from, as --start-at's value ("" the start), or nothing. A pause plays it from the start, a
// jump back plays it from where the jump lands from the end.
std::optional<std::string> ReplayAfterTheEnd(Control control);
// A progress bar `columns` characters wide, ends included: "[==|===>--|----]": played '=',
// the point '>', to come '-', and '|' where a part begins.
std::string ProgressBar(int32_t tick, size_t columns);
// The tick under a point `cell` characters into that bar (a fraction: where in the character),
// for the mouse: the inner characters cover the show from 0 to kShowLastTick as the bar draws
// them, so that the bar drawn at the tick puts its '>' in the character clicked; the ends and
// beyond are the show's ends.
int32_t ProgressBarTick(double cell, size_t columns);
// A jump to any tick (the seek bar), on or back as it lies from `from_tick`; never past the
// farewell, so that a jump never ends the show. Nothing when it lands where the show is.
std::optional<Jump> JumpToTick(int32_t tick, int32_t from_tick);

// The keys: one table for the window, the terminal and the page, from which --help, the
// manual's KEYS and the page's key list are written. The window's and the terminal's decoders
// give each raw key its name here ("Space", "PageDown", "Right", "Shift+Right", "q", "F11",
// "Alt+Enter", "Ctrl+c"; letters in lower case), and the page does the same with the browser's.

// What a key does: a live control, or the screen's own.
enum class KeyAction : uint8_t {
  kControl,     // the binding's control
  kFullScreen,  // full screen and back (the window; from the terminal, the window's)
  kScreenshot,  // the window's screenshot
  kInterrupt,   // stop at once, as Ctrl-C on the terminal
};

// The screens a key acts on, as a mask.
enum KeyScreen : uint8_t {
  kOnWindow = 1,
  kOnTerminal = 2,
  kOnPage = 4,
};

struct KeyBinding {
  const char* name;  // as the decoders name it
  KeyAction action;
  Control control;
  uint8_t screens;
  bool repeats;  // held down, it repeats as the desktop repeats it
  uint8_t line;  // its line of the key list (KeyLines)
};

// A line of the key list: the keys as the list writes them and what they do (lines after the
// first go under it), and the page's words for them.
struct KeyLine {
  const char* keys;
  const char* text;       // empty: not on --help's and the manual's list
  const char* page_keys;  // empty: `keys`
  const char* page_text;  // empty: not on the page's list
  const char* brief;      // the list over the picture (the key list control)
};
std::span<const KeyLine> KeyLines();
std::span<const KeyBinding> KeyBindings();
// The binding of the key named `name` on `screen`, or null: the name as given, modifiers
// included, and nothing else (a decoder that ignores a modifier asks again without it).
const KeyBinding* FindKey(std::string_view name, KeyScreen screen);
// A key that types a character into a keyboard line (a letter, a digit, a sign, Space): it is
// the line's while one is read.
bool KeyTypes(std::string_view name);
// The lines --help and the manual list: those with a key for the window or the terminal.
std::vector<KeyLine> ControlKeys();
// The key list over the picture: each line's keys and its brief, in fields two spaces apart.
std::string KeyListText();

// Decodes the keys a terminal sends into the key table's names (characters, Esc, and the
// escape sequences of Page Up/Down and the arrows, with Shift), and those into controls. An Esc
// followed by another key at once is that key with Alt (Alt+Enter: full screen); an escape sequence
// or an Alt key split across reads is completed by the next call; an Esc with nothing after it for
// a moment is the Esc key.
class TerminalKeys {
 public:
  void Feed(std::string_view bytes, std::vector<Control>* out);
  // An Esc held back in case a sequence follows: when no more bytes come, it is the Esc key.
  bool EscapePending() const { return pending_ == "\x1b"; }
  void EndEscape(std::vector<Control>* out);
  // Alt+Enter or f, since the last call (full screen, for the window).
  bool TakeFullScreen() { return std::exchange(full_screen_, false); }

 private:
  // Acts on the key named `name` as the table has it for the terminal.
  void Take(std::string_view name, std::vector<Control>* out);

  std::string pending_;
  bool full_screen_ = false;
};
