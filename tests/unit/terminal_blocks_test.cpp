// The terminal's picture in half blocks: the largest 4:3 area the terminal holds, centred; the
// renderer's colours and its redraw of the changed cells only.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "half_blocks.h"
#include "host/live/console.h"
#include "host/live/terminal/term_colour.h"
#include "host/live/terminal/terminal_player.h"
#include "host/shared/overlay.h"
#include "pc/vga.h"

namespace {

TEST(BlockLayout, KeepsFourToThreeAndCentres) {
  struct Case {
    int columns, rows;
    BlockLayout expected;
  } cases[] = {
      {80, 24, {64, 24, 8, 0}},    // limited by the rows: 64 x 48 half blocks
      {100, 40, {100, 38, 0, 1}},  // limited by the columns
      {120, 45, {120, 45, 0, 0}},  // exactly 4:3
      {1, 1, {1, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    BlockLayout got = FitBlocks(c.columns, c.rows);
    EXPECT_EQ(got.width, c.expected.width) << c.columns << "x" << c.rows;
    EXPECT_EQ(got.height, c.expected.height) << c.columns << "x" << c.rows;
    EXPECT_EQ(got.left, c.expected.left) << c.columns << "x" << c.rows;
    EXPECT_EQ(got.top, c.expected.top) << c.columns << "x" << c.rows;
  }
}

TEST(BlockRenderer, RewritesOnlyTheCellsThatChanged) {
  std::vector<uint8_t> pixels(64'000, 0), dac(pc::kDacBytes, 0);
  dac[3] = 63;  // colour 1 is red
  TerminalPlayer player(-1);
  // 80 x 30: 80 x 30 cells, each 4 source pixels across and 200 / 60 rows down.
  EXPECT_EQ(CountBlocks(player.Render(pixels.data(), dac.data(), 80, 30)), 80 * 30);
  EXPECT_EQ(player.Render(pixels.data(), dac.data(), 80, 30), "");
  // Paint the source pixels behind the upper half of cell (row 1, column 5): half-block row 2
  // covers source rows 6..9, column 5 source columns 20..23.
  for (int y = 6; y < 10; ++y) {
    for (int x = 20; x < 24; ++x) pixels[y * 320 + x] = 1;
  }
  const std::string& out = player.Render(pixels.data(), dac.data(), 80, 30);
  EXPECT_EQ(out, "\x1b[2;6H\x1b[38;2;255;0;0;48;2;0;0;0m\xe2\x96\x80");
  // A change of terminal size redraws everything.
  EXPECT_EQ(CountBlocks(player.Render(pixels.data(), dac.data(), 100, 40)), 100 * 38);
}

// In the colours the terminal has: a cell is written again only when the colour the terminal
// shows for it changes, in that depth's escapes.
TEST(BlockRenderer, WritesTheTerminalsOwnColoursAndOnlyTheirChanges) {
  struct Case {
    TermColours colours;
    uint8_t red;         // colour 1's red, 6-bit
    const char* escape;  // the changed cell's colours
  } cases[] = {
      {TermColours::kTrue, 63, "\x1b[38;2;255;0;0;48;2;0;0;0m"},
      {TermColours::k256, 63, "\x1b[38;5;196;48;5;16m"},
      {TermColours::k16, 42, "\x1b[31;40m"},  // the text screen's red is one of the 16
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> pixels(64'000, 0), dac(pc::kDacBytes, 0);
    TerminalPlayer player(-1, c.colours);
    player.Render(pixels.data(), dac.data(), 80, 30);
    for (int y = 6; y < 10; ++y) {
      for (int x = 20; x < 24; ++x) pixels[y * 320 + x] = 1;
    }
    dac[3] = c.red;
    EXPECT_EQ(player.Render(pixels.data(), dac.data(), 80, 30),
              std::string("\x1b[2;6H") + c.escape + "\xe2\x96\x80")
        << static_cast<int>(c.colours);
    // A red a shade darker: the same entry of the 256 or the 16, a new colour in 24-bit.
    dac[3] = static_cast<uint8_t>(c.red - 1);
    bool same_on_terminal = c.colours != TermColours::kTrue;
    EXPECT_EQ(player.Render(pixels.data(), dac.data(), 80, 30).empty(), same_on_terminal)
        << static_cast<int>(c.colours);
  }
}

// On 16 colours a shade between two of them is a pattern of both, so the plasma's soft
// gradients do not fall into flat blocks; one of the 16 stays itself.
TEST(BlockRenderer, DithersBetweenTheSixteenColours) {
  struct Case {
    uint8_t r, g, b;  // colour 1, 6-bit
    size_t codes;     // the different colour escapes of a picture all in colour 1
  } cases[] = {
      {32, 32, 32, 2},  // a grey between the dark and the light grey
      {42, 0, 42, 1},   // the text screen's magenta
      {0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> pixels(64'000, 1), dac(768, 0);
    dac[3] = c.r, dac[4] = c.g, dac[5] = c.b;
    TerminalPlayer player(-1, TermColours::k16);
    std::string out = player.Render(pixels.data(), dac.data(), 80, 30);
    // The colours of the escapes' SGR numbers: 30..37 and 40..47 the first eight, 90..97 and
    // 100..107 the bright ones.
    std::set<int> colours;
    for (size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
      size_t end = out.find_first_not_of("0123456789;", at + 2);
      if (out[end] != 'm') continue;
      std::stringstream params(out.substr(at + 2, end - at - 2));
      for (std::string p; std::getline(params, p, ';');) {
        int n = std::stoi(p);
        if (n >= 30) colours.insert(n >= 90 ? (n % 10) + 8 : n % 10);
      }
    }
    EXPECT_EQ(colours.size(), c.codes) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
}

// Cells skipped in a row are passed with a move forward, not a new place.
TEST(BlockRenderer, MovesForwardOverUnchangedCells) {
  std::vector<uint8_t> pixels(64'000, 0), dac(pc::kDacBytes, 0);
  dac[3] = 63;
  TerminalPlayer player(-1);
  player.Render(pixels.data(), dac.data(), 80, 30);
  for (int y = 6; y < 10; ++y) {
    for (int x : {20, 21, 22, 23, 40, 41, 42, 43}) pixels[y * 320 + x] = 1;
  }
  EXPECT_EQ(player.Render(pixels.data(), dac.data(), 80, 30),
            "\x1b[2;6H\x1b[38;2;255;0;0;48;2;0;0;0m\xe2\x96\x80\x1b[4C\xe2\x96\x80");
}

// The overlay's line is drawn with the picture, in the same cells: once when it comes, and
// not again while it stands, however the picture under it changes; the picture's cells around
// it are the only ones written again. When it goes, the picture takes its cells back.
TEST(BlockRenderer, TheOverlayIsCellsOfThePictureWrittenOnlyWhenTheyChange) {
  std::vector<uint8_t> pixels(64'000, 0), dac(pc::kDacBytes, 0);
  dac[3] = 63;
  TerminalPlayer player(-1);
  player.SetOverlay(OverlayLine{"Paused  7/14 Plasma", 0});
  std::string first = player.Render(pixels.data(), dac.data(), 80, 30);
  EXPECT_NE(first.find("Paused  7/14 Plasma"), std::string::npos);
  std::vector<std::string> lines = OverlayText(OverlayLine{"Paused  7/14 Plasma", 0}, 78);
  int covered = 0;  // each line with a cell of margin each side
  for (const std::string& line : lines) covered += std::min(80, static_cast<int>(line.size()) + 2);
  EXPECT_EQ(CountBlocks(first), 80 * 30 - covered);
  // Every pixel changes: the blocks are written again, the line's cells are not.
  std::fill(pixels.begin(), pixels.end(), 1);
  std::string second = player.Render(pixels.data(), dac.data(), 80, 30);
  EXPECT_EQ(second.find("Paused"), std::string::npos);
  EXPECT_EQ(CountBlocks(second), 80 * 30 - covered);
  player.SetOverlay(OverlayLine{});
  EXPECT_EQ(CountBlocks(player.Render(pixels.data(), dac.data(), 80, 30)), covered);
}

// Where the locale has no UTF-8, a cell is a space on the colour of its two picture rows
// together; the locale is the first of LC_ALL, LC_CTYPE and LANG that is set.
TEST(BlockRenderer, PlainAsciiWhereTheLocaleIsNotUtf8) {
  struct Case {
    const char *lc_all, *lc_ctype, *lang;
    bool utf8;
  } cases[] = {
      {nullptr, nullptr, nullptr, true},  {"C", nullptr, "en_GB.UTF-8", false},
      {"", "C.UTF-8", "C", true},         {nullptr, nullptr, "en_US.utf8", true},
      {nullptr, nullptr, "POSIX", false}, {nullptr, "de_DE.ISO-8859-1", nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocaleIsUtf8(c.lc_all, c.lc_ctype, c.lang), c.utf8)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " "
        << (c.lang ? c.lang : "-");
  }
  std::vector<uint8_t> pixels(64'000, 0), dac(pc::kDacBytes, 0);
  dac[3] = 63;
  TerminalPlayer player(-1, TermColours::kTrue, false);
  std::string all = player.Render(pixels.data(), dac.data(), 80, 30);
  EXPECT_EQ(CountBlocks(all), 0);
  for (char ch : all) EXPECT_LT(static_cast<unsigned char>(ch), 0x80);
  // Source rows 6..9 red under cell (1, 5), which covers rows 6..12: 4 of its 7 rows red.
  for (int y = 6; y < 10; ++y) {
    for (int x = 20; x < 24; ++x) pixels[y * 320 + x] = 1;
  }
  EXPECT_EQ(player.Render(pixels.data(), dac.data(), 80, 30), "\x1b[2;6H\x1b[48;2;146;0;0m ");
}

// The terminal's answer about synchronized output is taken out of what it sends, the keys
// around it left as they came.
TEST(ModeReport, IsTakenOutOfTheKeys) {
  struct Case {
    const char *in, *left;
    bool found, has;
  } cases[] = {
      {"\x1b[?2026;2$y", "", true, true},    {"q\x1b[?2026;1$yx", "qx", true, true},
      {"\x1b[?2026;0$y ", " ", true, false}, {"\x1b[?2026;4$y", "", true, false},
      {"\x1b[A", "\x1b[A", false, false},    {"\x1b[?2026;", "\x1b[?2026;", false, false},
  };
  for (const Case& c : cases) {
    std::string bytes = c.in;
    bool has = false;
    EXPECT_EQ(TakeModeReport(&bytes, 2026, &has), c.found) << c.in;
    EXPECT_EQ(has, c.has) << c.in;
    EXPECT_EQ(bytes, c.left) << c.in;
  }
}

}  // namespace
