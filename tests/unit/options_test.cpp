// The option table: a command line written out from the options it gave parses to the same
// options, whichever options are set.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/shared/manual.h"
#include "host/shared/options.h"
#include "host/shared/start_points.h"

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

// "--" ends the options as in every shell tool; the program takes no operands after it.
TEST(OptionTable, DoubleDashEndsTheOptions) {
  struct Case {
    std::vector<std::string> line;
    std::optional<std::string> error;
  } cases[] = {
      {{"velmora", "--"}, std::nullopt},
      {{"velmora", "--headless", "--trace", "t.jsonl", "--"}, std::nullopt},
      {{"velmora", "--", "--headless"},
       "unexpected argument '--headless' after --: velmora takes options only (try --help)"},
      {{"velmora", "--", "show.mkv"},
       "unexpected argument 'show.mkv' after --: velmora takes options only (try --help)"},
  };
  for (const Case& c : cases) {
    Options options;
    EXPECT_EQ(Parse(c.line, &options), c.error) << c.line.back();
  }
  // A value that is "--" is the value, not the end of the options.
  Options options;
  ASSERT_EQ(Parse({"velmora", "--typed", "--", "--headless"}, &options), std::nullopt);
  EXPECT_EQ(options.typed, std::vector<std::string>{"--"});
  EXPECT_TRUE(options.headless);
}

// A mistyped option is answered with the option it most likely meant.
TEST(OptionTable, AnUnknownOptionNamesTheNearestOne) {
  const std::pair<const char*, const char*> cases[] = {
      {"--versio", "unknown option '--versio' (did you mean --version? try --help)"},
      {"--hedless", "unknown option '--hedless' (did you mean --headless? try --help)"},
      {"--recrod=a.mkv", "unknown option '--recrod=a.mkv' (did you mean --record? try --help)"},
      {"--start", "unknown option '--start' (did you mean --start-at? try --help)"},
      {"--graphics", "unknown option '--graphics' (did you mean --graphics-only? try --help)"},
      {"--xyzzy", "unknown option '--xyzzy' (try --help)"},
      {"-x", "unknown option '-x' (try --help)"},
      {"plasma", "unknown option 'plasma' (try --help)"},
  };
  for (const auto& [arg, error] : cases) {
    Options options;
    EXPECT_EQ(Parse({"velmora", arg}, &options), std::optional<std::string>(error));
  }
}

// --help fits the terminal: 80 columns, or COLUMNS's, and every line of it short of the last.
TEST(HelpText, FitsTheColumnsAndListsEveryOption) {
  EXPECT_EQ(HelpColumns(nullptr), 80u);
  EXPECT_EQ(HelpColumns("132"), 132u);
  for (const char* bad : {"", "abc", "10", "-80", "99999", "80x"}) EXPECT_EQ(HelpColumns(bad), 80u);
  for (size_t columns : {80u, 60u, 40u, 132u}) {
    SCOPED_TRACE(columns);
    std::istringstream lines(HelpText(columns));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
      EXPECT_LT(line.size(), columns) << line;
      ++count;
    }
    EXPECT_GT(count, 30);
  }
  std::string help = HelpText();
  EXPECT_NE(help.find("\n  -h, --help, --version\n"), std::string::npos);
  for (const OptionEntry& entry : OptionTable()) {
    if (entry.listed) {
      EXPECT_NE(help.find(std::string(entry.name) + (entry.value.empty() ? "" : " ")),
                std::string::npos);
    }
  }
}

// A value echoed in an error never reaches the terminal as it is: its control characters are
// escaped (the value in double quotes, as output names are shown); a plain value is quoted as
// before.
TEST(OptionTable, ControlCharactersInEchoedValuesAreEscaped) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--x\x1b[?1049h"}, "unknown option \"--x\\x1b[?1049h\" (try --help)"},
      {{"--", "a\nb"},
       "unexpected argument \"a\\nb\" after --: velmora takes options only (try --help)"},
      {{"--machine", "a\x1b]2;PWNED\a"},
       "--machine: unknown machine \"a\\x1b]2;PWNED\\x07\" (486dx2-66, 386sx16, pentium133)"},
      {{"--machine", "486"}, "--machine: unknown machine '486' (486dx2-66, 386sx16, pentium133)"},
      {{"--record", "x\x1b[?1049h\x1b]2;PWNED\a.avi"},
       "--record: the file must end in .mkv, .mp4, .webm or .gif: "
       "\"x\\x1b[?1049h\\x1b]2;PWNED\\x07.avi\""},
      {{"--sound", "sb\r\n"}, "--sound: expected sb1, sb2, sbpro, gus or none, got \"sb\\r\\n\""},
      {{"--memory", "1\t"}, "--memory: expected kilobytes from 1 to 1024, got \"1\\t\""},
      {{"--memory", ""}, "--memory: expected kilobytes from 1 to 1024, got ''"},
      {{"--scale", "\x7f"}, "--scale: expected a whole number from 1 to 16, got \"\\x7f\""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> line = {"velmora"};
    line.insert(line.end(), c.args.begin(), c.args.end());
    Options options;
    EXPECT_EQ(Parse(line, &options), std::optional<std::string>(c.error)) << c.args[0];
  }
  // --start-at's and --until's forms, whichever form the value almost is.
  for (const char* value : {"x\x1b[2J", "tick:99999\x1b", "9\x1b", "99:99\x1b", "tick:\x1b"}) {
    for (const char* option : {"--start-at", "--until"}) {
      Options options;
      std::optional<std::string> error =
          Parse({"velmora", "--record", "a.mkv", option, value}, &options);
      ASSERT_TRUE(error.has_value()) << option;
      EXPECT_TRUE(error->starts_with(std::string(option) + ": ")) << *error;
      EXPECT_EQ(std::count_if(error->begin(), error->end(),
                              [](char ch) { return static_cast<unsigned char>(ch) < 0x20; }),
                0)
          << *error;
      EXPECT_NE(error->find("\\x1b"), std::string::npos) << *error;
    }
  }
}

