// Lines typed on standard input: cut to the show's line as they are read, whatever their length.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "host/live/terminal/stdin_lines.h"
#include "pc/text.h"

namespace {

TEST(StdinLines, EachLineIsCutToTheShowsLineAsItIsRead) {
  std::string endless(8 << 20, 'x');
  std::istringstream typed(endless + "\n" + std::string(pc::kInputLineMax, 'y') + "\r\nlast");
  std::streambuf* before = std::cin.rdbuf(typed.rdbuf());
  StdinLines lines;
  std::optional<std::string> first = lines.ReadLine();
  std::optional<std::string> second = lines.ReadLine();
  std::optional<std::string> third = lines.ReadLine();
  std::optional<std::string> end = lines.ReadLine();
  std::cin.rdbuf(before);
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(*first, std::string(pc::kInputLineMax, 'x'));
  EXPECT_EQ(*second, std::string(pc::kInputLineMax, 'y'));
  EXPECT_EQ(*third, "last");
  EXPECT_FALSE(end);
}

}  // namespace
