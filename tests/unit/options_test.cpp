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

}  // namespace
