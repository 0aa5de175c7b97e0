// The terminal the program was started from, as the live run's keyboard: taken out of line
// mode while the show plays (no echo, keys read one by one, so nothing typed during the show
// is left for the shell), read for the controls, and given back as it was before any text is
// printed, on every exit and on a stop (Ctrl-Z). Under a window it also carries a status line.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "host/shared/controls.h"

class Console {
 public:
  // `in_fd` is read for keys when it is a terminal; `status_fd` (or -1) takes the status line.
  Console(int in_fd, int status_fd) : in_fd_(in_fd), status_fd_(status_fd) {}
  ~Console() { Release(); }
  // Keys are read from now on (nothing when standard input is no terminal).
  void Take();
  // The terminal's own mode again, the status line cleared, the keys typed and not read
  // dropped. Called before text is printed and at exit.
  void Release();
  bool Taken() const { return taken_; }
  // Taken and not given back for a stop (Ctrl-Z) since.
  bool Reading() const;
  // The controls typed since the last call; an Esc with nothing after it for a moment is Esc.
  std::vector<Control> TakeControls();
  // Asks the terminal on `out_fd` whether it has synchronized output (DEC mode 2026: what is
  // written between its set and reset shows at once); its answer comes with the keys.
  void AskForSynchronizedOutput(int out_fd);
  // Whether the terminal said it has it.
  bool HasSynchronizedOutput() const { return synchronized_; }
  // Whether any key was typed since the last call (what it was is dropped).
  bool TakeAnyKey();
  // Alt+Enter or f typed since the last call.
  bool TakeFullScreen() { return keys_.TakeFullScreen(); }
  // Waits up to `timeout_ms` for a key.
  void WaitForKey(int timeout_ms);
  // One line on the status descriptor, written over the one before.
  void SetStatus(const std::string& text);
  const std::string& StatusText() const { return status_; }
  // The status line taken off the terminal (SetStatus writes it again).
  void ClearStatus();

 private:
  ssize_t ReadWaiting(char* buf, size_t size) const;

  int in_fd_;
  int status_fd_;
  bool taken_ = false;
  bool status_shown_ = false;
  bool synchronized_ = false;
  std::string status_;
  TerminalKeys keys_;
};

// A message of the live run ("velmora: " and `text`) on standard error, on a line of its own:
// a status line shown is cleared first and written again after it. While the terminal shows
// the picture (HoldMessages), the message waits and is printed when the terminal is given back,
// so that a capture's path is left on it when the run ends.
void SayLine(const std::string& text);
// Messages wait from now (`hold`) or are printed now with the ones that waited.
void HoldMessages(bool hold);

// Takes a terminal's report of DEC private mode `mode` ("ESC [ ? mode ; N $ y") out of
// `bytes`: true when there was one, with `*has` whether the terminal has the mode (N 1 or 2:
// set or reset; 0 unknown, 3 or 4 permanently fixed).
bool TakeModeReport(std::string* bytes, int mode, bool* has);
// Whether the process is in the foreground of the terminal `fd` (async-signal-safe).
bool InForeground(int fd);
// From a signal handler: the terminal's mode given back if it was taken (async-signal-safe).
void RestoreConsoleFromSignal();
// After a stop that RestoreConsoleFromSignal gave the terminal back for: taken again
// (async-signal-safe).
void RetakeConsoleFromSignal();
