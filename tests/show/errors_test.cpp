// The runtime's error stop on the built executable: one line naming the error and what it was
// for, a non-zero exit code, and no closing box.
#include <gtest/gtest.h>

#include <string>

#include "run.h"

namespace {


TEST(RuntimeErrors, TooLittleMemoryForTheOffScreenFrame) {
  RunResult r = RunProgram(VELMORA_EXE, {"--headless", "--sound", "none", "--memory", "50"},
                           kTypedConfirmation);
  EXPECT_EQ(r.exit_code, 203);
  EXPECT_NE(r.out.find("Runtime error 203: heap overflow (the off-screen frame)\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Searching for Majic Marker.."), std::string::npos);
}

TEST(RuntimeErrors, BadOptionsNameThemselves) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--bogus"}, "velmora: unknown option '--bogus' (try --help)\n"},
      {{"--machine", "vax"}, "velmora: --machine: unknown machine 'vax'"},
      {{"--memory", "lots"}, "velmora: --memory: expected kilobytes from 1 to 1024, got 'lots'\n"},
      {{"--sound", "adlib"}, "velmora: --sound: expected sb1, sb2, sbpro, gus or none, got 'adlib'\n"},
      {{"--record", "show.avi"}, "velmora: --record: the file must end in .mkv or .mp4: show.avi\n"},
      {{"--trace"}, "velmora: --trace needs a path\n"},
  };
  for (const Case& c : cases) {
    RunResult r = RunProgram(VELMORA_EXE, c.args, "");
    EXPECT_EQ(r.exit_code, 2) << c.args[0];
    EXPECT_TRUE(r.err.starts_with(c.message)) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(RuntimeErrors, UnwritableTracePathFailsBeforeTheShow) {
  RunResult r = RunProgram(VELMORA_EXE, {"--headless", "--trace", "/nonexistent/dir/t.jsonl"}, "");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.err.starts_with("velmora: --trace: cannot write /nonexistent/dir/t.jsonl")) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
