// Terminal playback: each cell is an upper-half block whose foreground is the upper picture row
// and background the lower, both the average of the source pixels they cover, in the colours
// the terminal has.
#include "host/live/terminal/terminal_player.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "host/live/terminal/term_colour.h"
#include "host/outputs/write_all.h"
#include "host/shared/pacer.h"
#include "pc/vga.h"

namespace {

constexpr int kWidth = pc::kMode13Width;
constexpr int kHeight = pc::kMode13Height;
constexpr uint32_t kUnknown = 0xFFFF'FFFF;  // a cell whose shown colour is not known
constexpr char kStart[] = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
// CAN first: it cuts short an escape that a signal interrupted half-written.
constexpr char kRestore[] = "\x18\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

volatile sig_atomic_t playing_fd = -1;
// Set by a stop (Ctrl-Z) during playback: the terminal to take again on continuing, and that
// the next frame redraws every cell.
volatile sig_atomic_t released_fd = -1;
volatile sig_atomic_t redraw_all = 0;
// Continued in the background (bg): the picture is taken up again once in front (fg signals
// no stop to come back from); never while a stop is still being handled.
volatile sig_atomic_t in_background = 0;

}  // namespace

BlockLayout FitBlocks(int columns, int rows) {
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  // A cell is about twice as tall as wide, so a half block is about square: 4:3 is 8 x 3 cells.
  int width = std::min(columns, rows * 8 / 3);
  int height = std::clamp((width * 3 + 4) / 8, 1, rows);
  return BlockLayout{width, height, (columns - width) / 2, (rows - height) / 2};
}

bool LocaleIsUtf8(const char* lc_all, const char* lc_ctype, const char* lang) {
  const char* named = nullptr;
  for (const char* value : {lc_all, lc_ctype, lang}) {
    if (value != nullptr && *value != '\0') {
      named = value;
      break;
    }
  }
  if (named == nullptr) return true;
  std::string charset(named);
  for (char& c : charset) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return charset.find("utf-8") != std::string::npos || charset.find("utf8") != std::string::npos;
}

bool LocaleIsUtf8Here() {
  return LocaleIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

void RestoreTerminalFromSignal() {
  RestoreConsoleFromSignal();  // under a window too
  int fd = playing_fd;
  if (fd < 0) return;
  released_fd = fd;
  WriteAll(fd, kRestore, sizeof kRestore - 1);
  playing_fd = -1;
}

void RetakeTerminalFromSignal() {
  RetakeConsoleFromSignal();
  int fd = released_fd;
  // Continued in the background (bg): the picture waits until the program is in front (fg).
  if (fd < 0) return;
  in_background = !InForeground(fd);
  if (in_background) return;
  released_fd = -1;
  WriteAll(fd, kStart, sizeof kStart - 1);
  playing_fd = fd;
  redraw_all = 1;
}

void TerminalPlayer::Start() {
  if (!InForeground(fd_)) return;  // started in the background: the shell's until in front
  std::fflush(stdout);
  console_.Take();
  console_.AskForSynchronizedOutput(fd_);
  HoldMessages(true);  // the alternate screen would take them away with it
  WriteAll(fd_, kStart, sizeof kStart - 1);
  playing_ = true;
  playing_fd = fd_;
  columns_ = rows_ = 0;
}

void TerminalPlayer::Stop() {
  if (!playing_) return;
  playing_ = false;
  if (playing_fd == fd_) WriteAll(fd_, kRestore + 1, sizeof kRestore - 2);
  console_.Release();
  playing_fd = -1;
  released_fd = -1;
  in_background = 0;
  HoldMessages(false);
}

void TerminalPlayer::Show(const pc::Frame& frame) {
  if (!playing_) Start();
  // Given back for a stop and continued in the background: nothing is drawn until in front.
  if (playing_fd != fd_ && in_background) RetakeTerminalFromSignal();
  if (playing_fd != fd_) return;
  if (redraw_all) {
    redraw_all = 0;
    columns_ = rows_ = 0;  // the screen was cleared when the terminal was taken again
  }
  if (!TakeBudget(WallNowNs())) {
    // Dropped whole; kept in case the show stands still on it.
    std::memcpy(dropped_pixels_.data(), frame.pixels, dropped_pixels_.size());
    std::memcpy(dropped_dac_.data(), frame.dac, dropped_dac_.size());
    dropped_ = true;
    return;
  }
  dropped_ = false;
  ShowPicture(frame.pixels, frame.dac);
}

void TerminalPlayer::ShowPicture(const uint8_t* pixels, const uint8_t* dac) {
  winsize size{};
  int columns = 80, rows = 24;
  if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns = size.ws_col;
    rows = size.ws_row;
  }
  const std::string& escapes = Render(pixels, dac, columns, rows);
  Write(escapes);
}

