// The live run's policy: what every control does in every state, from the places of the show
// where the jumps behave differently (before the first part, the first part, the middle, the
// last part, the first seconds); where each jump lands; the terminal's keys.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "host/shared/controls.h"
#include "parts/ending.h"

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
      // Next part: on to the next, and from the last on to the end; paused, it lands paused.
      {kPlay, Control::kNextPart, {6, 5000}, {kPlay, LiveAction::kJumpForward, {7, -1}}},
      {kHold, Control::kNextPart, {6, 5000}, {kHold, LiveAction::kJumpForward, {7, -1}}},
      {kPlay, Control::kNextPart, {-1, 0}, {kPlay, LiveAction::kJumpForward, {0, -1}}},
      {kPlay, Control::kNextPart, {12, 11434}, {kPlay, LiveAction::kJumpForward, {13, -1}}},
      {kPlay, Control::kNextPart, {13, 12000}, {kPlay, LiveAction::kJumpForward, {-1, kPast}}},
      // Previous part: back one, and from the first to its own start; more than 3 s into a
      // part, back to its own start first.
      {kPlay, Control::kPreviousPart, {6, 5000}, {kPlay, LiveAction::kJumpBack, {5, -1}}},
      {kHold, Control::kPreviousPart, {6, 5000}, {kHold, LiveAction::kJumpBack, {5, -1}}},
      {kPlay, Control::kPreviousPart, {0, 100}, {kPlay, LiveAction::kJumpBack, {0, -1}}},
      {kPlay, Control::kPreviousPart, {13, 12000}, {kPlay, LiveAction::kJumpBack, {12, -1}}},
      {kPlay, Control::kPreviousPart, {6, 5000, 4423}, {kPlay, LiveAction::kJumpBack, {6, -1}}},
      {kPlay, Control::kPreviousPart, {6, 4648, 4423}, {kPlay, LiveAction::kJumpBack, {5, -1}}},
      {kPlay, Control::kPreviousPart, {6, 4649, 4423}, {kPlay, LiveAction::kJumpBack, {6, -1}}},
      {kHold, Control::kPreviousPart, {0, 300, 0}, {kHold, LiveAction::kJumpBack, {0, -1}}},
      // Ten seconds on and back, not before the show's start.
      {kPlay, Control::kForward, {6, 5000}, {kPlay, LiveAction::kJumpForward, {-1, 5750}}},
      {kHold, Control::kForward, {6, 5000}, {kHold, LiveAction::kJumpForward, {-1, 5750}}},
      {kPlay, Control::kBack, {6, 5000}, {kPlay, LiveAction::kJumpBack, {-1, 4250}}},
      {kHold, Control::kBack, {6, 5000}, {kHold, LiveAction::kJumpBack, {-1, 4250}}},
      {kPlay, Control::kBack, {0, 300}, {kPlay, LiveAction::kJumpBack, {-1, 0}}},
      // Up and Down: a minute on and back.
      {kPlay, Control::kMinuteForward, {6, 5000}, {kPlay, LiveAction::kJumpForward, {-1, 9500}}},
      {kHold, Control::kMinuteForward, {6, 5000}, {kHold, LiveAction::kJumpForward, {-1, 9500}}},
      {kPlay, Control::kMinuteBack, {6, 5000}, {kPlay, LiveAction::kJumpBack, {-1, 500}}},
      {kHold, Control::kMinuteBack, {1, 1000}, {kHold, LiveAction::kJumpBack, {-1, 0}}},
      // A frame on: shown, then paused (from playing, the pause first). A frame back: to the
      // frame before, paused; with none before, only the pause.
      {kHold, Control::kStepForward, {6, 5000}, {kHold, LiveAction::kStep, {}}},
      {kPlay, Control::kStepForward, {6, 5000}, {kHold, LiveAction::kStep, {}}},
      {kHold,
       Control::kStepBack,
       {6, 5000, 4423, 4998},
       {kHold, LiveAction::kJumpBack, {-1, 4998}}},
      {kPlay,
       Control::kStepBack,
       {6, 5000, 4423, 4999},
       {kHold, LiveAction::kJumpBack, {-1, 4999}}},
      {kHold, Control::kStepBack, {-1, 0, -1, -1}, {kHold, LiveAction::kNone, {}}},
      {kPlay, Control::kStepBack, {-1, 0, -1, -1}, {kHold, LiveAction::kPause, {}}},
      // The sound's level changes nothing else.
      {kPlay, Control::kMute, {6, 5000}, {kPlay, LiveAction::kSoundLevel, {}}},
      {kHold, Control::kVolumeDown, {6, 5000}, {kHold, LiveAction::kSoundLevel, {}}},
      {kPlay, Control::kVolumeUp, {6, 5000}, {kPlay, LiveAction::kSoundLevel, {}}},
      // The capture key starts or ends a capture, playing or paused, and changes nothing else.
      {kPlay, Control::kCapture, {6, 5000}, {kPlay, LiveAction::kCapture, {}}},
      {kHold, Control::kCapture, {6, 5000}, {kHold, LiveAction::kCapture, {}}},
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

