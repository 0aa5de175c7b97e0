// The table of lines a signal says about the outputs it leaves unwritten.
#include "host/outputs/signal_notes.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <utility>

#include "host/outputs/held_signals.h"
#include "host/outputs/shown_name.h"
#include "host/outputs/write_all.h"

namespace {

// What a signal handler may read: the lines below `noted` are complete, and `noted` is
// lowered before one is changed.
constexpr int kLines = 8;
constexpr size_t kLineBytes = 4200;
char lines[kLines][kLineBytes];
bool written_directly[kLines];
std::atomic<int> noted{0};
static_assert(std::atomic<int>::is_always_lock_free, "read by the signal handler");

}  // namespace

void NoteUnwrittenOnSignal(const char* option, const std::string& path) {
  struct stat st;
  bool direct = stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  std::string line = std::string("velmora: ") + option + ": " + ShownName(path) +
                     (direct ? " was cut short: " : " was not written: ");
  HoldEndingSignals hold;
  int n = noted.load();
  if (n >= kLines || line.size() >= kLineBytes) return;
  std::memcpy(lines[n], line.c_str(), line.size() + 1);
  written_directly[n] = direct;
  noted.store(n + 1);
}

void ForgetUnwrittenOnSignal() { noted.store(0); }

void SayUnwrittenFromSignal(const char* why, bool pipe_closed) {
  int n = noted.load();
  bool first = true;
  for (int i = 0; i < n; ++i) {
    if (pipe_closed && written_directly[i]) continue;
    // On a terminal, over the recording's progress line (it has no line end of its own).
    termios mode;
    if (std::exchange(first, false) && tcgetattr(STDERR_FILENO, &mode) == 0)
      WriteAll(STDERR_FILENO, "\r\x1b[K", 4);
    WriteAll(STDERR_FILENO, lines[i], std::strlen(lines[i]));
    WriteAll(STDERR_FILENO, why, std::strlen(why));
    WriteAll(STDERR_FILENO, "\n", 1);
  }
}
