// The live run's keyboard on the terminal: its mode, its keys and the status line.
#include "host/live/console.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "host/outputs/write_all.h"

namespace {

constexpr int kEscapeWaitMs = 30;

// What the signal handlers need: the descriptor whose mode was changed and both modes.
volatile sig_atomic_t taken_fd = -1;
volatile sig_atomic_t released_fd = -1;
termios saved_mode, quiet_mode;

}  // namespace

void Console::Take() {
  if (taken_ || !isatty(in_fd_) || tcgetattr(in_fd_, &saved_mode) != 0) return;
  // Keys typed during the show would echo over the picture and wait for the shell; they are
  // read one by one, without waiting, for the live controls. Ctrl-C and Ctrl-Z stay signals.
  quiet_mode = saved_mode;
  quiet_mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
  quiet_mode.c_cc[VMIN] = 0;
  quiet_mode.c_cc[VTIME] = 0;
  tcsetattr(in_fd_, TCSANOW, &quiet_mode);
  taken_fd = in_fd_;
  taken_ = true;
}

void Console::Release() {
  if (status_shown_) {
    static const char kClear[] = "\r\x1b[K";
    WriteAll(status_fd_, kClear, sizeof kClear - 1);
    status_shown_ = false;
  }
  if (!taken_) return;
  taken_ = false;
  taken_fd = -1;
  // What was typed and not read was meant for the show, not for the shell after it.
  tcsetattr(in_fd_, TCSAFLUSH, &saved_mode);
}

std::vector<Control> Console::TakeControls() {
  std::vector<Control> controls;
  if (!taken_) return controls;
  char buf[64];
  for (;;) {
    ssize_t n = read(in_fd_, buf, sizeof buf);
    if (n <= 0) break;
    keys_.Feed(std::string_view(buf, static_cast<size_t>(n)), &controls);
  }
  // An Esc on its own: the terminal sends a key's sequence in one go, so when nothing follows
  // within a moment it was the Esc key.
  if (keys_.EscapePending()) {
    pollfd in{in_fd_, POLLIN, 0};
    if (poll(&in, 1, kEscapeWaitMs) <= 0) keys_.EndEscape(&controls);
  }
  return controls;
}

void Console::WaitForKey(int timeout_ms) {
  pollfd in{in_fd_, POLLIN, 0};
  poll(&in, 1, taken_ ? timeout_ms : 0);
}

void Console::SetStatus(const std::string& text) {
  if (status_fd_ < 0 || !isatty(status_fd_)) return;
  std::string line = "\r" + text + "\x1b[K";
  WriteAll(status_fd_, line.data(), line.size());
  status_shown_ = true;
}

void RestoreConsoleFromSignal() {
  int fd = taken_fd;
  released_fd = fd;
  if (fd < 0) return;
  tcsetattr(fd, TCSANOW, &saved_mode);
  taken_fd = -1;
}

void RetakeConsoleFromSignal() {
  int fd = released_fd;
  released_fd = -1;
  if (fd < 0) return;
  tcsetattr(fd, TCSANOW, &quiet_mode);
  taken_fd = fd;
}