TEST(LiveControl, SoundLevelStepsByTenthsAndMuteComesBackToTheLevel) {
  SoundLevel level;
  EXPECT_EQ(SoundLevelLabel(level), "");
  EXPECT_EQ(level.Gain256(), 256);
  level = AdjustSoundLevel(level, Control::kVolumeUp);  // already full
  EXPECT_EQ(level.tenths, 10);
  for (int i = 0; i < 3; ++i) level = AdjustSoundLevel(level, Control::kVolumeDown);
  EXPECT_EQ(SoundLevelLabel(level), "Volume 70%");
  EXPECT_EQ(level.Gain256(), 179);
  level = AdjustSoundLevel(level, Control::kMute);
  EXPECT_EQ(SoundLevelLabel(level), "Muted");
  EXPECT_EQ(level.Gain256(), 0);
  level = AdjustSoundLevel(level, Control::kMute);
  EXPECT_EQ(SoundLevelLabel(level), "Volume 70%");
  // A change of level while muted unmutes, as on a player.
  level = AdjustSoundLevel(AdjustSoundLevel(level, Control::kMute), Control::kVolumeUp);
  EXPECT_EQ(level, (SoundLevel{8, false}));
  for (int i = 0; i < 12; ++i) level = AdjustSoundLevel(level, Control::kVolumeDown);
  EXPECT_EQ(level, (SoundLevel{0, false}));
  EXPECT_EQ(SoundLevelLabel(level), "Volume 0%");
}

// The labels name the part (the first one from the very start: a jump back to tick 0 lands
// before the opening picture's entry), the time against the whole length, and the tick.
TEST(LiveControl, LabelsNameThePartAndTheTimeOfTheWhole) {
  EXPECT_EQ(PointLabel(6, 4423), "7/14 Plasma  0:58 / 3:07  tick 4423");
  EXPECT_EQ(PointLabel(-1, 0), "1/14 Opening picture  0:00 / 3:07  tick 0");
  EXPECT_EQ(PointLabel(0, 0), "1/14 Opening picture  0:00 / 3:07  tick 0");
  EXPECT_EQ(StatusLabel(13, kShowLastTick), "14/14 Closing text  3:07 / 3:07");
  EXPECT_EQ(ShowTime(90 * kTickRateHz), "1:30");
}

TEST(LiveControl, ProgressBarMarksThePartsAndThePoint) {
  // 16 cells inside, each 14050 / 16 ticks: the parts begin in cells 1, 2, 4, 5, 6, 8, 9, 12
  // and 13.
  EXPECT_EQ(ProgressBar(0, 18), "[>||-|||-||--||--]");
  EXPECT_EQ(ProgressBar(7000, 18), "[=||=|||>||--||--]");
  EXPECT_EQ(ProgressBar(kShowLastTick, 18), "[=||=|||=||==||=>]");
  EXPECT_EQ(ProgressBar(7000, 60).size(), 60u);
  EXPECT_EQ(ProgressBar(-5, 3), "[>]");
}

