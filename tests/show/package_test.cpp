// The Debian package made from the tree (cpack -G DEB): what it depends on and recommends, what
// lintian says of it, and the program and its files as dpkg unpacks them into a scratch root.
#include <gtest/gtest.h>

#include <string>

#include "installed_tree.h"
#include "run.h"

namespace {

TEST(DebianPackage, IsLintianCleanAndUnpacksToAWorkingProgram) {
  for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps", "lintian", "readelf"}) {
    ASSERT_TRUE(HaveTool(tool)) << "needs " << tool << " (scripts/install-deps.sh --tests)";
  }
  ScratchDir dir;
  std::string log;
  std::string deb = MakeDebianPackage(VELMORA_EXE, dir / "package", &log);
  ASSERT_FALSE(deb.empty()) << log;

  // What dpkg-shlibdeps found the program linked to, and ffmpeg for recording.
  RunResult fields = RunProgram(
      "/usr/bin/env", {"dpkg-deb", "-f", deb, "Package", "Version", "Depends", "Recommends"}, "");
  ASSERT_EQ(fields.exit_code, 0) << fields.err;
  EXPECT_NE(fields.out.find("Package: velmora\n"), std::string::npos);
  EXPECT_NE(fields.out.find("Version: " VELMORA_VERSION "\n"), std::string::npos);
  for (const char* library : {"libc6 (>=", "libopenmpt0 (>=", "libsdl2-2.0-0 (>=", "zlib1g (>="}) {
    EXPECT_NE(fields.out.find(library), std::string::npos) << library << " in " << fields.out;
  }
  EXPECT_NE(fields.out.find("Recommends: ffmpeg\n"), std::string::npos) << fields.out;

  // Errors and warnings alike fail; lintian's informational tags (hardening) do not.
  RunResult lintian =
      RunProgram("/usr/bin/env", {"lintian", "--fail-on", "error,warning", deb}, "");
  EXPECT_EQ(lintian.exit_code, 0) << lintian.out << lintian.err;
  EXPECT_EQ(lintian.out.find("E: "), std::string::npos) << lintian.out;

  std::string root = dir / "root";
  RunResult unpack = RunProgram("/usr/bin/env", {"dpkg-deb", "-x", deb, root}, "");
  ASSERT_EQ(unpack.exit_code, 0) << unpack.err;
  // Stripped as Debian's helper strips: no symbol table, no comment; the show's data kept.
  RunResult sections =
      RunProgram("/usr/bin/env", {"readelf", "-S", "-W", root + "/usr/bin/velmora"}, "");
  ASSERT_EQ(sections.exit_code, 0) << sections.err;
  for (const char* gone : {" .symtab ", " .strtab ", " .comment "}) {
    EXPECT_EQ(sections.out.find(gone), std::string::npos) << gone;
  }
  EXPECT_NE(sections.out.find(" .velmora.tail "), std::string::npos);
  ExpectInstalledTree(root + "/usr");
  RunResult run =
      RunProgram(root + "/usr/bin/velmora", {"--headless", "--sound", "none"}, kTypedConfirmation);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("Marker found!"), std::string::npos) << run.out;
}

}  // namespace
