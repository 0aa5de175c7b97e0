// The program's exit codes and the signals that end a run: the code that exits and the manual
// page both read them here.
#pragma once
#include <signal.h>

// The show ran to its end, took one of its own early ends, or the viewer quit.
inline constexpr int kExitShowEnded = 0;
// The host failed: an output that cannot be written, a display that cannot be opened.
inline constexpr int kExitHostError = 1;
// A bad command line.
inline constexpr int kExitBadOption = 2;
// A run ended by a signal exits with this plus the signal's number.
inline constexpr int kExitSignalBase = 128;

struct EndingSignal {
  int number;
  const char* name;
};
// The signals that end a run: each stops the encoder, removes every temporary and lock, gives
// the terminal back and exits with kExitSignalBase + its number. SIGPIPE is a closed standard
// output.
inline constexpr EndingSignal kEndingSignals[] = {
    {SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},   {SIGQUIT, "SIGQUIT"},
    {SIGPIPE, "SIGPIPE"}, {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"},
};