TEST(TerminalKeys, AltKeysAreNotEscAndALoneEscQuitsOnlyWhenNothingFollows) {
  struct Case {
    std::vector<std::string> reads;  // what each read gives
    bool ended;                      // nothing came after the last read for a moment
    std::vector<Control> want;
    bool full_screen;
  } cases[] = {
      {{"\x1b\r"}, false, {}, true},                      // Alt+Enter: full screen, no quit
      {{"\x1b", "\r"}, false, {}, true},                  // split across two reads
      {{"\x1bx", " "}, false, {Control::kPause}, false},  // Alt+x is nothing
      {{"\x1b"}, true, {Control::kQuit}, false},          // Esc alone
      {{"\x1b\x1b"}, true, {Control::kQuit, Control::kQuit}, false},
      {{"\x1b[A\x1b[B"}, false, {Control::kMinuteForward, Control::kMinuteBack}, false},
      {{".,m90f"},
       false,
       {Control::kStepForward, Control::kStepBack, Control::kMute, Control::kVolumeDown,
        Control::kVolumeUp},
       true},
  };
  for (const Case& c : cases) {
    TerminalKeys keys;
    std::vector<Control> got;
    for (const std::string& r : c.reads) keys.Feed(r, &got);
    if (c.ended) keys.EndEscape(&got);
    EXPECT_EQ(got, c.want) << c.reads[0];
    EXPECT_EQ(keys.TakeFullScreen(), c.full_screen) << c.reads[0];
    EXPECT_FALSE(keys.EscapePending()) << c.reads[0];
  }
}

// The bar under the mouse gives the tick whose '>' the bar draws in the character clicked, at
// either edge of the character; its ends and beyond are the show's ends.
TEST(LiveControl, ProgressBarTickIsTheCellClicked) {
  for (size_t columns : {size_t{18}, size_t{38}, size_t{78}}) {
    for (double cell = 1; cell < static_cast<double>(columns) - 1; cell += 0.25) {
      int32_t tick = ProgressBarTick(cell, columns);
      EXPECT_EQ(ProgressBar(tick, columns)[static_cast<size_t>(cell)], '>')
          << cell << " of " << columns << ": tick " << tick;
    }
    EXPECT_EQ(ProgressBarTick(0, columns), 0);
    EXPECT_EQ(ProgressBarTick(-3, columns), 0);
    EXPECT_EQ(ProgressBarTick(static_cast<double>(columns), columns), kShowLastTick);
  }
  // Half way along the inside, half way through the show.
  EXPECT_EQ(ProgressBarTick(9, 18), kShowLastTick / 2);
}

// The seek bar's jumps: on or back as the tick lies, never past the farewell, nothing where the
// show is.
TEST(Jumps, ToATickGoOnOrBackAndStopAtTheFarewell) {
  EXPECT_EQ(JumpToTick(7000, 5000), (Jump{{-1, 7000}, false}));
  EXPECT_EQ(JumpToTick(3000, 5000), (Jump{{-1, 3000}, true}));
  EXPECT_EQ(JumpToTick(kShowLastTick, 5000), (Jump{{-1, kFarewellTick}, false}));
  EXPECT_EQ(JumpToTick(kShowLastTick, kShowLastTick), (Jump{{-1, kFarewellTick}, true}));
  EXPECT_EQ(JumpToTick(5000, 5000), std::nullopt);
  EXPECT_EQ(JumpToTick(kShowLastTick, kFarewellTick), std::nullopt);
}

