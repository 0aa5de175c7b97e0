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
      {"velmora", "--record", "a b.mkv", "--frames=--wav", "--wav", "-", "--trace=x=y",
       "--terminal", "--fullscreen", "--scale", "3", "--machine=386sx16", "--memory", "512",
       "--sound=gus", "--start-at", "plasma", "--until=13", "--graphics-only", "--typed=",
       "--typed", "--help", "-h", "--version"},
      {"velmora", "--headless", "--start-at=tick:4000", "-h"},
  };
  for (const std::vector<std::string>& line : lines) {
    SCOPED_TRACE(line.size());
    Options options;
    ASSERT_EQ(Parse(line, &options), std::nullopt);
    Options again;
    ASSERT_EQ(Parse(WrittenOut(options), &again), std::nullopt);
    EXPECT_EQ(options, again);
  }
  // The long line sets every option: each one in the table has its part written out.
  Options all;
  ASSERT_EQ(Parse(lines[1], &all), std::nullopt);
  for (const OptionSpec& spec : OptionTable()) EXPECT_FALSE(spec.values(all).empty()) << spec.name;
}

}  // namespace
