// The viewer's controls while the show plays live, outside the show (which reads no input):
// pausing, and jumps to the next or previous part or 10 seconds on or back. What each key means
// and where each jump lands, apart from how the window and the terminal deliver the keys.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/seek.h"

enum class Control : uint8_t { kNone, kPause, kNextPart, kPreviousPart, kForward, kBack };

inline constexpr int32_t kJumpTicks = 10 * kTicksPerSecond;

// Where a jump lands from `part` (the part playing) at `tick`, and whether it goes back (then
// the show is run again from its start at full speed).
struct Jump {
  SeekPoint to;
  bool back = false;
};
// For the four jump controls; `part` is -1 before the first part.
Jump JumpFor(Control control, int part, int32_t tick);

// The overlay's line for a point: the part's number and title, and the show's time.
std::string PointLabel(int part, int32_t tick);

// Decodes the keys a terminal sends (Space, and the escape sequences of Page Up/Down and the
// arrows); an escape sequence split across reads is completed by the next call.
class TerminalKeys {
 public:
  void Feed(std::string_view bytes, std::vector<Control>* out);

 private:
  std::string pending_;
};

// The command line of a restart from the start at `start_at` (a jump back): `argv` without
// its own --start-at and --typed, then the point and the lines read so far.
std::vector<std::string> RestartArguments(const std::vector<std::string>& argv,
                                          const std::string& start_at,
                                          const std::vector<std::string>& lines_read);
