// Terminal playback: each cell is an upper-half block whose foreground is the upper picture row
// and background the lower, both the average of the source pixels they cover.
#include "host/terminal_player.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/pacer.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kEscapeWaitMs = 30;
constexpr uint32_t kUnknown = 0xFFFF'FFFF;  // a cell whose shown colour is not known
constexpr char kStart[] = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
// CAN first: it cuts short an escape that a signal interrupted half-written.
constexpr char kRestore[] = "\x18\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

volatile sig_atomic_t playing_fd = -1;
termios saved_termios, quiet_termios;
volatile sig_atomic_t have_saved_termios = 0;
// Set by a stop (Ctrl-Z) during playback: the terminal to take again on continuing, and that
// the next frame redraws every cell.
volatile sig_atomic_t released_fd = -1;
volatile sig_atomic_t redraw_all = 0;

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void OnCrash(int sig) {
  RestoreTerminalFromSignal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void CatchCrashes() {
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    struct sigaction action {};
    action.sa_handler = OnCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(sig, &action, nullptr);
  }
}

void AppendNumber(std::string* out, int value) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n > 0) out->push_back(digits[--n]);
}

void AppendRgb(std::string* out, uint32_t rgb) {
  AppendNumber(out, static_cast<int>(rgb >> 16));
  out->push_back(';');
  AppendNumber(out, static_cast<int>((rgb >> 8) & 0xFF));
  out->push_back(';');
  AppendNumber(out, static_cast<int>(rgb & 0xFF));
}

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
  int fd = playing_fd;
  released_fd = fd;
  if (fd < 0) return;
  WriteAll(fd, kRestore, sizeof kRestore - 1);
  if (have_saved_termios) tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
  playing_fd = -1;
}

void RetakeTerminalFromSignal() {
  int fd = released_fd;
  released_fd = -1;
  if (fd < 0) return;
  if (have_saved_termios) tcsetattr(STDIN_FILENO, TCSANOW, &quiet_termios);
  WriteAll(fd, kStart, sizeof kStart - 1);
  playing_fd = fd;
  redraw_all = 1;
}

void TerminalPlayer::Start() {
  std::fflush(stdout);
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_termios) == 0) {
    // Keys typed during the show would echo over the picture; they are read one by one, without
    // waiting, for the live controls.
    termios quiet = saved_termios;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    quiet.c_cc[VMIN] = 0;
    quiet.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    quiet_termios = quiet;
    have_saved_termios = 1;
  }
  CatchCrashes();
  WriteAll(fd_, kStart, sizeof kStart - 1);
  playing_ = true;
  playing_fd = fd_;
  columns_ = rows_ = 0;
}

void TerminalPlayer::Stop() {
  if (!playing_) return;
  playing_ = false;
  WriteAll(fd_, kRestore + 1, sizeof kRestore - 2);
  if (have_saved_termios) tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
  have_saved_termios = 0;
  playing_fd = -1;
}

void TerminalPlayer::Show(const pc::Frame& frame) {
  if (!playing_) Start();
  if (redraw_all) {
    redraw_all = 0;
    columns_ = rows_ = 0;  // the screen was cleared when the terminal was taken again
  }
  winsize size{};
  int columns = 80, rows = 24;
  if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns = size.ws_col;
    rows = size.ws_row;
  }
  const std::string& escapes = Render(frame.pixels, frame.dac, columns, rows);
  EmitOverlay();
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
  std::vector<Control> controls;
  if (!playing_ || !have_saved_termios) return controls;
  char buf[64];
  for (;;) {
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) break;
    keys_.Feed(std::string_view(buf, static_cast<size_t>(n)), &controls);
  }
  // An Esc on its own: the terminal sends a key's sequence in one go, so when nothing follows
  // within a moment it was the Esc key.
  if (keys_.EscapePending()) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, kEscapeWaitMs) <= 0) keys_.EndEscape(&controls);
  }
  return controls;
}

void TerminalPlayer::WaitControls(int timeout_ms) {
  if (!playing_ || !have_saved_termios) {
    SleepUntilWallNs(WallNowNs() + int64_t{timeout_ms} * 1'000'000);
    return;
  }
  pollfd in{STDIN_FILENO, POLLIN, 0};
  poll(&in, 1, timeout_ms);
  if (overlay_drawn_ && !overlay_.Active(WallNowNs())) {
    out_.clear();
    EmitOverlay();
    Emit();
    WriteAll(fd_, out_.data(), out_.size());
  }
}

