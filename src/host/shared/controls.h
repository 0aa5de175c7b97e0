// The viewer's controls while the show plays live, outside the show (which reads no input):
// pausing, jumps to the next or previous part or 10 seconds on or back, and quitting. What each
// key means, where each jump lands and what the live run does with a control in each state,
// apart from how the window and the terminal deliver the keys.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/shared/start_points.h"

enum class Control : uint8_t { kNone, kPause, kNextPart, kPreviousPart, kForward, kBack, kQuit };

inline constexpr int32_t kJumpTicks = 10 * kTickRateHz;

// Where a jump lands from `part` (the part playing) at `tick`, and whether it goes back (then
// the show runs again from its start, at full speed, to the point).
struct Jump {
  SeekPoint to;
  bool back = false;
};
// For the four jump controls; `part` is -1 before the first part.
Jump JumpFor(Control control, int part, int32_t tick);

// The live run's state and what it does with a control: the whole policy of pausing, jumping
// and quitting, pure, so that every case can be tested with a table.
enum class LiveState : uint8_t { kPlaying, kPaused };
enum class LiveAction : uint8_t {
  kNone,         // nothing changes
  kPause,        // the clock and the music stand still
  kResume,       // both go on from where they stood
  kJumpForward,  // the show runs ahead headless to `to`
  kJumpBack,     // the show runs again from its start headless to `to`
  kQuit,         // the viewer chose to stop: exit 0
};
struct LiveWhere {
  int part = -1;      // the part playing, -1 before the first
  int32_t tick = 0;   // the show's tick at the frame last shown
};
struct LiveDecision {
  LiveState state = LiveState::kPlaying;  // the state after the control
  LiveAction action = LiveAction::kNone;
  SeekPoint to;  // for the jumps
  bool operator==(const LiveDecision&) const = default;
};
// A jump while paused ends the pause at its point; quitting works in every state.
LiveDecision DecideControl(LiveState state, Control control, LiveWhere where);

// The overlay's line for a point: the part's number and title, and the show's time.
std::string PointLabel(int part, int32_t tick);

// Decodes the keys a terminal sends (Space, q, Esc, and the escape sequences of Page Up/Down
// and the arrows); an escape sequence split across reads is completed by the next call.
class TerminalKeys {
 public:
  void Feed(std::string_view bytes, std::vector<Control>* out);
  // An Esc held back in case a sequence follows: when no more bytes come, it is the Esc key.
  bool EscapePending() const { return pending_ == "\x1b"; }
  void EndEscape(std::vector<Control>* out);

 private:
  std::string pending_;
};
