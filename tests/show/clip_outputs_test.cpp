// --until for every output: --frames, --wav and --trace hold the stretch that --start-at and
// --until give, as a recording does, and the run stops computing there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "pc/vga.h"
#include "run.h"

namespace {

struct IndexLine {
  int64_t time_ns;
  int tick;
  bool graphics;
};

std::vector<IndexLine> ReadIndex(const std::string& path) {
  std::vector<IndexLine> lines;
  std::stringstream index(ReadFile(path));
  for (std::string line; std::getline(index, line);) {
    lines.push_back({std::atoll(line.c_str() + line.find("\"time_ns\":") + 10),
                     std::atoi(line.c_str() + line.find("\"tick\":") + 7),
                     line.find("\"mode\":\"13h\"") != std::string::npos});
  }
  return lines;
}

TEST(ClipOutputs, FramesWavAndTraceHoldTheStretchAndTheRunEndsThere) {
  ScratchDir dir_scratch;
  std::string dir = dir_scratch.path();
  RunResult r = RunProgram(VELMORA_EXE,
                           {"--headless", "--sound", "sbpro", "--start-at", "tick:1000", "--until",
                            "tick:1750", "--frames", "fr", "--wav", "m.wav", "--trace", "t.jsonl"},
                           "\n\n", dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("Btw, set your system clock.."), std::string::npos)
      << "the show ran on past --until";

  // The frames: from the first at tick 1000 to the last before the first at tick 1750.
  std::vector<IndexLine> frames = ReadIndex(dir + "/fr/frames.jsonl");
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.front().tick, 1000);
  EXPECT_EQ(frames.back().tick, 1749);
  for (const IndexLine& f : frames) EXPECT_TRUE(f.graphics);

  // The sound: exactly the stretch's time, from the first frame's start to the last one's end.
  std::string wav = ReadFile(dir + "/m.wav");
  ASSERT_GT(wav.size(), 44u);
  const double frame_s = static_cast<double>(pc::kDotsPerFrame) / pc::kDotClockHz;
  const double stretch_s =
      static_cast<double>(frames.back().time_ns - frames.front().time_ns) / 1e9 + frame_s;
  EXPECT_NEAR(static_cast<double>(wav.size() - 44) / 4 / 11'025, stretch_s, 2.0 / 11'025);

  // The trace: complete, nothing from the end on.
  std::stringstream trace(ReadFile(dir + "/t.jsonl"));
  int events = 0;
  for (std::string line; std::getline(trace, line); ++events) {
    EXPECT_EQ(line.find("unfinished"), std::string::npos) << line;
    EXPECT_LT(std::atoi(line.c_str() + line.find("\"tick\":") + 7), 1750) << line;
  }
  EXPECT_GT(events, 0);
}

// Ended at a part: the outputs stop before that part begins.
TEST(ClipOutputs, AnEndAtAPartStopsBeforeItsStart) {
  ScratchDir dir_scratch;
  std::string dir = dir_scratch.path();
  RunResult r = RunProgram(
      VELMORA_EXE,
      {"--headless", "--sound", "none", "--until", "3", "--trace", "t.jsonl", "--wav", "m.wav"},
      kTypedConfirmation, dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string trace = ReadFile(dir + "/t.jsonl");
  EXPECT_NE(trace.find("\"enter\",\"name\":\"RunBiglogo(1)\""), std::string::npos)
      << "part 2 is held";
  EXPECT_EQ(trace.find("RunDots3d"), std::string::npos) << "part 3 is not";
  EXPECT_GT(ReadFile(dir + "/m.wav").size(), 0u);
}

}  // namespace
