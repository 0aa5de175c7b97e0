// --start-at: the show run ahead to a part or a tick and written from there on gives exactly
// the frames, trace lines and sound of a whole run from that point, numbered as the whole run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/seek.h"
#include "run.h"

namespace {

const char kConfirmation[] = "X EPGW DL NCCOV BZCC RTCC XW NGQDZSD!\n";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The frame number of an index line {"frame":N,...}.
std::string FrameNumber(const std::string& index_line) {
  size_t colon = index_line.find(':');
  return index_line.substr(colon + 1, index_line.find(',') - colon - 1);
}

std::string PngName(const std::string& frame) {
  char name[32];
  std::snprintf(name, sizeof name, "/frame_%06d.png", std::atoi(frame.c_str()));
  return name;
}

// One whole run, written once for all the tests here.
class SeekTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    full_dir_ = MakeScratchDir();
    RunResult r = RunProgram(VELMORA_EXE,
                             {"--headless", "--sound", "none", "--frames", full_dir_ + "/frames",
                              "--trace", full_dir_ + "/trace.jsonl"},
                             kConfirmation);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    full_index_ = Lines(ReadFile(full_dir_ + "/frames/frames.jsonl"));
    full_trace_ = Lines(ReadFile(full_dir_ + "/trace.jsonl"));
  }
  static void TearDownTestSuite() { std::system(("rm -rf '" + full_dir_ + "'").c_str()); }

  // Runs with --start-at `point` and checks everything written against the whole run's tail.
  static void ExpectSameAsWholeRun(const std::string& point, const std::string& first_trace) {
    SCOPED_TRACE(point);
    std::string dir = MakeScratchDir();
    RunResult r = RunProgram(VELMORA_EXE,
                             {"--headless", "--sound", "none", "--start-at", point, "--frames",
                              dir + "/frames", "--trace", dir + "/trace.jsonl"},
                             kConfirmation);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> index = Lines(ReadFile(dir + "/frames/frames.jsonl"));
    std::vector<std::string> trace = Lines(ReadFile(dir + "/trace.jsonl"));
    ASSERT_FALSE(index.empty());
    ASSERT_FALSE(trace.empty());
    // The point is the first thing written: a trace line, or the first frame at the tick.
    bool first_is_point = trace.front().find(first_trace) != std::string::npos ||
                          index.front().find(first_trace) != std::string::npos;
    EXPECT_TRUE(first_is_point) << point << ": " << trace.front() << " / " << index.front();
    // The trace and the index are the tails of the whole run's, line for line.
    ASSERT_LE(trace.size(), full_trace_.size());
    EXPECT_EQ(trace, std::vector<std::string>(full_trace_.end() - trace.size(), full_trace_.end()))
        << point;
    ASSERT_LE(index.size(), full_index_.size());
    EXPECT_EQ(index, std::vector<std::string>(full_index_.end() - index.size(), full_index_.end()))
        << point;
    // The pictures at the point and a little after are the whole run's, byte for byte.
    for (size_t i : {size_t{0}, size_t{1}, size_t{37}, index.size() / 2}) {
      if (i >= index.size() || index[i].find("\"13h\"") == std::string::npos) continue;
      std::string name = PngName(FrameNumber(index[i]));
      EXPECT_EQ(ReadFile(dir + "/frames" + name), ReadFile(full_dir_ + "/frames" + name))
          << point << name;
    }
    std::system(("rm -rf '" + dir + "'").c_str());
  }

  static std::string full_dir_;
  static std::vector<std::string> full_index_, full_trace_;
};

std::string SeekTest::full_dir_;
std::vector<std::string> SeekTest::full_index_, SeekTest::full_trace_;

TEST_F(SeekTest, EveryPartByNumberGivesTheWholeRunFromItsStart) {
  for (int part = 0; part < kShowPartCount; ++part) {
    const ShowPart& p = ShowPartAt(part);
    std::string first = std::string("{\"event\":\"") + p.event + "\",\"name\":\"" + p.name + "\"";
    ExpectSameAsWholeRun(std::to_string(part + 1), first);
  }
}

TEST_F(SeekTest, ByNameAndByTick) {
  ExpectSameAsWholeRun("cube", "\"name\":\"RunGouraud\"");
  ExpectSameAsWholeRun("RunBiglogo(4)", "\"name\":\"RunBiglogo(4)\"");
  // A tick: from the first frame or trace line at that tick on.
  ExpectSameAsWholeRun("tick:5000", "\"tick\":5000");
  ExpectSameAsWholeRun("tick:0", "\"name\":\"TickCount\"");
}

// The music from the point is the whole run's, sample for sample: the card keeps its place
// while the clock drives it ahead.
TEST(SeekSound, WavFromThePointIsTheTailOfTheWholeRunsWav) {
  std::string dir = MakeScratchDir();
  RunResult full = RunProgram(VELMORA_EXE,
                              {"--headless", "--sound", "sbpro", "--wav", dir + "/full.wav"},
                              "22050\n");
  ASSERT_EQ(full.exit_code, 0) << full.err;
  RunResult seek = RunProgram(VELMORA_EXE,
                              {"--headless", "--sound", "sbpro", "--start-at", "plasma", "--wav",
                               dir + "/seek.wav"},
                              "22050\n");
  ASSERT_EQ(seek.exit_code, 0) << seek.err;
  std::string a = ReadFile(dir + "/full.wav"), b = ReadFile(dir + "/seek.wav");
  constexpr size_t kHeader = 44;
  ASSERT_GT(a.size(), kHeader);
  ASSERT_GT(b.size(), kHeader + 22050 * 4 * 60);  // a minute and more of stereo after the plasma
  ASSERT_LT(b.size(), a.size());
  EXPECT_EQ(b.substr(kHeader), a.substr(a.size() - (b.size() - kHeader)));
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(SeekPointParse, NamesNumbersAndTicks) {
  struct Case {
    const char* text;
    int part;
    int tick;
  } cases[] = {
      {"RunPlasma", 6, -1},  {"plasma", 6, -1},      {"7", 6, -1},        {"1", 0, -1},
      {"14", 13, -1},        {"RunBiglogo(3)", 5, -1}, {"biglogo3", 5, -1}, {"logo5", 11, -1},
      {"cube", 4, -1},       {"RUNINTRO", 0, -1},    {"ParticlePool", 12, -1}, {"ending", 13, -1},
      {"15", -1, 15},        {"4000", -1, 4000},     {"tick:7", -1, 7},   {"tick=0", -1, 0},
      {"0", -1, 0},
  };
  for (const Case& c : cases) {
    std::string error;
    std::optional<SeekPoint> p = ParseSeekPoint(c.text, &error);
    ASSERT_TRUE(p.has_value()) << c.text << ": " << error;
    EXPECT_EQ(*p, (SeekPoint{c.part, c.tick})) << c.text;
    // What a restart is given reads back as the same point.
    EXPECT_EQ(ParseSeekPoint(SeekPointArgument(*p), &error), p) << c.text;
  }
  for (const char* bad : {"", "biglogo", "logo6", "tick:", "tick:plasma", "-3", "nowhere"}) {
    std::string error;
    EXPECT_FALSE(ParseSeekPoint(bad, &error).has_value()) << bad;
    EXPECT_NE(error.find("--start-at"), std::string::npos) << bad;
  }
}

TEST(SeekPointParse, BadValueIsOneLineFromTheProgram) {
  RunResult r = RunProgram(VELMORA_EXE, {"--headless", "--start-at", "nowhere"}, "");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("--start-at"), std::string::npos) << r.err;
}

}  // namespace
