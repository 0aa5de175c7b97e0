// The sound's level kept from one run to the next: where it lives, its one line, and a real
// file written and read again in a folder of the test's own.
#include "host/shared/kept_level.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(KeptLevel, LivesInTheStateFolderAndReadsBackWhatWasKept) {
  EXPECT_EQ(KeptLevelPath("/s", "/h"), "/s/velmora/sound-level");
  EXPECT_EQ(KeptLevelPath("", "/h"), "/h/.local/state/velmora/sound-level");
  EXPECT_EQ(KeptLevelPath("relative", "/h"), "/h/.local/state/velmora/sound-level");
  EXPECT_EQ(KeptLevelPath(nullptr, nullptr), "");
  for (SoundLevel level : {SoundLevel{7, true}, SoundLevel{0, false}, SoundLevel{10, false}}) {
    EXPECT_EQ(ParseKeptLevel(KeptLevelText(level)), level) << KeptLevelText(level);
  }
  for (const char* bad : {"", "11", "-1", "seven", "7 loud", "100"}) {
    EXPECT_EQ(ParseKeptLevel(bad), std::nullopt) << bad;
  }

  std::filesystem::path home = std::filesystem::temp_directory_path() / "velmora-kept-level";
  std::filesystem::remove_all(home);
  setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
  EXPECT_EQ(LoadKeptLevel(), SoundLevel{});  // nothing kept yet: the full level
  KeepLevel(SoundLevel{6, true});
  EXPECT_EQ(LoadKeptLevel(), (SoundLevel{6, true}));
  std::ofstream(home / "state/velmora/sound-level") << "nonsense\n";
  EXPECT_EQ(LoadKeptLevel(), SoundLevel{});
  unsetenv("XDG_STATE_HOME");
  std::filesystem::remove_all(home);
}

}  // namespace
