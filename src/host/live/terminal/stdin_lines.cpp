// Reading the keyboard's lines from standard input.
#include "host/live/terminal/stdin_lines.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "pc/text.h"

namespace {
int terminal_lines_read = 0;
}  // namespace

int TerminalLinesRead() { return terminal_lines_read; }

std::optional<std::string> StdinLines::ReadLine() {
  // The show reads at most kInputLineMax characters of a line: the rest is read and dropped as
  // it comes, so that a line without an end (</dev/zero) costs no memory.
  std::streambuf* in = std::cin.rdbuf();
  // A line typed on a terminal before its prompt was echoed where the cursor stood then (and
  // the start-up's clear may have wiped it): it is echoed again at the prompt that takes it.
  bool terminal = isatty(STDIN_FILENO) != 0;
  int waiting = 0;
  bool typed_ahead = terminal && (in->in_avail() > 0 ||
                                  (ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting > 0));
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
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > static_cast<size_t>(pc::kInputLineMax)) line.resize(pc::kInputLineMax);
  // Ctrl-D on a terminal ends the input without the line end that Enter echoes: the next
  // output starts on a line of its own all the same.
  if (!ended && terminal) {
    std::fputs("\n", stdout);
    std::fflush(stdout);
  } else if (typed_ahead) {
    for (char c : line) std::fputc(c >= 0x20 && c < 0x7F ? c : '?', stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
  }
  if (terminal) ++terminal_lines_read;
  if (!read_any) return std::nullopt;
  return line;
}
