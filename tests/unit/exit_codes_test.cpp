// The ways out as the architecture document tells them, held to the exit codes' own list.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/shared/exit_codes.h"

namespace {

std::string Trim(const std::string& s) {
  size_t begin = s.find_first_not_of(' ');
  size_t end = s.find_last_not_of(' ');
  return begin == std::string::npos ? "" : s.substr(begin, end - begin + 1);
}

// The rows of the first table after `heading`, each split into its cells (header and rule left
// out).
std::vector<std::vector<std::string>> TableAfter(const std::string& path,
                                                 const std::string& heading) {
  std::ifstream in(path);
  std::vector<std::vector<std::string>> rows;
  bool in_section = false;
  int table_line = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("## ")) in_section = line == heading;
    if (!in_section) continue;
    if (!line.starts_with("|")) {
      if (table_line > 0) break;
      continue;
    }
    if (++table_line <= 2) continue;
    std::vector<std::string> cells;
    std::stringstream cut(line.substr(1));
    for (std::string cell; std::getline(cut, cell, '|');) cells.push_back(Trim(cell));
    rows.push_back(cells);
  }
  return rows;
}

}  // namespace

TEST(ExitCodes, TheArchitecturesTableOfTheWaysOutIsTheCodesOwn) {
  auto rows = TableAfter(VELMORA_SOURCE_DIR "/docs/architecture.md", "## The ways out");
  std::vector<WayOut> ways = WaysOut();
  ASSERT_EQ(rows.size(), ways.size());
  for (size_t i = 0; i < ways.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 3u) << i;
    EXPECT_EQ(rows[i][0], ways[i].what) << i;
    EXPECT_EQ(rows[i][2], ways[i].code) << ways[i].what;
  }
}
