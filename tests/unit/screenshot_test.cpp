// Where F12 saves: the pictures folder as the environment or the XDG user directories name it,
// only when it exists, else the current folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "host/outputs/screenshot.h"
#include "scratch_dir.h"

namespace {

TEST(PicturesFolder, EnvironmentThenUserDirsThenHome) {
  ScratchDir scratch;
  ASSERT_FALSE(scratch.path().empty());
  std::string home = scratch.path();
  mkdir((home + "/Bilder").c_str(), 0755);
  mkdir((home + "/shots").c_str(), 0755);
  mkdir((home + "/.config").c_str(), 0755);
  std::ofstream(home + "/.config/user-dirs.dirs")
      << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
  std::string shots = home + "/shots";
  std::string missing = home + "/missing";
  EXPECT_EQ(PicturesFolder(shots.c_str(), nullptr, home.c_str()), shots);
  EXPECT_EQ(PicturesFolder(missing.c_str(), nullptr, home.c_str()), home + "/Bilder");
  EXPECT_EQ(PicturesFolder(nullptr, nullptr, home.c_str()), home + "/Bilder");
  std::string config = home + "/.config";
  EXPECT_EQ(PicturesFolder(nullptr, config.c_str(), home.c_str()), home + "/Bilder");
  // As xdg-user-dir has it: the home folder when nothing names one, "." only without a home.
  EXPECT_EQ(PicturesFolder(nullptr, shots.c_str(), home.c_str()), home);  // no user-dirs there
  EXPECT_EQ(PicturesFolder(nullptr, nullptr, nullptr), ".");
  // The folder the user directories name must exist.
  rmdir((home + "/Bilder").c_str());
  EXPECT_EQ(PicturesFolder(nullptr, nullptr, home.c_str()), home);
}

}  // namespace