TEST(Jumps, LandWhereTheViewerExpects) {
  struct Case {
    Control control;
    int part;
    int32_t tick;
    SeekPoint to;
    bool back;
  } cases[] = {
      {Control::kNextPart, 6, 5000, {7, -1}, false},
      {Control::kNextPart, 12, 11434, {13, -1}, false},
      {Control::kPreviousPart, 6, 5000, {5, -1}, true},
      {Control::kPreviousPart, 0, 100, {0, -1}, true},
      {Control::kForward, 6, 5000, {-1, 5750}, false},
      {Control::kBack, 6, 5000, {-1, 4250}, true},
      {Control::kBack, 0, 300, {-1, 0}, true},
      {Control::kSecondForward, 6, 5000, {-1, 5000 + kTickRateHz}, false},
      {Control::kSecondBack, 6, 5000, {-1, 5000 - kTickRateHz}, true},
      {Control::kSecondBack, 0, 30, {-1, 0}, true},
      // Home: the start, from anywhere; End: the farewell, on or back to it.
      {Control::kToStart, 6, 5000, {0, -1}, true},
      {Control::kToStart, 0, 0, {0, -1}, true},
      {Control::kToFarewell, 6, 5000, {-1, kFarewellTick}, false},
      {Control::kToFarewell, 13, kFarewellTick + 10, {-1, kFarewellTick}, true},
  };
  for (const Case& c : cases) {
    Jump j = JumpFor(c.control, c.part, c.tick);
    EXPECT_EQ(j.to, c.to) << static_cast<int>(c.control) << " from " << c.part;
    EXPECT_EQ(j.back, c.back) << static_cast<int>(c.control) << " from " << c.part;
  }
  // Past the last part: on to the end of the show.
  Jump end = JumpFor(Control::kNextPart, 13, 12000);
  EXPECT_FALSE(end.back);
  EXPECT_GT(end.to.tick, kEndingEnd);
}