// The bytes sent are paid back at kMaxBytesPerSecond; a frame goes out only when nothing is
// owed. Nothing is saved up beyond that (a still picture would save up a flood), so small
// changes go out with every frame and the average never passes the rate.
bool TerminalPlayer::TakeBudget(int64_t now_ns) {
  if (budget_ns_ != 0) {
    budget_bytes_ += (now_ns - budget_ns_) * kMaxBytesPerSecond / 1'000'000'000;
    budget_bytes_ = std::min<int64_t>(budget_bytes_, 0);
  }
  budget_ns_ = now_ns;
  return budget_bytes_ >= 0;
}

void TerminalPlayer::OnFrame(const pc::Frame& frame, bool show) {
  if (frame.mode != pc::VideoMode::kMode13) {
    Stop();
  } else if (show) {
    Show(frame);
  }
}

std::vector<Control> TerminalPlayer::TakeControls() {
  if (!playing_) return {};
  return console_.TakeControls();
}

void TerminalPlayer::WaitControls(int timeout_ms) {
  if (!playing_ || !console_.Taken()) {
    SleepUntilWallNs(WallNowNs() + int64_t{timeout_ms} * 1'000'000);
    return;
  }
  // The show stands still on a frame that was dropped for the rate (a pause, a step): it is
  // shown at once.
  if (playing_fd == fd_ && dropped_) return ShowStill();
  console_.WaitForKey(timeout_ms);
  if (playing_fd != fd_ && in_background) RetakeTerminalFromSignal();  // as for a frame
  if (playing_fd != fd_) return;
  // Taken again after a stop (Ctrl-Z, fg) while the show stands still: the picture and its
  // line are drawn again at once, not at the next frame.
  if (dropped_ || (redraw_all && have_last_)) return ShowStill();
  if (overlay_shown_ && !overlay_.Active(WallNowNs())) RedrawOverlay();
}

// The frame the show stands still on: the one dropped, else the last shown (drawn whole when
// the terminal was taken again).
void TerminalPlayer::ShowStill() {
  if (redraw_all) {
    redraw_all = 0;
    columns_ = rows_ = 0;
  }
  if (std::exchange(dropped_, false)) {
    ShowPicture(dropped_pixels_.data(), dropped_dac_.data());
    return;
  }
  std::vector<uint8_t> pixels(last_pixels_.begin(), last_pixels_.end());
  std::vector<uint8_t> dac(last_dac_.begin(), last_dac_.end());
  ShowPicture(pixels.data(), dac.data());
}

void TerminalPlayer::SetOverlay(const OverlayLine& line) {
  overlay_ = line;
  if (playing_ && !shown_.empty()) RedrawOverlay();
}

