// Terminal colours: what the environment announces decides the escapes, and each depth picks
// the nearest colour it has.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/live/terminal/term_colour.h"
#include "host/live/terminal/text_output.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/text.h"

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
      {TermColours::k256, false, 0xFF0000, "38;5;196"},  // the cube's red
      {TermColours::k256, true, 0x000000, "48;5;16"},    // the cube's black
      {TermColours::k256, false, 0x808080, "38;5;244"},  // a grey from the ramp
      {TermColours::k256, true, 0x5F87AF, "48;5;67"},    // exactly a cube entry
      {TermColours::k16, false, 0xAAAAAA, "37"},         // light grey text
      {TermColours::k16, true, 0x000041, "40"},          // a dark blue reads as black
      {TermColours::k16, false, 0xFFFFFF, "97"},         // bright white
      {TermColours::k16, true, 0x5555FF, "104"},         // bright blue
      {TermColours::k16, false, 0xAA5500, "33"},         // the text screen's brown
  };
  for (const Case& c : cases) {
    std::string got;
    AppendColourParams(&got, c.colours, c.background, c.rgb);
    EXPECT_EQ(got, c.want) << std::hex << c.rgb;
  }
}

// On 16 colours the text screen's colours are the terminal's own: the blue title bar stays
// blue and its white text bright white, whatever shade of blue the DAC holds.
TEST(TermColourEscapes, TheTextScreenKeepsItsColoursOnSixteen) {
  pc::PowerOn(pc::MachineConfig{});
  // The start-up's shade of blue, (32, 81, 170), nearer the dark grey than the blue of the 16.
  pc::Out(0x3C8, 1);
  for (int v : {8, 20, 42}) pc::Out(0x3C9, static_cast<uint8_t>(v));
  const char* saved_term = std::getenv("TERM");
  std::string term = saved_term != nullptr ? saved_term : "";
  setenv("TERM", "xterm", 1);
  const char* saved_colorterm = std::getenv("COLORTERM");
  std::string colorterm = saved_colorterm != nullptr ? saved_colorterm : "";
  unsetenv("COLORTERM");
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  {
    std::unique_ptr<TextOutput> output = MakeTextOutput(out, true, true);
    output->OnChar(0, 0, pc::TextCell{'V', 0x1F});
    output->OnChar(0, 1, pc::TextCell{'e', 0x4E});
    output->Finish();
  }
  std::fclose(out);
  std::string written(text, size);
  std::free(text);
  if (saved_term != nullptr)
    setenv("TERM", term.c_str(), 1);
  else
    unsetenv("TERM");
  if (saved_colorterm != nullptr) setenv("COLORTERM", colorterm.c_str(), 1);
  EXPECT_NE(written.find("\x1b[97;44mV"), std::string::npos) << written;
  EXPECT_NE(written.find("\x1b[93;41me"), std::string::npos) << written;  // yellow on red
}

}  // namespace