// Jump keys read together land once, each going on from where the one before it lands; the
// run ends at a key that is no jump, and at one whose landing the point alone does not tell.
TEST(Jumps, KeysReadTogetherLandAsOneJump) {
  using C = Control;
  struct Case {
    std::vector<Control> controls;
    LiveWhere where;
    size_t taken;
    LiveDecision want;
  } cases[] = {
      // A held arrow's repeats, and arrows both ways: summed, on or back as the sum lies.
      {{C::kForward, C::kForward, C::kForward},
       {6, 5000},
       3,
       {kPlay, LiveAction::kJumpForward, {-1, 7250}}},
      {{C::kBack, C::kBack, C::kSecondForward},
       {6, 5000},
       3,
       {kPlay, LiveAction::kJumpBack, {-1, 3575}}},
      {{C::kBack, C::kForward, C::kForward},
       {6, 5000},
       3,
       {kPlay, LiveAction::kJumpForward, {-1, 5750}}},
      {{C::kBack, C::kMinuteForward}, {0, 300}, 2, {kPlay, LiveAction::kJumpForward, {-1, 4500}}},
      // Back and on again by the same: no jump at all.
      {{C::kBack, C::kForward, C::kBack, C::kForward},
       {6, 5000},
       4,
       {kPlay, LiveAction::kNone, {}}},
      // Page Up held: a part further back at each repeat, the first part's start at most.
      {{C::kPreviousPart, C::kPreviousPart, C::kPreviousPart},
       {6, 5000, 4423},
       3,
       {kPlay, LiveAction::kJumpBack, {4, -1}}},
      {{C::kPreviousPart, C::kPreviousPart, C::kPreviousPart},
       {1, 1000, 934},
       3,
       {kPlay, LiveAction::kJumpBack, {0, -1}}},
      {{C::kNextPart, C::kNextPart, C::kPreviousPart},
       {6, 5000},
       3,
       {kHold, LiveAction::kJumpForward, {7, -1}}},
      {{C::kNextPart, C::kPreviousPart}, {6, 5000}, 2, {kPlay, LiveAction::kJumpBack, {6, -1}}},
      {{C::kNextPart, C::kNextPart},
       {12, 11434},
       2,
       {kPlay, LiveAction::kJumpForward, {-1, kPast}}},
      // Home and End land from anywhere, and keys by time or parts go on from them.
      {{C::kForward, C::kToStart, C::kNextPart},
       {6, 5000},
       3,
       {kPlay, LiveAction::kJumpBack, {1, -1}}},
      {{C::kNextPart, C::kToFarewell, C::kBack},
       {6, 5000},
       3,
       {kPlay, LiveAction::kJumpForward, {-1, kFarewellTick - 750}}},
      // The run ends at a key that is no jump, at a part's key after a time, a time's after a
      // part, and after a jump past the end; a frame back is a run of its own.
      {{C::kForward, C::kPause, C::kForward},
       {6, 5000},
       1,
       {kPlay, LiveAction::kJumpForward, {-1, 5750}}},
      {{C::kBack, C::kNextPart}, {6, 5000}, 1, {kPlay, LiveAction::kJumpBack, {-1, 4250}}},
      {{C::kNextPart, C::kForward}, {6, 5000}, 1, {kPlay, LiveAction::kJumpForward, {7, -1}}},
      {{C::kNextPart, C::kBack}, {13, 12000}, 1, {kPlay, LiveAction::kJumpForward, {-1, kPast}}},
      {{C::kStepBack, C::kStepBack},
       {6, 5000, 4423, 4999},
       1,
       {kHold, LiveAction::kJumpBack, {-1, 4999}}},
      {{C::kPause, C::kForward}, {6, 5000}, 1, {kHold, LiveAction::kPause, {}}},
  };
  for (const Case& c : cases) {
    LiveState state = c.want.state;
    if (c.controls[0] == C::kPause || c.controls[0] == C::kStepBack) state = kPlay;
    size_t taken = 0;
    LiveDecision got = DecideJumps(state, c.controls, c.where, &taken);
    std::string name = std::to_string(c.controls.size()) + " keys, the first " +
                       ControlName(c.controls[0]) + ", from " + std::to_string(c.where.tick);
    EXPECT_EQ(taken, c.taken) << name;
    EXPECT_EQ(got, c.want) << name;
  }
}

TEST(TerminalKeysTest, DecodesSpacePagesAndArrowsAlsoSplitAcrossReads) {
  TerminalKeys keys;
  std::vector<Control> got;
  keys.Feed(" \x1b[6~\x1b[5~\x1b[C\x1b[Dx\x1bOCrR", &got);
  std::vector<Control> want = {Control::kPause,   Control::kNextPart, Control::kPreviousPart,
                               Control::kForward, Control::kBack,     Control::kForward,
                               Control::kCapture, Control::kCapture};
  EXPECT_EQ(got, want);
  got.clear();
  keys.Feed("\x1b", &got);
  keys.Feed("[", &got);
  keys.Feed("6", &got);
  EXPECT_TRUE(got.empty());
  keys.Feed("~ \x1b[1;5C\x1b[A\x1b[1;2C\x1b[1;2Dkp?", &got);
  want = {Control::kNextPart,      Control::kPause,         Control::kForward,
          Control::kMinuteForward, Control::kSecondForward, Control::kSecondBack,
          Control::kPause,         Control::kPause,         Control::kKeyList};
  EXPECT_EQ(got, want);
  // Home and End as terminals send them (xterm's, the VT220's and rxvt's forms).
  got.clear();
  keys.Feed("\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~", &got);
  want = {Control::kToStart, Control::kToFarewell, Control::kToStart, Control::kToFarewell,
          Control::kToStart, Control::kToFarewell, Control::kToStart, Control::kToFarewell};
  EXPECT_EQ(got, want);
  // q quits; so does Esc on its own: followed by another Esc, or by nothing for a moment.
  got.clear();
  keys.Feed("q\x1b\x1b", &got);
  EXPECT_TRUE(keys.EscapePending());
  keys.EndEscape(&got);
  want = {Control::kQuit, Control::kQuit, Control::kQuit};
  EXPECT_EQ(got, want);
  EXPECT_FALSE(keys.EscapePending());
}

