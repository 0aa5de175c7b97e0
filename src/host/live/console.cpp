// The live run's keyboard on the terminal: its mode, its keys and the status line.
#include "host/live/console.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <cstdio>

#include "host/outputs/write_all.h"

namespace {

constexpr int kEscapeWaitMs = 30;

// What the signal handlers need: the descriptor whose mode was changed and both modes.
volatile sig_atomic_t taken_fd = -1;
volatile sig_atomic_t released_fd = -1;
// Set when the process was continued in the background (bg): the terminal is taken again when
// it is in front; never while a stop is still being handled.
volatile sig_atomic_t in_background = 0;
termios saved_mode, quiet_mode;

// The console whose status line is on the terminal, and the messages waiting for the terminal.
Console* status_console = nullptr;
bool holding_messages = false;
std::vector<std::string> held_messages;

}  // namespace

bool InForeground(int fd) { return tcgetpgrp(fd) == getpgrp(); }

void Console::Take() {
  // Given back for a stop and continued in the background: taken again once in front.
  if (taken_ && taken_fd != in_fd_ && in_background) RetakeConsoleFromSignal();
  // In the background (started with &, or after bg) the terminal is the shell's: it is taken
  // when the program comes to the front.
  if (taken_ || !isatty(in_fd_) || !InForeground(in_fd_) || tcgetattr(in_fd_, &saved_mode) != 0)
    return;
  // Keys typed during the show would echo over the picture and wait for the shell; they are
  // read one by one, without waiting, for the live controls. Ctrl-C and Ctrl-Z stay signals;
  // Ctrl-S is a key, not a stop of the output that would freeze the picture.
  quiet_mode = saved_mode;
  quiet_mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
  quiet_mode.c_iflag &= ~static_cast<tcflag_t>(IXON);
  quiet_mode.c_cc[VMIN] = 0;
  quiet_mode.c_cc[VTIME] = 0;
  tcsetattr(in_fd_, TCSANOW, &quiet_mode);
  taken_fd = in_fd_;
  taken_ = true;
}

void Console::ClearStatus() {
  if (status_shown_) {
    static const char kClear[] = "\r\x1b[K";
    WriteAll(status_fd_, kClear, sizeof kClear - 1);
    status_shown_ = false;
  }
  if (status_console == this) status_console = nullptr;
}

void Console::Release() {
  ClearStatus();
  if (!taken_) return;
  taken_ = false;
  bool reading = taken_fd == in_fd_;
  taken_fd = -1;
  released_fd = -1;  // not to be taken again on continuing either
  in_background = 0;
  // What was typed and not read was meant for the show, not for the shell after it. (Given
  // back for a stop, the mode is the terminal's own already.)
  if (reading) tcsetattr(in_fd_, TCSAFLUSH, &saved_mode);
}

// Whether the keys are being read: taken, and not given back for a stop since.
bool Console::Reading() const { return taken_ && taken_fd == in_fd_; }

// What waits is read, never more: a read that would wait (the terminal in another's mode)
// never holds a frame up.
ssize_t Console::ReadWaiting(char* buf, size_t size) const {
  pollfd in{in_fd_, POLLIN, 0};
  if (!Reading() || poll(&in, 1, 0) <= 0 || (in.revents & POLLIN) == 0) return 0;
  return read(in_fd_, buf, size);
}

bool TakeModeReport(std::string* bytes, int mode, bool* has) {
  std::string head = "\x1b[?" + std::to_string(mode) + ";";
  size_t at = bytes->find(head);
  if (at == std::string::npos) return false;
  size_t value = at + head.size();
  size_t end = bytes->find("$y", value);
  if (end == std::string::npos || end - value != 1) return false;
  char n = (*bytes)[value];
  *has = n == '1' || n == '2';
  bytes->erase(at, end + 2 - at);
  return true;
}

void Console::AskForSynchronizedOutput(int out_fd) {
  static const char kAsk[] = "\x1b[?2026$p";  // DECRQM
  if (Reading()) WriteAll(out_fd, kAsk, sizeof kAsk - 1);
}

std::vector<Control> Console::TakeControls() {
  std::vector<Control> controls;
  if (!Reading()) return controls;
  char buf[64];
  for (;;) {
    ssize_t n = ReadWaiting(buf, sizeof buf);
    if (n <= 0) break;
    // The terminal's answer to AskForSynchronizedOutput is no key.
    std::string bytes(buf, static_cast<size_t>(n));
    TakeModeReport(&bytes, 2026, &synchronized_);
    keys_.Feed(bytes, &controls);
  }
  // An Esc on its own: the terminal sends a key's sequence in one go, so when nothing follows
  // within a moment it was the Esc key.
  if (keys_.EscapePending()) {
    pollfd in{in_fd_, POLLIN, 0};
    if (poll(&in, 1, kEscapeWaitMs) <= 0) keys_.EndEscape(&controls);
  }
  return controls;
}

bool Console::TakeAnyKey() {
  bool any = false;
  char buf[64];
  while (ReadWaiting(buf, sizeof buf) > 0) any = true;
  return any;
}

void Console::WaitForKey(int timeout_ms) {
  pollfd in{in_fd_, POLLIN, 0};
  if (Reading()) {
    poll(&in, 1, timeout_ms);
  } else {
    poll(nullptr, 0, timeout_ms);  // in the background: the shell's keys are not waited for
  }
}

void Console::SetStatus(const std::string& text) {
  if (status_fd_ < 0 || !isatty(status_fd_)) return;
  status_ = text;
  // In the background (bg) the terminal is the shell's: the line is written again in front.
  if (!InForeground(status_fd_)) return;
  std::string line = "\r" + text + "\x1b[K";
  WriteAll(status_fd_, line.data(), line.size());
  status_shown_ = true;
  status_console = this;
}

void SayLine(const std::string& text) {
  if (holding_messages) {
    held_messages.push_back(text);
    return;
  }
  std::fflush(stdout);
  Console* console = status_console;
  if (console != nullptr) console->ClearStatus();
  std::fprintf(stderr, "velmora: %s\n", text.c_str());
  std::fflush(stderr);
  if (console != nullptr) console->SetStatus(console->StatusText());
}

void HoldMessages(bool hold) {
  holding_messages = hold && isatty(STDERR_FILENO);
  if (holding_messages) return;
  for (const std::string& text : std::exchange(held_messages, {})) SayLine(text);
}

void RestoreConsoleFromSignal() {
  int fd = taken_fd;
  if (fd < 0) return;  // not taken, or given back by a stop and not taken again yet
  released_fd = fd;
  tcsetattr(fd, TCSANOW, &saved_mode);
  taken_fd = -1;
}

void RetakeConsoleFromSignal() {
  int fd = released_fd;
  // Continued in the background (bg): the terminal stays the shell's until the program is
  // continued in front (fg), which signals it again.
  if (fd < 0) return;
  in_background = !InForeground(fd);
  if (in_background) return;
  released_fd = -1;
  tcsetattr(fd, TCSANOW, &quiet_mode);
  taken_fd = fd;
}
