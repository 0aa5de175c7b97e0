// The text screen on the process's standard output: 24-bit colour escapes through the DAC on a
// terminal, plain lines otherwise. And standard input as the keyboard.
#pragma once
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

class StdinLines : public pc::LineSource {
 public:
  std::optional<std::string> ReadLine() override;
};

// The keyboard as the program sees it: lines given beforehand (--typed) first, then the inner
// source; every line read is kept, so that the show run again (a jump back) is given the same
// lines.
class KeptLines : public pc::LineSource {
 public:
  KeptLines(std::vector<std::string> first, pc::LineSource* inner)
      : first_(std::move(first)), inner_(inner) {}
  std::optional<std::string> ReadLine() override;
  void SetInner(pc::LineSource* inner) { inner_ = inner; }
  // The lines read so far; the end of input is kept as the empty line it reads as.
  const std::vector<std::string>& LinesRead() const { return read_; }

 private:
  std::vector<std::string> first_;
  size_t next_ = 0;
  pc::LineSource* inner_;
  std::vector<std::string> read_;
};
