// The text screen in the window: every pixel of the 640 x 400 picture is the colour the model's
// cell gives it (character, attribute, cursor), the font's cells are distinct and in bounds, and
// the overlay is drawn into a copy in colours the picture does not use.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "gfx/vga.h"
#include "host/live/window/text_window.h"
#include "host/shared/font8x16.h"
#include "host/shared/overlay.h"
#include "pc/machine.h"
#include "pc/text.h"

namespace {

// A screen as the show writes it: the title bar and a few lines, then a full last row.
void WriteModelScreen() {
  pc::PowerOn({});
  pc::SetTextAttribute(0x1F);
  pc::WriteText("  VElmora I [0000.9800] Initializing  ");
  pc::SetTextAttribute(0x07);
  pc::WriteLine("");
  pc::WriteLine("Searching for Majic Marker..");
  pc::SetTextAttribute(0x4E);
  pc::WriteText("yellow on red ~{}|\\");
}

TEST(TextWindow, EveryPixelIsTheColourOfItsCell) {
  WriteModelScreen();
  std::vector<uint8_t> pixels(kTextScreenWidth * kTextScreenHeight);
  const pc::TextCell* cells = pc::TextCells();
  int cursor_row = pc::CursorRow(), cursor_column = pc::CursorColumn();
  RenderTextScreen(cells, cursor_row, cursor_column, true, pixels.data());
  for (int row = 0; row < pc::kTextRows; ++row) {
    for (int column = 0; column < pc::kTextColumns; ++column) {
      pc::TextCell cell = cells[row * pc::kTextColumns + column];
      const uint8_t* glyph = Glyph8x16(cell.ch);
      bool cursor = row == cursor_row && column == cursor_column;
      for (int y = 0; y < kGlyphHeight; ++y) {
        for (int x = 0; x < kGlyphWidth; ++x) {
          bool set = (glyph[y] & (0x80 >> x)) != 0 || (cursor && y >= kGlyphHeight - 2);
          uint8_t want = set ? cell.attr & 15 : (cell.attr >> 4) & 7;
          uint8_t got =
              pixels[(row * kGlyphHeight + y) * kTextScreenWidth + column * kGlyphWidth + x];
          ASSERT_EQ(got, want) << "row " << row << " column " << column << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(TextWindow, ColoursFollowTheDacAsOnTheVga) {
  WriteModelScreen();
  uint8_t dac[pc::kDacBytes];
  TextScreenDac(dac);
  EXPECT_EQ(dac[7 * 3], 42);   // light grey, as the BIOS loads it
  EXPECT_EQ(dac[15 * 3], 63);  // white (DAC entry 63)
  // The show recolours text colours 0 and 1 through DAC entries 0 and 1.
  SetDacColor(1, 8, 20, 42);
  SetDacColor(0, 0, 0, 16);
  TextScreenDac(dac);
  EXPECT_EQ(std::vector<uint8_t>(dac, dac + 6), (std::vector<uint8_t>{0, 0, 16, 8, 20, 42}));
}

TEST(TextWindow, FontCellsAreDistinctAndKeepTheirMargins) {
  std::set<std::vector<uint8_t>> seen;
  for (int ch = 0x21; ch < 0x7F; ++ch) {
    const uint8_t* g = Glyph8x16(static_cast<uint8_t>(ch));
    EXPECT_EQ(g[0], 0) << char(ch);
    EXPECT_EQ(g[15], 0) << char(ch);
    bool any = false;
    for (int y = 0; y < 16; ++y) {
      EXPECT_EQ(g[y] & 0x81, 0) << char(ch) << " touches its neighbour at row " << y;
      any = any || g[y] != 0;
    }
    EXPECT_TRUE(any) << char(ch);
    EXPECT_TRUE(seen.insert(std::vector<uint8_t>(g, g + 16)).second) << char(ch) << " repeats";
  }
  // Lower-case letters without an ascender start at the x-height (a g is not a 9).
  for (char ch : std::string("acegmnopqrsuvwxyz")) {
    const uint8_t* g = Glyph8x16(static_cast<uint8_t>(ch));
    for (int y = 1; y <= 4; ++y) EXPECT_EQ(g[y], 0) << ch << " rises above the x-height";
  }
  const uint8_t* space = Glyph8x16(' ');
  for (int y = 0; y < 16; ++y) EXPECT_EQ(space[y], 0);
  // Outside printable ASCII: a box, the same for all.
  EXPECT_EQ(std::memcmp(Glyph8x16(0x01), Glyph8x16(0xB3), 16), 0);
  EXPECT_NE(Glyph8x16(0x01)[1], 0);
}

TEST(Overlay, DrawnIntoACopyInColoursThePictureDoesNotUse) {
  std::vector<uint8_t> picture(320 * 200), out(320 * 200);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i % 200);
  std::vector<uint8_t> dac(pc::kDacBytes, 20), out_dac(pc::kDacBytes);
  std::vector<uint8_t> before = picture;
  ComposeOverlay(picture.data(), dac.data(), 320, 200, "7/14 Plasma", false, out.data(),
                 out_dac.data());
  EXPECT_EQ(picture, before);
  std::set<uint8_t> overlay_colours;
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 13 * 8; ++x) overlay_colours.insert(out[y * 320 + x]);
  }
  ASSERT_EQ(overlay_colours.size(), 2u);
  for (uint8_t c : overlay_colours) {
    EXPECT_GE(c, 200) << "a colour the picture uses";
    EXPECT_TRUE(out_dac[c * 3] == 63 || out_dac[c * 3] == 0);
  }
  // Below the line the picture is untouched, and so are the colours it uses.
  EXPECT_TRUE(std::equal(out.begin() + 12 * 320, out.end(), picture.begin() + 12 * 320));
  EXPECT_TRUE(std::equal(out_dac.begin(), out_dac.begin() + 600, dac.begin()));
}

// A line longer than the picture is wide goes on a second line, broken at a space; nothing of
// it is cut.
TEST(Overlay, ALongLineIsBrokenToFitThePicture) {
  EXPECT_EQ(WrapOverlayText("7/14 Plasma  0:58  tick 4423", 38),
            (std::vector<std::string>{"7/14 Plasma  0:58  tick 4423"}));
  EXPECT_EQ(WrapOverlayText("Paused  13/14 Particle pool released  2:32  tick 11433", 38),
            (std::vector<std::string>{"Paused  13/14 Particle pool released", "2:32  tick 11433"}));
  EXPECT_EQ(WrapOverlayText("Paused  14/14 Closing text  2:33  tick 11514", 38),
            (std::vector<std::string>{"Paused  14/14 Closing text  2:33", "tick 11514"}));
  EXPECT_EQ(WrapOverlayText("Screenshot /home/viewer/Pictures/velmora-000123.png", 38),
            (std::vector<std::string>{"Screenshot /home/viewer/Pictures/", "velmora-000123.png"}));
  EXPECT_EQ(WrapOverlayText("abcdefghij", 4), (std::vector<std::string>{"abcd", "efgh", "ij"}));
  std::vector<uint8_t> picture(320 * 200, 1), out(320 * 200), dac(pc::kDacBytes, 0),
      out_dac(pc::kDacBytes);
  std::string text = "Paused  13/14 Particle pool released  2:32  tick 11433";
  ComposeOverlay(picture.data(), dac.data(), 320, 200, text, false, out.data(), out_dac.data());
  // The second line's text sits in rows 12..19 and its last glyph's column stays inside.
  auto lit_in = [&](int y0, int y1) {
    int lit = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = 0; x < 320; ++x) lit += out_dac[out[y * 320 + x] * 3] == 63;
    }
    return lit;
  };
  EXPECT_GT(lit_in(4, 12), 0);
  EXPECT_GT(lit_in(12, 20), 0);
  EXPECT_EQ(lit_in(20, 200), 0);
}

}  // namespace
