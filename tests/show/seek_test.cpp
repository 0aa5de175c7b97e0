// --start-at: the show run ahead to a part or a tick and written from there on gives exactly
// the frames, trace lines and sound of a whole run from that point, numbered as the whole run:
// the frames and trace against the pinned digests of the whole show, the sound against a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "digests.h"
#include "host/shared/start_points.h"
#include "run.h"

namespace {

// A --start-at point and what the run from it must begin with (a trace line or a frame).
struct SeekCase {
  std::string point;
  std::string first;
};

void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.point; }

std::vector<SeekCase> SeekCases() {
  std::vector<SeekCase> cases;
  for (int part = 0; part < kShowPartCount; ++part) {
    const ShowPart& p = ShowPartAt(part);
    cases.push_back({std::to_string(part + 1),
                     std::string("{\"event\":\"") + p.event + "\",\"name\":\"" + p.name + "\""});
  }
  cases.push_back({"cube", "\"name\":\"RunGouraud\""});
  cases.push_back({"RunBiglogo(4)", "\"name\":\"RunBiglogo(4)\""});
  // A tick: from the first frame or trace line at that tick on.
  cases.push_back({"tick:5000", "\"tick\":5000"});
  cases.push_back({"tick:0", "\"name\":\"TickCount\""});
  return cases;
}

// The tail of `whole` as long as `part`, or all of `whole` when `part` is longer.
std::vector<std::string> Tail(const std::vector<std::string>& whole, size_t size) {
  return std::vector<std::string>(
      whole.end() - static_cast<std::ptrdiff_t>(std::min(size, whole.size())), whole.end());
}

class SeekTest : public ::testing::TestWithParam<SeekCase> {};

// A run from the point writes exactly the pinned whole run's trace and frames from there on,
// numbered as the whole run: every frame's index line, indices and palette.
TEST_P(SeekTest, GivesThePinnedWholeRunFromThePoint) {
  const SeekCase& c = GetParam();
  std::vector<std::string> pinned = PinnedDigests();
  ASSERT_FALSE(pinned.empty()) << "no pinned digests";
  std::vector<std::string> whole_trace = PinnedLines(pinned, "trace", kEachFrameRun);
  std::vector<std::string> whole_frames;  // the digest of each frame, in order
  for (const std::string& l : PinnedLines(pinned, "frame", kEachFrameRun)) {
    whole_frames.push_back(l.substr(l.rfind(' ') + 1));
  }
  ScratchDir dir;
  RunResult r = RunProgram(
      VELMORA_EXE,
      {"--headless", "--machine", kEachFrameMachine, "--sound", kEachFrameSound, "--start-at",
       c.point, "--frames", dir / "frames", "--trace", dir / "trace.jsonl"},
      kEachFrameTyped);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> index = Lines(ReadFile(dir / "frames/frames.jsonl"));
  std::vector<std::string> trace = Lines(ReadFile(dir / "trace.jsonl"));
  ASSERT_FALSE(index.empty());
  ASSERT_FALSE(trace.empty());
  // The point is the first thing written: a trace line, or the first frame at the tick.
  bool first_is_point = trace.front().find(c.first) != std::string::npos ||
                        index.front().find(c.first) != std::string::npos;
  EXPECT_TRUE(first_is_point) << trace.front() << " / " << index.front();
  EXPECT_LE(trace.size(), whole_trace.size());
  EXPECT_EQ(trace, Tail(whole_trace, trace.size()));
  std::vector<std::string> frames;
  for (const std::string& l : index) frames.push_back(FrameDigest(dir / "frames", l));
  EXPECT_LE(frames.size(), whole_frames.size());
  std::vector<std::string> want = Tail(whole_frames, frames.size());
  for (size_t i = 0; i < frames.size() && i < want.size(); ++i) {
    if (frames[i] != want[i]) {
      ADD_FAILURE() << "first frame that differs: " << index[i];
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Points, SeekTest, ::testing::ValuesIn(SeekCases()),
                         [](const ::testing::TestParamInfo<SeekCase>& param) {
                           std::string name;
                           for (char ch : param.param.point) {
                             if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                           }
                           return (std::isdigit(static_cast<unsigned char>(name[0])) ? "Part"
                                                                                     : "") +
                                  name;
                         });

// The music from the point is the whole run's, sample for sample: the card keeps its place
// while the clock drives it ahead.
TEST(SeekSound, WavFromThePointIsTheTailOfTheWholeRunsWav) {
  ScratchDir dir;
  RunResult full, seek;
  std::thread whole([&] {
    full = RunProgram(VELMORA_EXE, {"--headless", "--sound", "sbpro", "--wav", dir / "full.wav"},
                      "22050\n");
  });
  seek = RunProgram(
      VELMORA_EXE,
      {"--headless", "--sound", "sbpro", "--start-at", "plasma", "--wav", dir / "seek.wav"},
      "22050\n");
  whole.join();
  ASSERT_EQ(full.exit_code, 0) << full.err;
  ASSERT_EQ(seek.exit_code, 0) << seek.err;
  std::string a = ReadFile(dir / "full.wav"), b = ReadFile(dir / "seek.wav");
  constexpr size_t kHeader = 44;
  ASSERT_GT(a.size(), kHeader);
  ASSERT_GT(b.size(), kHeader + 22050 * 4 * 60);  // a minute and more of stereo after the plasma
  ASSERT_LT(b.size(), a.size());
  EXPECT_EQ(b.substr(kHeader), a.substr(a.size() - (b.size() - kHeader)));
}

TEST(SeekPointParse, BadValueIsOneLineFromTheProgram) {
  RunResult r = RunProgram(VELMORA_EXE, {"--headless", "--start-at", "nowhere"}, "");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("--start-at"), std::string::npos) << r.err;
}

}  // namespace
