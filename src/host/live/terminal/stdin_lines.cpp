// Reading the keyboard's lines from standard input.
#include "host/live/terminal/stdin_lines.h"

#include <iostream>

std::optional<std::string> StdinLines::ReadLine() {
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}