// The overlay's lines are characters in the picture's top rows, drawn with the picture as its
// cells are: a cell changes from picture to character and back only where the line changes, so
// the line never flickers, and the cells a shorter line leaves are the picture again.
void TerminalPlayer::ComposeOverlay() {
  std::fill(overlay_cells_.begin(), overlay_cells_.end(), uint8_t{0});
  overlay_shown_ = false;
  if (!overlay_.Active(WallNowNs()) || layout_.width < 3) return;
  size_t columns = static_cast<size_t>(layout_.width);
  std::vector<std::string> lines = OverlayText(overlay_, columns - 2);
  for (size_t r = 0; r < lines.size() && static_cast<int>(r) < layout_.height; ++r) {
    std::string text = " " + lines[r] + " ";
    text.resize(std::min(text.size(), columns));
    for (size_t c = 0; c < text.size(); ++c) {
      auto ch = static_cast<uint8_t>(text[c]);
      overlay_cells_[r * columns + c] = ch >= 0x20 && ch < 0x7F ? ch : '?';
    }
    overlay_shown_ = true;
  }
}

void TerminalPlayer::RedrawOverlay() {
  out_.clear();
  ComposeOverlay();
  Emit();
  Write(out_);
}

// A frame's escapes, shown at once where the terminal has synchronized output.
void TerminalPlayer::Write(const std::string& escapes) {
  if (escapes.empty()) return;
  static const char kBegin[] = "\x1b[?2026h", kEnd[] = "\x1b[?2026l";
  bool synchronized = console_.HasSynchronizedOutput();
  if (synchronized) WriteAll(fd_, kBegin, sizeof kBegin - 1);
  WriteAll(fd_, escapes.data(), escapes.size());
  if (synchronized) WriteAll(fd_, kEnd, sizeof kEnd - 1);
  budget_bytes_ -= static_cast<int64_t>(escapes.size());
}

const std::string& TerminalPlayer::Render(const uint8_t* pixels, const uint8_t* dac, int columns,
                                          int rows) {
  out_.clear();
  if (columns != columns_ || rows != rows_) Relayout(columns, rows);
  Average(pixels, dac);
  ComposeOverlay();
  Emit();
  return out_;
}

void TerminalPlayer::Relayout(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  layout_ = FitBlocks(columns, rows);
  x_edges_.resize(static_cast<size_t>(layout_.width) + 1);
  y_edges_.resize(static_cast<size_t>(layout_.height) * 2 + 1);
  for (int i = 0; i <= layout_.width; ++i) x_edges_[i] = i * kWidth / layout_.width;
  have_last_ = false;
  for (int j = 0; j <= layout_.height * 2; ++j) y_edges_[j] = j * kHeight / (layout_.height * 2);
  size_t count = static_cast<size_t>(layout_.width) * layout_.height * 2;
  cells_.assign(count, 0);
  shown_.assign(count, kUnknown);
  overlay_cells_.assign(count / 2, 0);
  shown_glyphs_.assign(count / 2, 0);
  overlay_fg_ = TermColourCode(colours_, 0xFFFFFF);
  overlay_bg_ = TermColourCode(colours_, 0x000000);
  out_ += "\x1b[0m\x1b[2J";
}

