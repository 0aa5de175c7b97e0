// The text screen on the process's standard output: 24-bit colour escapes through the DAC on a
// terminal, plain lines otherwise.
#pragma once
#include <cstdio>
#include <memory>

#include "pc/sinks.h"

// The text screen's renderer on standard output.
class TextOutput : public pc::TextSink {
 public:
  // Prints what is still held of the current row (at exit).
  virtual void Finish() = 0;
};

// Makes the renderer that suits stdout (a terminal or not).
std::unique_ptr<TextOutput> MakeTextOutput(std::FILE* out, bool colour_terminal,
                                           bool input_is_terminal);
