// The project's licence where a distribution, a store and a host look for it, and the notices of
// what the browser version carries of others, word for word as those packages give them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "run.h"

namespace {

const std::string kSource = VELMORA_SOURCE_DIR;

// The text of a stand-alone licence paragraph ("License: NAME" after a blank line, not the
// field of a Files paragraph) of a Debian copyright file, as plain text:
// the one-space indent gone and the lone dots that stand for blank lines blank.
std::string DebianLicenceText(const std::string& copyright, const std::string& name) {
  size_t at = copyright.find("\n\nLicense: " + name + "\n");
  if (at == std::string::npos) return "";
  std::istringstream lines(copyright.substr(copyright.find('\n', at + 2) + 1));
  std::string text, line;
  while (std::getline(lines, line) && line.starts_with(" ")) {
    text += (line == " ." ? "" : line.substr(1)) + "\n";
  }
  return text;
}

TEST(Licence, TheProjectIsMitLicensedEverywhereItSaysSo) {
  std::string licence = ReadFile(kSource + "/LICENSE");
  EXPECT_TRUE(licence.starts_with("MIT License\n")) << licence.substr(0, 40);
  EXPECT_NE(licence.find("Permission is hereby granted, free of charge"), std::string::npos);
  EXPECT_NE(ReadFile(kSource + "/package.json").find("\"license\": \"MIT\""), std::string::npos);
  EXPECT_EQ(ReadFile(kSource + "/package-lock.json").find("UNLICENSED"), std::string::npos);
  std::string copyright = ReadFile(kSource + "/packaging/copyright");
  EXPECT_NE(copyright.find("\nFiles: *\n"), std::string::npos);
  EXPECT_NE(copyright.find("\nLicense: Expat\n"), std::string::npos);
}

// libopenmpt's BSD licence and chiptune3's MIT licence for the worklet, emscripten's for its
// runtime: the texts of the installed packages themselves.
TEST(Licence, TheNoticesHoldTheBundledPackagesOwnTexts) {
  std::string notices = ReadFile(kSource + "/THIRD-PARTY-NOTICES");
  std::string chiptune3 = ReadFile(kSource + "/node_modules/chiptune3/LICENSE");
  ASSERT_FALSE(chiptune3.empty()) << "node_modules is missing: scripts/install-deps.sh --tests";
  EXPECT_NE(notices.find(chiptune3), std::string::npos);
  std::string libopenmpt =
      DebianLicenceText(ReadFile("/usr/share/doc/libopenmpt0/copyright"), "BSD-3-clause");
  ASSERT_FALSE(libopenmpt.empty());
  EXPECT_NE(notices.find(libopenmpt), std::string::npos);
  EXPECT_NE(notices.find("Copyright (c) 2004-2023, OpenMPT contributors"), std::string::npos);
  std::string emscripten =
      DebianLicenceText(ReadFile("/usr/share/doc/emscripten/copyright"), "Expat");
  ASSERT_FALSE(emscripten.empty());
  EXPECT_NE(notices.find(emscripten), std::string::npos);
}

}  // namespace
