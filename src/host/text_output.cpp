// Text-screen renderers for standard output.
#include "host/text_output.h"

#include <iostream>

#include "pc/text.h"

namespace {

// The text screen's characters shown on a UTF-8 terminal or in a file: printable ASCII as it
// is, anything else as a question mark.
char Printable(uint8_t ch) { return ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : '?'; }

// Plain text: each row goes out when it ends; a prompt goes out when input is awaited.
class PlainText : public pc::TextSink {
 public:
  explicit PlainText(std::FILE* out) : out_(out) {}
  void OnChar(int, int column, pc::TextCell cell) override {
    if (static_cast<int>(row_.size()) < column) row_.resize(static_cast<size_t>(column), ' ');
    if (static_cast<int>(row_.size()) == column) {
      row_ += Printable(cell.ch);
    } else {
      row_[static_cast<size_t>(column)] = Printable(cell.ch);
    }
  }
  void OnNewLine() override {
    Flush();
    std::fputc('\n', out_);
    std::fflush(out_);  // a reader at the other end of a pipe sees each line as it is written
    printed_ = 0;
    row_.clear();
  }
  void OnReadBegin() override {
    Flush();
    std::fflush(out_);
  }
  void OnReadEnd(const std::string& line) override {
    for (char ch : line) std::fputc(Printable(static_cast<uint8_t>(ch)), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
    printed_ = 0;
    row_.clear();
  }
  void Finish() {
    if (!row_.empty() && printed_ < row_.size()) {
      Flush();
      std::fputc('\n', out_);
    }
    std::fflush(out_);
  }

 private:
  void Flush() {
    if (printed_ < row_.size()) {
      std::fwrite(row_.data() + printed_, 1, row_.size() - printed_, out_);
      printed_ = row_.size();
    }
  }
  std::FILE* out_;
  std::string row_;
  size_t printed_ = 0;
};

// A colour terminal: every character in its attribute's colours, looked up through the DAC.
class ColourText : public pc::TextSink {
 public:
  ColourText(std::FILE* out, bool echo_input) : out_(out), echo_input_(echo_input) {}
  void OnClear() override {
    std::fputs("\x1b[0m\x1b[H\x1b[2J", out_);
    std::fflush(out_);
  }
  void OnChar(int, int, pc::TextCell cell) override {
    uint8_t fg[3], bg[3];
    pc::TextColourRgb(cell.attr & 15, fg);
    pc::TextColourRgb((cell.attr >> 4) & 7, bg);
    std::fprintf(out_, "\x1b[38;2;%d;%d;%dm\x1b[48;2;%d;%d;%dm%c", fg[0], fg[1], fg[2], bg[0],
                 bg[1], bg[2], Printable(cell.ch));
  }
  void OnNewLine() override { std::fputs("\x1b[0m\r\n", out_); }
  void OnReadBegin() override {
    std::fputs("\x1b[0m", out_);
    std::fflush(out_);
  }
  void OnReadEnd(const std::string& line) override {
    if (echo_input_) {
      for (char ch : line) std::fputc(Printable(static_cast<uint8_t>(ch)), out_);
      std::fputs("\r\n", out_);
    }
    std::fflush(out_);
  }
  void Finish() {
    std::fputs("\x1b[0m", out_);
    std::fflush(out_);
  }

 private:
  std::FILE* out_;
  bool echo_input_;
};

}  // namespace

std::unique_ptr<pc::TextSink> MakeTextOutput(std::FILE* out, bool colour_terminal,
                                             bool input_is_terminal) {
  if (colour_terminal) return std::make_unique<ColourText>(out, !input_is_terminal);
  return std::make_unique<PlainText>(out);
}

void FinishTextOutput(pc::TextSink* sink) {
  if (auto* plain = dynamic_cast<PlainText*>(sink)) plain->Finish();
  if (auto* colour = dynamic_cast<ColourText*>(sink)) colour->Finish();
}

std::optional<std::string> StdinLines::ReadLine() {
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<std::string> KeptLines::ReadLine() {
  std::optional<std::string> line;
  if (next_ < first_.size()) {
    line = first_[next_++];
  } else if (inner_ != nullptr) {
    line = inner_->ReadLine();
  }
  read_.push_back(line.value_or(""));
  return line;
}
