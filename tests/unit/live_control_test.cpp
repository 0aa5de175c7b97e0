// The live run's policy: what every control does in every state, from the places of the show
// where the jumps behave differently (before the first part, the first part, the middle, the
// last part, the first seconds).
#include <gtest/gtest.h>

#include "host/shared/controls.h"

namespace {

constexpr LiveState kPlay = LiveState::kPlaying;
constexpr LiveState kHold = LiveState::kPaused;
constexpr int32_t kPast = 1'000'000'000;  // a jump past the last part runs on to the end

TEST(LiveControl, EveryControlInEveryStateFromEveryKindOfPlace) {
  struct Case {
    LiveState state;
    Control control;
    LiveWhere where;
    LiveDecision want;
  } cases[] = {
      // Nothing pressed: nothing changes, playing or paused.
      {kPlay, Control::kNone, {6, 5000}, {kPlay, LiveAction::kNone, {}}},
      {kHold, Control::kNone, {6, 5000}, {kHold, LiveAction::kNone, {}}},
      // Space pauses and resumes.
      {kPlay, Control::kPause, {6, 5000}, {kHold, LiveAction::kPause, {}}},
      {kHold, Control::kPause, {6, 5000}, {kPlay, LiveAction::kResume, {}}},
      // Esc and q quit in either state.
      {kPlay, Control::kQuit, {6, 5000}, {kPlay, LiveAction::kQuit, {}}},
      {kHold, Control::kQuit, {6, 5000}, {kHold, LiveAction::kQuit, {}}},
      // Next part: on to the next, and from the last on to the end; a pause ends there.
      {kPlay, Control::kNextPart, {6, 5000}, {kPlay, LiveAction::kJumpForward, {7, -1}}},
      {kHold, Control::kNextPart, {6, 5000}, {kPlay, LiveAction::kJumpForward, {7, -1}}},
      {kPlay, Control::kNextPart, {-1, 0}, {kPlay, LiveAction::kJumpForward, {0, -1}}},
      {kPlay, Control::kNextPart, {12, 11434}, {kPlay, LiveAction::kJumpForward, {13, -1}}},
      {kPlay, Control::kNextPart, {13, 12000}, {kPlay, LiveAction::kJumpForward, {-1, kPast}}},
      // Previous part: back one, and from the first to its own start.
      {kPlay, Control::kPreviousPart, {6, 5000}, {kPlay, LiveAction::kJumpBack, {5, -1}}},
      {kHold, Control::kPreviousPart, {6, 5000}, {kPlay, LiveAction::kJumpBack, {5, -1}}},
      {kPlay, Control::kPreviousPart, {0, 100}, {kPlay, LiveAction::kJumpBack, {0, -1}}},
      {kPlay, Control::kPreviousPart, {13, 12000}, {kPlay, LiveAction::kJumpBack, {12, -1}}},
      // Ten seconds on and back, not before the show's start.
      {kPlay, Control::kForward, {6, 5000}, {kPlay, LiveAction::kJumpForward, {-1, 5750}}},
      {kHold, Control::kForward, {6, 5000}, {kPlay, LiveAction::kJumpForward, {-1, 5750}}},
      {kPlay, Control::kBack, {6, 5000}, {kPlay, LiveAction::kJumpBack, {-1, 4250}}},
      {kHold, Control::kBack, {6, 5000}, {kPlay, LiveAction::kJumpBack, {-1, 4250}}},
      {kPlay, Control::kBack, {0, 300}, {kPlay, LiveAction::kJumpBack, {-1, 0}}},
  };
  for (const Case& c : cases) {
    LiveDecision got = DecideControl(c.state, c.control, c.where);
    EXPECT_EQ(got.state, c.want.state) << static_cast<int>(c.control) << " at " << c.where.tick;
    EXPECT_EQ(got.action, c.want.action) << static_cast<int>(c.control) << " at " << c.where.tick;
    if (c.want.action == LiveAction::kJumpForward && c.want.to.tick == kPast) {
      EXPECT_GT(got.to.tick, kShowLastTick);
    } else {
      EXPECT_EQ(got.to, c.want.to) << static_cast<int>(c.control) << " at " << c.where.tick;
    }
  }
}

}  // namespace
