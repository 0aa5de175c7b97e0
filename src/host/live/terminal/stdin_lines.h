// Standard input as the keyboard: one line at a time, for the show's line input.
#pragma once
#include <optional>
#include <string>

#include "pc/sinks.h"

class StdinLines : public pc::LineSource {
 public:
  // The next line without its line end (and a carriage return before it), cut to the show's
  // kInputLineMax characters as it is read; nothing at the end of input.
  std::optional<std::string> ReadLine() override;
};
