// Reading the keyboard's lines from standard input.
#include "host/live/terminal/stdin_lines.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "pc/text.h"

std::optional<std::string> StdinLines::ReadLine() {
  // The show reads at most kInputLineMax characters of a line: the rest is read and dropped as
  // it comes, so that a line without an end (</dev/zero) costs no memory.
  std::streambuf* in = std::cin.rdbuf();
  std::string line;
  bool read_any = false, ended = false;
  for (int c = in->sbumpc(); c != std::char_traits<char>::eof(); c = in->sbumpc()) {
    read_any = true;
    if (c == '\n') {
      ended = true;
      break;
    }
    if (line.size() <= static_cast<size_t>(pc::kInputLineMax)) line += static_cast<char>(c);
  }
  // Ctrl-D on a terminal ends the input without the line end that Enter echoes: the next
  // output starts on a line of its own all the same.
  if (!ended && isatty(STDIN_FILENO)) {
    std::fputs("\n", stdout);
    std::fflush(stdout);
  }
  if (!read_any) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > static_cast<size_t>(pc::kInputLineMax)) line.resize(pc::kInputLineMax);
  return line;
}
