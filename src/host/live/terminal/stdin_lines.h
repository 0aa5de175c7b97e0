// Standard input as the keyboard: one line at a time, for the show's line input.
#pragma once
#include <optional>
#include <string>

#include "pc/sinks.h"

// How many lines were read from a terminal, whose own echo (or this reader's line end after
// Ctrl-D) has moved the cursor past them: a line given by other means (--typed) was not echoed.
int TerminalLinesRead();

class StdinLines : public pc::LineSource {
 public:
  // The next line without its line end (and a carriage return before it), cut to the show's
  // kInputLineMax characters as it is read; nothing at the end of input.
  std::optional<std::string> ReadLine() override;
};
