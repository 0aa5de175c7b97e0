// Terminal playback: each cell is an upper-half block whose foreground is the upper picture row
// and background the lower, both the average of the source pixels they cover, in the colours
// the terminal has.
#include "host/live/terminal/terminal_player.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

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

}  // namespace

BlockLayout FitBlocks(int columns, int rows) {
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  // A cell is about twice as tall as wide, so a half block is about square: 4:3 is 8 x 3 cells.
  int width = std::min(columns, rows * 8 / 3);
  int height = std::clamp((width * 3 + 4) / 8, 1, rows);
  return BlockLayout{width, height, (columns - width) / 2, (rows - height) / 2};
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
  if (fd < 0 || !InForeground(fd)) return;
  released_fd = -1;
  WriteAll(fd, kStart, sizeof kStart - 1);
  playing_fd = fd;
  redraw_all = 1;
}

void TerminalPlayer::Start() {
  if (!InForeground(fd_)) return;  // started in the background: the shell's until in front
  std::fflush(stdout);
  console_.Take();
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
  HoldMessages(false);
}

void TerminalPlayer::Show(const pc::Frame& frame) {
  if (!playing_) Start();
  if (playing_fd != fd_) return;  // given back for a stop and continued in the background
  if (redraw_all) {
    redraw_all = 0;
    columns_ = rows_ = 0;  // the screen was cleared when the terminal was taken again
  }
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
  AppendOverlay();
  WriteAll(fd_, escapes.data(), escapes.size());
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
  console_.WaitForKey(timeout_ms);
  if (redraw_all && have_last_) {
    // Taken again after a stop (Ctrl-Z, fg) while the show stands still: the picture and its
    // line are drawn again at once, not at the next frame.
    redraw_all = 0;
    columns_ = rows_ = 0;
    std::vector<uint8_t> pixels(last_pixels_.begin(), last_pixels_.end());
    std::vector<uint8_t> dac(last_dac_.begin(), last_dac_.end());
    ShowPicture(pixels.data(), dac.data());
    return;
  }
  if (overlay_rows_ > 0 && !overlay_.Active(WallNowNs())) RedrawOverlay();
}

void TerminalPlayer::SetOverlay(const OverlayLine& line) {
  overlay_ = line;
  if (playing_ && !shown_.empty()) RedrawOverlay();
}

// The overlay is written over the picture's top rows after the cells. When it changes or goes,
// the whole rows it covered count as unknown, so the picture is drawn again under it to the
// rows' ends and no tail of a longer line stays.
void TerminalPlayer::ForgetOverlayCells() {
  size_t row_cells = static_cast<size_t>(layout_.width) * 2;
  size_t end = std::min(shown_.size(), static_cast<size_t>(overlay_rows_) * row_cells);
  std::fill(shown_.begin(), shown_.begin() + static_cast<ptrdiff_t>(end), kUnknown);
  overlay_rows_ = 0;
}

void TerminalPlayer::AppendOverlay() {
  if (!overlay_.Active(WallNowNs()) || layout_.width < 3) return;
  size_t columns = static_cast<size_t>(layout_.width);
  std::vector<std::string> lines = OverlayText(overlay_, columns - 2);
  for (size_t r = 0; r < lines.size() && static_cast<int>(r) < layout_.height; ++r) {
    std::string text = " " + lines[r] + " ";
    text.resize(std::min(text.size(), columns));
    out_ += "\x1b[";
    AppendNumber(&out_, layout_.top + 1 + static_cast<int>(r));
    out_ += ';';
    AppendNumber(&out_, layout_.left + 1);
    out_ += "H\x1b[0;97;40m" + text + "\x1b[0m";
    overlay_rows_ = static_cast<int>(r) + 1;
  }
}

void TerminalPlayer::RedrawOverlay() {
  out_.clear();
  ForgetOverlayCells();
  Emit();
  AppendOverlay();
  WriteAll(fd_, out_.data(), out_.size());
}

const std::string& TerminalPlayer::Render(const uint8_t* pixels, const uint8_t* dac, int columns,
                                          int rows) {
  out_.clear();
  if (columns != columns_ || rows != rows_) Relayout(columns, rows);
  Average(pixels, dac);
  ForgetOverlayCells();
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
  for (int j = 0; j < layout_.height * 2; ++j) {
    int y0 = y_edges_[j], y1 = std::max(y_edges_[j + 1], y0 + 1);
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
                                          DitherThreshold(static_cast<int>(i), j));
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
      size_t k = (static_cast<size_t>(r) * layout_.width + c) * 2;
      uint32_t top = cells_[k], bottom = cells_[k + 1];
      if (top == shown_[k] && bottom == shown_[k + 1]) continue;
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
      bool set_fg = top != fg, set_bg = bottom != bg;
      if (set_fg || set_bg) {
        out_ += "\x1b[";
        if (set_fg) AppendCodeParams(&out_, colours_, false, top);
        if (set_fg && set_bg) out_ += ';';
        if (set_bg) AppendCodeParams(&out_, colours_, true, bottom);
        out_ += 'm';
        fg = top;
        bg = bottom;
      }
      out_ += "\xe2\x96\x80";  // U+2580 upper half block
      shown_[k] = top;
      shown_[k + 1] = bottom;
      cursor_row = row;
      cursor_column = column + 1;
    }
  }
}