// Each block pixel is the average of the source pixels it covers (on a 16-colour terminal, a
// colour between two of them is dithered by the block pixel's place). A pixel's colour is packed
// as three 21-bit fields, so one addition sums all three (a cell of the smallest terminal
// covers far fewer than the 8,224 pixels that would overflow a field). With the DAC as in the
// last frame, a band of block rows whose source rows did not change keeps its colours.
void TerminalPlayer::Average(const uint8_t* pixels, const uint8_t* dac) {
  bool same_dac = have_last_ && std::memcmp(dac, last_dac_.data(), last_dac_.size()) == 0;
  uint64_t packed[256];
  for (int i = 0; i < 256; ++i) {
    uint64_t r = pc::DacTo8Bit(dac[i * 3]);
    uint64_t g = pc::DacTo8Bit(dac[i * 3 + 1]);
    uint64_t b = pc::DacTo8Bit(dac[i * 3 + 2]);
    packed[i] = r << 42 | g << 21 | b;
  }
  size_t width = static_cast<size_t>(layout_.width);
  // In plain ASCII a cell is one pixel of the picture, both its halves the same colour.
  const int step = blocks_ ? 1 : 2;
  for (int j = 0; j < layout_.height * 2; j += step) {
    int y0 = y_edges_[j], y1 = std::max(y_edges_[j + step], y0 + 1);
    size_t band = static_cast<size_t>(y0) * kWidth,
           band_bytes = static_cast<size_t>(y1 - y0) * kWidth;
    if (same_dac && std::memcmp(pixels + band, last_pixels_.data() + band, band_bytes) == 0)
      continue;
    uint32_t* out = &cells_[static_cast<size_t>(j / 2) * width * 2 + (j & 1)];
    for (size_t i = 0; i < width; ++i) {
      int x0 = x_edges_[i], x1 = std::max(x_edges_[i + 1], x0 + 1);
      uint64_t sum = 0;
      for (int y = y0; y < y1; ++y) {
        const uint8_t* row = pixels + y * kWidth;
        for (int x = x0; x < x1; ++x) sum += packed[row[x]];
      }
      uint64_t n = static_cast<uint64_t>((y1 - y0) * (x1 - x0));
      uint64_t r = ((sum >> 42) + n / 2) / n, g = (((sum >> 21) & 0x1F'FFFF) + n / 2) / n,
               b = ((sum & 0x1F'FFFF) + n / 2) / n;
      // Cell (j / 2, i): entry 2k is the upper half, 2k + 1 the lower.
      out[i * 2] = TermColourCodeDithered(colours_, static_cast<uint32_t>(r << 16 | g << 8 | b),
                                          DitherThreshold(static_cast<int>(i), j / step));
      if (!blocks_) out[i * 2 + 1] = out[i * 2];
    }
  }
  std::memcpy(last_pixels_.data(), pixels, last_pixels_.size());
  std::memcpy(last_dac_.data(), dac, last_dac_.size());
  have_last_ = true;
}

// Each changed cell: the cursor moved to it (forward within the row, else to its place), the
// colours that differ from the last cell written, then the half block.
void TerminalPlayer::Emit() {
  int cursor_row = -1, cursor_column = -1;
  uint32_t fg = kUnknown, bg = kUnknown;
  for (int r = 0; r < layout_.height; ++r) {
    for (int c = 0; c < layout_.width; ++c) {
      size_t cell = static_cast<size_t>(r) * layout_.width + c, k = cell * 2;
      uint8_t glyph = overlay_cells_[cell];
      uint32_t top = glyph != 0 ? overlay_fg_ : cells_[k];
      uint32_t bottom = glyph != 0 ? overlay_bg_ : cells_[k + 1];
      if (top == shown_[k] && bottom == shown_[k + 1] && glyph == shown_glyphs_[cell]) continue;
      int row = layout_.top + r, column = layout_.left + c;
      if (row == cursor_row && column > cursor_column) {
        out_ += "\x1b[";
        AppendNumber(&out_, column - cursor_column);
        out_ += 'C';
      } else if (row != cursor_row || column != cursor_column) {
        out_ += "\x1b[";
        AppendNumber(&out_, row + 1);
        out_ += ';';
        AppendNumber(&out_, column + 1);
        out_ += 'H';
      }
      // A space shows only its background.
      bool set_fg = top != fg && (glyph != 0 || blocks_), set_bg = bottom != bg;
      if (set_fg || set_bg) {
        out_ += "\x1b[";
        if (set_fg) AppendCodeParams(&out_, colours_, false, top);
        if (set_fg && set_bg) out_ += ';';
        if (set_bg) AppendCodeParams(&out_, colours_, true, bottom);
        out_ += 'm';
        if (set_fg) fg = top;
        bg = bottom;
      }
      if (glyph != 0) {
        out_ += static_cast<char>(glyph);
      } else {
        out_ += blocks_ ? "\xe2\x96\x80" : " ";  // U+2580 upper half block
      }
      shown_[k] = top;
      shown_[k + 1] = bottom;
      shown_glyphs_[cell] = glyph;
      cursor_row = row;
      cursor_column = column + 1;
    }
  }
}
