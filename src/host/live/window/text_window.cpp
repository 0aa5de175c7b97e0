// The text screen in the window: keyboard lines typed there, and the closing box held.
#include "host/live/window/text_window.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "host/live/console.h"
#include "host/live/window/window.h"
#include "host/shared/font8x16.h"
#include "host/shared/pacer.h"

namespace {

constexpr const char* kHoldLine = "press a key to close";

}  // namespace

bool StartedWithoutTerminal() {
  // One terminal on either side is enough to count as started from a terminal.
  if (isatty(STDIN_FILENO) || isatty(STDOUT_FILENO)) return false;
  struct stat st;
  if (fstat(STDIN_FILENO, &st) != 0) return true;  // no standard input at all
  // A pipe, file or socket can carry input lines, so only other kinds count, such as the character
  // device /dev/null.
  return !S_ISFIFO(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISSOCK(st.st_mode);
}

std::optional<std::string> WindowLines::ReadLine() {
  window_->ShowTextNow("");
  // Tested after ShowTextNow, which tries to open the window if there is none yet.
  if (!window_->ShowsTextScreen() || !window_->IsOpen()) return fallback_->ReadLine();
  // Empties the typed queue and keeps letters such as q or m from acting as controls.
  window_->SetTyping(true);
  std::string line;
  for (bool done = false; !done;) {
    // Handles the window's events, which fill both queues read below; the 50 ms limit keeps the
    // cursor blinking.
    window_->WaitControls(50);
    for (Control control : window_->TakeControls()) {
      if (control == Control::kQuit && quit_ != nullptr) quit_();
    }
    for (char c : window_->TakeTyped()) {
      if (c == '\n') {
        done = true;
        break;
      }
      if (c == '\b') {
        if (!line.empty()) line.pop_back();
      } else if (static_cast<uint8_t>(c) >= 0x20 && static_cast<uint8_t>(c) < 0x7F &&
                 line.size() < static_cast<size_t>(pc::kInputLineMax)) {
        line += c;
      }
    }
    window_->ShowTextNow(line);
  }
  window_->SetTyping(false);
  return line;
}

void HoldTextScreen(Window* window, int timeout_ms) {
  window->ShowTextNow("");
  if (!window->IsOpen()) return;
  window->SetStatus(kHoldLine);  // in the title, clear of the box
  window->SetTyping(true, true);
  // The terminal it was started from is the keyboard's too: a key typed there closes the box
  // as well, and nothing typed meanwhile is left for the shell.
  Console terminal(STDIN_FILENO, -1);
  terminal.Take();
  int64_t until_ns = WallNowNs() + int64_t{timeout_ms} * 1'000'000;
  while (window->TakeTyped().empty() && !terminal.TakeAnyKey() &&
         (timeout_ms == 0 || WallNowNs() < until_ns)) {
    window->WaitControls(100);
  }
  terminal.Release();
  window->SetTyping(false);
}
