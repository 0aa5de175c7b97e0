// Text-screen renderers for standard output.
#include "host/live/terminal/text_output.h"

#include <string>

#include "host/live/terminal/stdin_lines.h"
#include "host/live/terminal/term_colour.h"
#include "pc/text.h"

namespace {

// The text screen's characters shown on a UTF-8 terminal or in a file: printable ASCII as it
// is, anything else as a question mark.
char Printable(uint8_t ch) { return ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : '?'; }

// Plain text: each row goes out when it ends; a prompt goes out when input is awaited.
class PlainText : public TextOutput {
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
  void Finish() override {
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

// A colour terminal: every character in its attribute's colours, looked up through the DAC, in
// the colours the terminal announces. The screen's background (colour 0) fills the 80 columns
// of each row and, after a clear, the 25 rows, as on the VGA.
class ColourText : public TextOutput {
 public:
  ColourText(std::FILE* out, bool echo_input)
      : out_(out), echo_input_(echo_input), colours_(TermColoursHere()) {}
  void OnClear() override {
    std::fputs("\x1b[0m\x1b[H\x1b[2J", out_);
    std::fflush(out_);
    paint_screen_ = true;  // in the colours the start-up sets next
    column_ = 0;
  }
  void OnChar(int, int column, pc::TextCell cell) override {
    if (paint_screen_) PaintScreen();
    std::string sgr = "\x1b[";
    AppendTextColour(&sgr, false, cell.attr & 15);
    sgr += ';';
    AppendTextColour(&sgr, true, (cell.attr >> 4) & 7);
    sgr += 'm';
    std::fputs(sgr.c_str(), out_);
    std::fputc(Printable(cell.ch), out_);
    column_ = column + 1;
  }
  void OnNewLine() override {
    if (column_ < pc::kTextColumns) {
      std::fputs(("\x1b[0;" + Background() + "m").c_str(), out_);
      std::fputs(std::string(static_cast<size_t>(pc::kTextColumns - column_), ' ').c_str(), out_);
    }
    column_ = 0;
    std::fputs("\x1b[0m\r\n", out_);
  }
  void OnReadBegin() override {
    std::fputs("\x1b[0m", out_);
    std::fflush(out_);
    terminal_lines_before_ = TerminalLinesRead();
  }
  void OnReadEnd(const std::string& line) override {
    // A terminal echoed what was typed on it; a line given otherwise (--typed) is echoed here,
    // so that what comes next starts on a line of its own.
    if (echo_input_ || TerminalLinesRead() == terminal_lines_before_) {
      for (char ch : line) std::fputc(Printable(static_cast<uint8_t>(ch)), out_);
      std::fputs("\r\n", out_);
    }
    column_ = 0;
    std::fflush(out_);
  }
  void Finish() override {
    std::fputs("\x1b[0m", out_);
    std::fflush(out_);
  }

 private:
  static uint32_t Rgb(const uint8_t* c) {
    return static_cast<uint32_t>(c[0]) << 16 | static_cast<uint32_t>(c[1]) << 8 | c[2];
  }
  std::string Background() {
    std::string params;
    AppendTextColour(&params, true, 0);
    return params;
  }
  // A text colour through the DAC; on a 16-colour terminal the terminal's own colour of that
  // number, as the DAC's shades of it would all be drawn in grey or black.
  void AppendTextColour(std::string* out, bool background, int colour) {
    if (colours_ == TermColours::k16) {
      AppendCodeParams(out, colours_, background, SixteenCodeOfTextColour(colour));
      return;
    }
    uint8_t rgb[3];
    pc::TextColourRgb(colour, rgb);
    AppendColourParams(out, colours_, background, Rgb(rgb));
  }
  // The 80 x 25 cells in the background colour, then back to the top left corner.
  void PaintScreen() {
    paint_screen_ = false;
    std::string row(static_cast<size_t>(pc::kTextColumns), ' ');
    std::fputs(("\x1b[0;" + Background() + "m").c_str(), out_);
    for (int r = 0; r < pc::kTextRows; ++r) {
      std::fputs(row.c_str(), out_);
      std::fputs(r + 1 < pc::kTextRows ? "\r\n" : "\r", out_);
    }
    std::fputs("\x1b[H\x1b[0m", out_);
  }
  std::FILE* out_;
  bool echo_input_;
  TermColours colours_;
  bool paint_screen_ = false;
  int column_ = 0;
  int terminal_lines_before_ = 0;
};

}  // namespace

std::unique_ptr<TextOutput> MakeTextOutput(std::FILE* out, bool colour_terminal,
                                           bool input_is_terminal) {
  if (colour_terminal) return std::make_unique<ColourText>(out, !input_is_terminal);
  return std::make_unique<PlainText>(out);
}
