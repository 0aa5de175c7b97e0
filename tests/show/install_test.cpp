// The installed program: its tail kept, its menu entry, icon and manual page beside it.
#include <gtest/gtest.h>

#include <string>

#include "run.h"

namespace {

// What a desktop launcher starts: the installed program keeps its tail, even when installing
// with --strip, and its menu entry starts it without a terminal.
TEST(Install, KeepsTheTailAndAddsTheMenuEntry) {
  std::string exe = VELMORA_EXE;
  std::string build_dir = exe.substr(0, exe.rfind('/'));
  ScratchDir prefix_scratch;
  std::string prefix = prefix_scratch.path();
  RunResult r = RunProgram("/usr/bin/env",
                           {"cmake", "--install", build_dir, "--prefix", prefix, "--strip"}, "");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(prefix + "/bin/velmora"), ReadFile(exe));
  std::string entry = ReadFile(prefix + "/share/applications/velmora.desktop");
  EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(entry.find("\nExec=velmora\n"), std::string::npos);
  EXPECT_NE(entry.find("\nTerminal=false\n"), std::string::npos);
  // Its icon, a 128 x 128 PNG by the name the entry gives, and the manual page.
  EXPECT_NE(entry.find("\nIcon=velmora\n"), std::string::npos);
  std::string icon = ReadFile(prefix + "/share/icons/hicolor/128x128/apps/velmora.png");
  ASSERT_GT(icon.size(), 24u);
  EXPECT_EQ(icon.substr(1, 3), "PNG");
  EXPECT_EQ(icon.substr(16, 8), std::string("\0\0\0\x80\0\0\0\x80", 8));
  std::string manual = ReadFile(prefix + "/share/man/man6/velmora.6");
  EXPECT_NE(manual.find(".TH VELMORA 6"), std::string::npos);
  EXPECT_NE(manual.find("tick:"), std::string::npos);
  RunResult run =
      RunProgram(prefix + "/bin/velmora", {"--headless", "--sound", "none"}, kTypedConfirmation);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("Marker found!"), std::string::npos);
}

}  // namespace
