// Reading the keyboard's lines from standard input.
#include "host/live/terminal/stdin_lines.h"

#include <iostream>

#include "pc/text.h"

std::optional<std::string> StdinLines::ReadLine() {
  // The show reads at most kInputLineMax characters of a line: the rest is read and dropped as
  // it comes, so that a line without an end (</dev/zero) costs no memory.
  std::streambuf* in = std::cin.rdbuf();
  std::string line;
  bool read_any = false;
  for (int c = in->sbumpc(); c != std::char_traits<char>::eof(); c = in->sbumpc()) {
    read_any = true;
    if (c == '\n') break;
    if (line.size() <= static_cast<size_t>(pc::kInputLineMax)) line += static_cast<char>(c);
  }
  if (!read_any) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > static_cast<size_t>(pc::kInputLineMax)) line.resize(pc::kInputLineMax);
  return line;
}