void TerminalPlayer::SetOverlay(const OverlayLine& line) {
  overlay_ = line;
  if (!playing_) return;
  out_.clear();
  EmitOverlay();
  WriteAll(fd_, out_.data(), out_.size());
}

// The overlay is written over the picture's top row after the cells; while it shows, the cells
// under it count as unknown, so they are drawn again when it is gone.
void TerminalPlayer::EmitOverlay() {
  bool active = overlay_.Active(WallNowNs());
  if (!active && !overlay_drawn_) return;
  size_t covered = std::min(overlay_.text.size() + 2, static_cast<size_t>(layout_.width));
  for (size_t c = 0; c < covered && !shown_.empty(); ++c) shown_[c * 2] = shown_[c * 2 + 1] = kUnknown;
  overlay_drawn_ = active;
  if (!active) return;
  std::string text(overlay_.text.size() + 2, ' ');
  text.replace(1, overlay_.text.size(), overlay_.text);
  text.resize(covered);
  std::string line = "\x1b[" + std::to_string(layout_.top + 1) + ";" +
                     std::to_string(layout_.left + 1) + "H\x1b[0;97;40m" + text + "\x1b[0m";
  out_ += line;
}

const std::string& TerminalPlayer::Render(const uint8_t* pixels, const uint8_t* dac, int columns,
                                          int rows) {
  out_.clear();
  if (columns != columns_ || rows != rows_) Relayout(columns, rows);
  Average(pixels, dac);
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
  for (int j = 0; j <= layout_.height * 2; ++j) y_edges_[j] = j * kHeight / (layout_.height * 2);
  size_t count = static_cast<size_t>(layout_.width) * layout_.height * 2;
  cells_.assign(count, 0);
  shown_.assign(count, kUnknown);
  out_ += "\x1b[0m\x1b[2J";
}

void TerminalPlayer::Average(const uint8_t* pixels, const uint8_t* dac) {
  uint8_t rgb[256][3];
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) {
      uint8_t v = dac[i * 3 + c];
      rgb[i][c] = static_cast<uint8_t>((v << 2) | (v >> 4));
    }
  }
  for (int j = 0; j < layout_.height * 2; ++j) {
    int y0 = y_edges_[j], y1 = std::max(y_edges_[j + 1], y0 + 1);
    for (int i = 0; i < layout_.width; ++i) {
      int x0 = x_edges_[i], x1 = std::max(x_edges_[i + 1], x0 + 1);
      uint32_t sum[3] = {0, 0, 0};
      for (int y = y0; y < y1; ++y) {
        const uint8_t* row = pixels + y * kWidth;
        for (int x = x0; x < x1; ++x) {
          const uint8_t* e = rgb[row[x]];
          sum[0] += e[0], sum[1] += e[1], sum[2] += e[2];
        }
      }
      uint32_t n = static_cast<uint32_t>((y1 - y0) * (x1 - x0));
      uint32_t colour = ((sum[0] + n / 2) / n) << 16 | ((sum[1] + n / 2) / n) << 8 |
                        (sum[2] + n / 2) / n;
      // Cell (j / 2, i): entry 2k is the upper half, 2k + 1 the lower.
      cells_[(static_cast<size_t>(j / 2) * layout_.width + i) * 2 + (j & 1)] = colour;
    }
  }
}

void TerminalPlayer::Emit() {
  int cursor_row = -1, cursor_column = -1;
  uint32_t fg = kUnknown, bg = kUnknown;
  for (int r = 0; r < layout_.height; ++r) {
    for (int c = 0; c < layout_.width; ++c) {
      size_t k = (static_cast<size_t>(r) * layout_.width + c) * 2;
      if (cells_[k] == shown_[k] && cells_[k + 1] == shown_[k + 1]) continue;
      int row = layout_.top + r, column = layout_.left + c;
      if (row != cursor_row || column != cursor_column) {
        out_ += "\x1b[";
        AppendNumber(&out_, row + 1);
        out_ += ';';
        AppendNumber(&out_, column + 1);
        out_ += 'H';
      }
      if (cells_[k] != fg || cells_[k + 1] != bg) {
        out_ += "\x1b[38;2;";
        AppendRgb(&out_, cells_[k]);
        out_ += ";48;2;";
        AppendRgb(&out_, cells_[k + 1]);
        out_ += 'm';
        fg = cells_[k];
        bg = cells_[k + 1];
      }
      out_ += "\xe2\x96\x80";  // U+2580 upper half block
      shown_[k] = cells_[k];
      shown_[k + 1] = cells_[k + 1];
      cursor_row = row;
      cursor_column = column + 1;
    }
  }
}
