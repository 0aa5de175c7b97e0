// The text screen on the process's standard output: 24-bit colour escapes through the DAC on a
// terminal, plain lines otherwise. And standard input as the keyboard.
#pragma once
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "pc/sinks.h"

// Makes the renderer that suits stdout (a terminal or not).
std::unique_ptr<pc::TextSink> MakeTextOutput(std::FILE* out, bool colour_terminal,
                                             bool input_is_terminal);

// Prints what is still held of the current row (at exit).
void FinishTextOutput(pc::TextSink* sink);

class StdinLines : public pc::LineSource {
 public:
  std::optional<std::string> ReadLine() override;
};
