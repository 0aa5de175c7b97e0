// Terminal colours: what the environment announces decides the escapes, and each depth picks
// the nearest colour it has.
#include <gtest/gtest.h>

#include <string>

#include "host/live/terminal/term_colour.h"

namespace {

TEST(TermColourChoice, FollowsColortermThenTerm) {
  struct Case {
    const char* colorterm;
    const char* term;
    TermColours want;
  } cases[] = {
      {"truecolor", "xterm-256color", TermColours::kTrue},
      {"24bit", "xterm", TermColours::kTrue},
      {nullptr, "xterm-256color", TermColours::k256},
      {"", "screen-256color", TermColours::k256},
      {"yes", "xterm", TermColours::k16},
      {nullptr, "linux", TermColours::k16},
      {nullptr, nullptr, TermColours::k16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseTermColours(c.colorterm, c.term), c.want)
        << (c.colorterm ? c.colorterm : "(unset)") << " " << (c.term ? c.term : "(unset)");
  }
}

TEST(TermColourEscapes, EachDepthWritesItsNearestColour) {
  struct Case {
    TermColours colours;
    bool background;
    uint32_t rgb;
    const char* want;
  } cases[] = {
      {TermColours::kTrue, false, 0x2051AA, "38;2;32;81;170"},
      {TermColours::kTrue, true, 0x000041, "48;2;0;0;65"},
      {TermColours::k256, false, 0xFF0000, "38;5;196"},       // the cube's red
      {TermColours::k256, true, 0x000000, "48;5;16"},         // the cube's black
      {TermColours::k256, false, 0x808080, "38;5;244"},       // a grey from the ramp
      {TermColours::k256, true, 0x5F87AF, "48;5;67"},         // exactly a cube entry
      {TermColours::k16, false, 0xAAAAAA, "37"},              // light grey text
      {TermColours::k16, true, 0x000041, "40"},               // a dark blue reads as black
      {TermColours::k16, false, 0xFFFFFF, "97"},              // bright white
      {TermColours::k16, true, 0x5555FF, "104"},              // bright blue
      {TermColours::k16, false, 0xAA5500, "33"},              // the text screen's brown
  };
  for (const Case& c : cases) {
    std::string got;
    AppendColourParams(&got, c.colours, c.background, c.rgb);
    EXPECT_EQ(got, c.want) << std::hex << c.rgb;
  }
}

}  // namespace
