// The option table: a command line written out from the options it gave parses to the same
// options, whichever options are set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/shared/options.h"

namespace {

std::optional<std::string> Parse(std::vector<std::string> args, Options* options) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return ParseOptions(static_cast<int>(args.size()), argv.data(), options);
}

TEST(OptionTable, EveryOptionIsWrittenOutAndParsesBack) {
  const std::vector<std::vector<std::string>> lines = {
      {"velmora"},
      {"velmora",     "--record",   "a b.mkv", "--frames=--wav",    "--wav",           "-",
       "--trace=x=y", "--scale",    "3",       "--machine=386sx16", "--memory",        "512",
       "--sound=gus", "--start-at", "plasma",  "--until=13",        "--graphics-only", "--typed=",
       "--typed",     "--help",     "-h",      "--version"},
      {"velmora", "--headless", "--start-at=tick:4000", "-h"},
      {"velmora", "--terminal", "--fullscreen", "--start-at=Gouraud cube"},
  };
  for (const std::vector<std::string>& line : lines) {
    SCOPED_TRACE(line.size());
    Options options;
    ASSERT_EQ(Parse(line, &options), std::nullopt);
    Options again;
    ASSERT_EQ(Parse(WrittenOut(options), &again), std::nullopt);
    EXPECT_EQ(options, again);
  }
  // The lines set every option between them: each one in the table has its part written out.
  std::vector<Options> set(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(Parse(lines[i], &set[i]), std::nullopt);
  for (const OptionEntry& entry : OptionTable()) {
    bool written = false;
    for (const Options& o : set) written = written || !entry.values(o).empty();
    EXPECT_TRUE(written) << entry.name;
  }
}

// Options that cannot be had together are refused with one line naming both, not one of them
// silently dropped.
TEST(OptionTable, OptionsThatMakeNoSenseTogetherAreRefused) {
  struct Case {
    std::vector<std::string> line;
    const char* error;
  } cases[] = {
      {{"velmora", "--record", "a.mkv", "--terminal"},
       "--record and --terminal: a recording renders headless, it plays nowhere"},
      {{"velmora", "--record", "a.mkv", "--record=b.mp4"},
       "--record given twice: a run makes one recording"},
      {{"velmora", "--headless", "--fullscreen"},
       "--headless and --fullscreen: a headless run has no window"},
      {{"velmora", "--fullscreen", "--record", "a.mp4"},
       "--record and --fullscreen: a recording renders headless, it has no window"},
  };
  for (const Case& c : cases) {
    Options options;
    EXPECT_EQ(Parse(c.line, &options), std::optional<std::string>(c.error)) << c.line[1];
  }
}

// The stretch a recording holds is checked before the show, whether its ends are parts or
// ticks: empty or backwards, it is refused with one line; a stretch that has frames is taken.
TEST(OptionTable, AStretchThatIsEmptyOrBackwardsIsRefused) {
  struct Case {
    std::vector<std::string> stretch;
    const char* error;  // null: taken
  } cases[] = {
      {{"--until", "1"}, "--until: 1 does not come after the start of the show"},
      {{"--until", "tick:0"}, "--until: tick:0 does not come after the start of the show"},
      {{"--start-at", "13", "--until", "14"}, "--until: 14 does not come after --start-at 13"},
      {{"--start-at", "credits", "--until", "tick:100"},
       "--until: tick:100 does not come after --start-at 11"},
      {{"--start-at", "tick:5000", "--until", "3"},
       "--until: 3 does not come after --start-at tick:5000"},
      {{"--start-at", "7", "--until", "5"}, "--until: 5 does not come after --start-at 7"},
      {{"--start-at", "tick:4000", "--until", "tick:4000"},
       "--until: tick:4000 does not come after --start-at tick:4000"},
      {{"--until", "tick:1"}, nullptr},
      {{"--start-at", "12", "--until", "13"}, nullptr},
      {{"--start-at", "tick:2400", "--until", "4"}, nullptr},
      {{"--start-at", "cube", "--until", "tick:2619"}, nullptr},
      {{"--start-at", "tick:14000", "--until", "tick:14050"}, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::string> line = {"velmora", "--record", "a.mkv"};
    line.insert(line.end(), c.stretch.begin(), c.stretch.end());
    Options options;
    std::optional<std::string> error = Parse(line, &options);
    if (c.error == nullptr) {
      EXPECT_EQ(error, std::nullopt) << line.back();
    } else {
      EXPECT_EQ(error, std::optional<std::string>(c.error)) << line.back();
    }
  }
}

}  // namespace