TEST(KeyTable, EachKeyOnceOnEachScreenAndTheListsFromIt) {
  for (KeyScreen screen : {kOnWindow, kOnTerminal, kOnPage}) {
    std::set<std::string> names;
    for (const KeyBinding& binding : KeyBindings()) {
      ASSERT_LT(binding.line, KeyLines().size()) << binding.name;
      if ((binding.screens & screen) == 0) continue;
      EXPECT_TRUE(names.insert(binding.name).second) << binding.name << " on " << screen;
      EXPECT_EQ(FindKey(binding.name, screen), &binding);
    }
  }
  // --help and the manual list the program's lines, the page its own.
  ASSERT_FALSE(ControlKeys().empty());
  EXPECT_STREQ(ControlKeys().front().keys, "Space, k, p");
  EXPECT_EQ(FindKey("r", kOnPage), nullptr);  // no capture in the browser
  // k and p pause, Shift and an arrow go a second, ? shows the keys: on every screen.
  for (KeyScreen screen : {kOnWindow, kOnTerminal, kOnPage}) {
    for (auto [name, control] : {std::pair{"k", Control::kPause},
                                 {"p", Control::kPause},
                                 {"Shift+Right", Control::kSecondForward},
                                 {"Shift+Left", Control::kSecondBack},
                                 {"?", Control::kKeyList}}) {
      ASSERT_NE(FindKey(name, screen), nullptr) << name << " on " << screen;
      EXPECT_EQ(FindKey(name, screen)->control, control) << name << " on " << screen;
    }
  }
  EXPECT_NE(KeyListText().find("Space, k, p: pause  "), std::string::npos);
  EXPECT_TRUE(KeyTypes("Space") && KeyTypes("f") && KeyTypes("."));
  EXPECT_FALSE(KeyTypes("Esc") || KeyTypes("F11") || KeyTypes("Alt+Enter"));
}

// The page's table of controls is written from ControlName, which names every control (its
// switch has no default: a control without a name does not build) and nothing past the last.
TEST(ControlNames, EveryControlHasItsOwn) {
  std::set<std::string> names;
  int c = 1;
  for (; ControlName(static_cast<Control>(c)) != nullptr; ++c) {
    EXPECT_TRUE(names.insert(ControlName(static_cast<Control>(c))).second) << c;
  }
  EXPECT_EQ(c - 1, static_cast<int>(Control::kToFarewell)) << "a control the page does not get";
  EXPECT_EQ(ControlName(Control::kNone), nullptr);
}

TEST(AfterTheEnd, APauseReplaysFromTheStartAndAJumpBackFromWhereItLands) {
  EXPECT_EQ(ReplayAfterTheEnd(Control::kPause), "");
  EXPECT_EQ(ReplayAfterTheEnd(Control::kPreviousPart), "14");
  EXPECT_EQ(ReplayAfterTheEnd(Control::kBack),
            "tick:" + std::to_string(kShowLastTick - kJumpTicks));
  EXPECT_EQ(ReplayAfterTheEnd(Control::kForward), std::nullopt);
  EXPECT_EQ(ReplayAfterTheEnd(Control::kMute), std::nullopt);
  // Of two parts that begin at one tick, the later plays from it.
  EXPECT_EQ(PartAtTick(kPartStartTicks[12]), 13);
  EXPECT_EQ(PartAtTick(kPartStartTicks[6] - 1), 5);
  EXPECT_EQ(PartLabel(-1), "");
  EXPECT_EQ(TimeOfShowLabel(4423), "0:58 / 3:07");
}

}  // namespace
