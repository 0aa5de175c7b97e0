// The whole show on the built executable with its real tail: the timeline against the show's
// table, a run on the slow machine, and two runs giving the same frames and sound.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run.h"

namespace {

// The tick at which a part entered and the tick at which it left, as read from the trace. Either
// stays -1 when no such line was found, so a part that began but never ended shows up as a leave
// of -1.
struct Span {
  int enter = -1, leave = -1;
};

// Each trace line must match the pattern as a whole, with its fields in this order, so lines of
// another shape are passed over. An enter line for RunIntro with "tick":0 sets
// spans["RunIntro"].enter to 0. When a name comes more than once, its last enter and last leave
// win.
std::map<std::string, Span> PartSpans(const std::string& trace) {
  std::map<std::string, Span> spans;
  std::regex line(
      R"re(\{"event":"(enter|leave)","name":"([^"]+)","time_ns":\d+,"tick":(-?\d+)\})re");
  std::istringstream in(trace);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (!std::regex_match(l, m, line)) continue;
    Span& s = spans[m[2]];
    (m[1] == "enter" ? s.enter : s.leave) = std::stoi(m[3]);
  }
  return spans;
}

// Runs the show headless and silent on `machine`, hands its standard output back through `out` and
// returns the spans of its trace. With no sound card the dialogue wants a typed confirmation, so
// that is fed on standard input.
std::map<std::string, Span> RunWithTrace(const std::string& machine, std::string* out) {
  ScratchDir dir_scratch;
  std::string dir = dir_scratch.path();
  RunResult r = RunProgram(
      VELMORA_EXE,
      {"--headless", "--sound", "none", "--machine", machine, "--trace", dir + "/trace.jsonl"},
      kTypedConfirmation);
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this function
  // returns one.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  *out = r.out;
  std::map<std::string, Span> spans = PartSpans(ReadFile(dir + "/trace.jsonl"));
  return spans;
}

TEST(WholeShow, TimelineFollowsTheTableOnTheDefaultMachine) {
  std::string out;
  std::map<std::string, Span> spans = RunWithTrace("486dx2-66", &out);
  // Where each part leaves: a fixed tick, or a length after its own start.
  constexpr int kFrameLinesTicks = 86;  // 80 frames of the frame lines at 70.086 Hz
  struct Expect {
    const char* part;
    int leave_at;     // >= 0: the tick the part leaves at
    int after_enter;  // else: ticks after it began
  } table[] = {
      {"RunIntro", 935, 0},     {"RunBiglogo(1)", 1216 + kFrameLinesTicks, 0},
      {"RunDots3d", 2400, 0},   {"RunBiglogo(2)", -1, 216},
      {"RunGouraud", 4310, 0},  {"RunBiglogo(3)", -1, 112},
      {"RunPlasma", 5850, 0},   {"RunBiglogo(4)", -1, 119 + kFrameLinesTicks},
      {"RunIfs", 7250, 0},      {"RunBoing", 8500, 0},
      {"RunCredits", 11376, 0}, {"RunBiglogo(5)", -1, 56},
      {"RunEnding", 14050, 0},
  };
  // The first part is held to the same rule as the rest: it must start within a tick of 0.
  int previous_leave = 0;
  for (const Expect& e : table) {
    // This must come before the lookup below, where operator[] would quietly add an absent part
    // with -1 in both fields.
    ASSERT_TRUE(spans.count(e.part)) << e.part;
    const Span& s = spans[e.part];
    // RunBiglogo(2) has a leave_at of -1, so its end counts from its own measured start: entering
    // at 2400, it is expected to leave at 2616. RunBiglogo(1) has a fixed end, 1216 + 86 = 1302.
    int expected = e.leave_at >= 0 ? e.leave_at : s.enter + e.after_enter;
    EXPECT_NEAR(s.leave, expected, 6) << e.part;
    EXPECT_NEAR(s.enter, previous_leave, 1) << e.part << " starts where the one before left";
    // The measured tick is carried on, not the expected one, so a part that ends a few ticks late
    // does not make the next one fail its start check.
    previous_leave = s.leave;
  }
  EXPECT_TRUE(out.ends_with("Btw, set your system clock..\n"));
}

TEST(WholeShow, SlowMachineArrivesLateAndStillCompletes) {
  std::string out;
  std::map<std::string, Span> slow = RunWithTrace("386sx16", &out);
  std::string fast_out;
  std::map<std::string, Span> fast = RunWithTrace("486dx2-66", &fast_out);
  EXPECT_TRUE(out.ends_with("Btw, set your system clock..\n"));
  // Frame loops that test the clock after each frame overshoot by up to a slow frame.
  for (const char* part : {"RunIntro", "RunDots3d", "RunGouraud", "RunPlasma", "RunEnding"}) {
    EXPECT_GE(slow[part].leave, fast[part].leave) << part;
  }
  // Strictly later than the tick in the table: the slow machine has to overshoot here, or the
  // --machine setting made no difference.
  EXPECT_GT(slow["RunGouraud"].leave, 4310);
  EXPECT_GE(slow["RunEnding"].leave, 14050);
  // With the check above, the end must fall from 14050 to 14099: the lateness of earlier parts
  // must not pile up to the end of the show.
  EXPECT_LT(slow["RunEnding"].leave, 14100);
}

// Names starting with a dot are left out, which also drops "." and "..". A folder that cannot be
// opened gives an empty list.
std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
  }
  // readdir promises no order, so two equal folders could list differently without the sort.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WholeShow, TwoRunsGiveTheSameFramesAndSound) {
  ScratchDir a_scratch, b_scratch;
  std::string a = a_scratch.path(), b = b_scratch.path();
  for (const std::string& dir : {a, b}) {
    RunResult r = RunProgram(VELMORA_EXE,
                             {"--headless", "--sound", "sbpro", "--frames", dir + "/frames",
                              "--wav", dir + "/music.wav"},
                             "\n\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  std::vector<std::string> names = ListDir(a + "/frames");
  // Without a floor on the count, two runs that wrote no frames would compare as equal.
  ASSERT_GT(names.size(), 10'000u);
  EXPECT_EQ(names, ListDir(b + "/frames"));
  // Differences are counted and checked once, so a run that drifts gives one failure and not
  // thousands.
  size_t differing = 0;
  for (const std::string& n : names) {
    if (ReadFile(a + "/frames/" + n) != ReadFile(b + "/frames/" + n)) ++differing;
  }
  EXPECT_EQ(differing, 0u);
  std::string wav_a = ReadFile(a + "/music.wav"), wav_b = ReadFile(b + "/music.wav");
  EXPECT_GT(wav_a.size(), 1'000'000u);
  // The form with both ends stops at the shorter file, so the offset in the message is valid even
  // when the lengths differ.
  auto diverge = std::mismatch(wav_a.begin(), wav_a.end(), wav_b.begin(), wav_b.end());
  EXPECT_TRUE(wav_a == wav_b) << "the sound differs from byte " << (diverge.first - wav_a.begin())
                              << " of " << wav_a.size() << " and " << wav_b.size();
}

}  // namespace
