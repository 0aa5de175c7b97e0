// The installed program: its tail kept, its menu entry, icons, metainfo, manual page and
// completions beside it.
#include <gtest/gtest.h>

#include <string>

#include "installed_tree.h"
#include "run.h"

namespace {

// What a desktop launcher starts: the installed program keeps its tail, even when installing
// with --strip, and its menu entry starts it without a terminal.
TEST(Install, KeepsTheTailAndAddsTheDesktopsFiles) {
  std::string exe = VELMORA_EXE;
  std::string build_dir = exe.substr(0, exe.rfind('/'));
  ScratchDir prefix_scratch;
  std::string prefix = prefix_scratch.path();
  RunResult r = RunProgram("/usr/bin/env",
                           {"cmake", "--install", build_dir, "--prefix", prefix, "--strip"}, "");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(prefix + "/bin/velmora"), ReadFile(exe));
  ExpectInstalledTree(prefix);
  RunResult run =
      RunProgram(prefix + "/bin/velmora", {"--headless", "--sound", "none"}, kTypedConfirmation);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("Marker found!"), std::string::npos);
}

}  // namespace
