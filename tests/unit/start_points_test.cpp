// --start-at's points: every form a part or a tick is written in, read back from what a restart
// is given, and the values that are none.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/shared/start_points.h"

namespace {

TEST(SeekPointParse, NamesNumbersAndTicks) {
  struct Case {
    const char* text;
    int part;
    int tick;
  } cases[] = {
      {"RunPlasma", 6, -1},
      {"plasma", 6, -1},
      {"7", 6, -1},
      {"1", 0, -1},
      {"14", 13, -1},
      {"RunBiglogo(3)", 5, -1},
      {"biglogo3", 5, -1},
      {"logo5", 11, -1},
      {"cube", 4, -1},
      {"RUNINTRO", 0, -1},
      {"ParticlePool", 12, -1},
      {"ending", 13, -1},
      {"tick:7", -1, 7},
      {"tick:0", -1, 0},
      {"tick:14050", -1, 14050},
      // The overlay's titles and times.
      {"Gouraud cube", 4, -1},
      {"closing text", 13, -1},
      {"Logo interlude 3", 5, -1},
      {"DOT SPHERE", 2, -1},
      {"1:30", -1, 6750},
      {"90s", -1, 6750},
      {"0:00", -1, 0},
      {"3:07", -1, 14025},
      {"0s", -1, 0},
  };
  for (const Case& c : cases) {
    std::string error;
    std::optional<SeekPoint> p = ParseSeekPoint(c.text, &error);
    ASSERT_TRUE(p.has_value()) << c.text << ": " << error;
    EXPECT_EQ(*p, (SeekPoint{c.part, c.tick})) << c.text;
    // What a restart is given reads back as the same point.
    EXPECT_EQ(ParseSeekPoint(SeekPointArgument(*p), &error), p) << c.text;
  }
  // A bare number is a part; a tick is written tick:N, a time M:SS or Ns, within the show.
  for (
      const char* bad :
      {"",     "biglogo", "logo6", "tick:",      "tick:plasma",     "-3",   "nowhere", "0",   "15",
       "4000", "tick=0",  "tick7", "tick:14051", "tick:99999999",   "3:08", "1:60",    "1:5", ":30",
       "s",    "-5s",     "188s",  "1:30s",      "Logo interlude 6"}) {
    std::string error;
    EXPECT_FALSE(ParseSeekPoint(bad, &error).has_value()) << bad;
    EXPECT_NE(error.find("--start-at"), std::string::npos) << bad;
  }
}

}  // namespace