// What a user reads names the parts by their titles; the trace's names (RunPlasma) are still
// taken by --start-at.
TEST(HelpText, NamesThePartsByTitleAndStillTakesTheTraceNames) {
  const std::regex internal("Run[A-Z]");
  EXPECT_FALSE(std::regex_search(HelpText(), internal));
  EXPECT_FALSE(std::regex_search(ManualPage(), internal));
  std::string why;
  for (const char* wrong : {"logo", "nowhere"}) {
    EXPECT_EQ(ParseSeekPoint(wrong, &why), std::nullopt);
    EXPECT_FALSE(std::regex_search(why, internal)) << why;
  }
  EXPECT_EQ(ParseSeekPoint("RunPlasma", &why), ParseSeekPoint("Plasma", &why));
  EXPECT_EQ(ParseSeekPoint("RunBiglogo(3)", &why), ParseSeekPoint("logo interlude 3", &why));
  // And each title as the completions give it, one word.
  for (const OptionEntry& entry : OptionTable()) {
    if (entry.name != "--start-at") continue;
    ASSERT_NE(entry.choices, nullptr);
    std::vector<std::string> names = entry.choices();
    ASSERT_EQ(names.size(), static_cast<size_t>(kShowPartCount));
    for (int i = 0; i < kShowPartCount; ++i) {
      EXPECT_EQ(ParseSeekPoint(names[i], &why), (SeekPoint{i, -1})) << names[i];
    }
  }
}

// The manual has what a manual page is looked up for, and its date is the release's.
TEST(ManualPage, HasFilesExamplesSeeAlsoAndTheEnvironmentItReads) {
  std::string page = ManualPage();
  EXPECT_NE(page.find(".TH VELMORA 6 " VELMORA_RELEASE_DATE " \"velmora " VELMORA_VERSION "\""),
            std::string::npos);
  for (const char* section : {".SH FILES\n", ".SH EXAMPLES\n", ".SH SEE ALSO\n",
                              ".SH ENVIRONMENT\n", ".SH EXIT STATUS\n"}) {
    EXPECT_NE(page.find(section), std::string::npos) << section;
  }
  size_t environment = page.find(".SH ENVIRONMENT\n");
  ASSERT_NE(environment, std::string::npos);
  std::string variables =
      page.substr(environment, page.find(".SH ", environment + 1) - environment);
  for (const char* variable : {"XDG_VIDEOS_DIR", "XDG_PICTURES_DIR", "DISPLAY", "TERM", "COLUMNS",
                               "COLORTERM", "ULTRASND", "BLASTER", "LC_ALL", "LANG"}) {
    EXPECT_TRUE(std::regex_search(variables,
                                  std::regex("\n\\.BR? (.* )?" + std::string(variable) + "( |\n)")))
        << variable;
  }
  EXPECT_NE(page.find("\n.BR \\-h \", \" \\-\\-help \", \" \\-\\-version\n"), std::string::npos);
}

// A .gif's stretch just past its limit reads as past it.
TEST(OptionTable, AGifStretchPastItsLimitSaysByHowMuch) {
  Options options;
  std::optional<std::string> error = Parse(
      {"velmora", "--record", "a.gif", "--start-at", "tick:0", "--until", "tick:2251"}, &options);
  ASSERT_TRUE(error.has_value());
  EXPECT_TRUE(error->ends_with("; tick:0 to tick:2251 is 30.01 s (record .webm or .mp4)"))
      << *error;
  Options whole;
  EXPECT_EQ(Parse({"velmora", "--record", "a.gif", "--start-at", "tick:0", "--until", "tick:2250"},
                  &whole),
            std::nullopt);
}

}  // namespace
