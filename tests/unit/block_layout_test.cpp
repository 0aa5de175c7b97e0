// The terminal's picture in half blocks: the largest 4:3 area the terminal holds, centred.
#include <gtest/gtest.h>

#include "host/live/terminal/terminal_player.h"

namespace {

TEST(BlockLayout, KeepsFourToThreeAndCentres) {
  struct Case {
    int columns, rows;
    BlockLayout expected;
  } cases[] = {
      {80, 24, {64, 24, 8, 0}},     // limited by the rows: 64 x 48 half blocks
      {100, 40, {100, 38, 0, 1}},   // limited by the columns
      {120, 45, {120, 45, 0, 0}},   // exactly 4:3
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

}  // namespace
