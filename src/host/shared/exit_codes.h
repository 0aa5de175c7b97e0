// The program's exit codes, the signals that end a run, and what each way out of a run exits
// with: the code that exits (host/process/run_end.h), the manual's EXIT STATUS and the table of
// the ways out in docs/architecture.md (held to it by a test) all read them here.
#pragma once
#include <signal.h>

#include <string>
#include <vector>

// The show ran to its end, took one of its own early ends, or the viewer quit.
inline constexpr int kExitShowEnded = 0;
// The host failed: an output that cannot be written, nothing to show the show on.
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
// the terminal back and exits with kExitSignalBase + its number. SIGPIPE is a closed pipe
// under standard output or an output.
inline constexpr EndingSignal kEndingSignals[] = {
    {SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},   {SIGQUIT, "SIGQUIT"},
    {SIGPIPE, "SIGPIPE"}, {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"},
};
// The signals of a crash: the same is done as for an ending signal, then the signal is raised
// again with its default action, so that the process ends by it (and dumps its core where the
// system keeps cores).
inline constexpr EndingSignal kCrashSignals[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
    {SIGILL, "SIGILL"},   {SIGABRT, "SIGABRT"},
};

// One exit code (or a rule for several) and what it tells the user, as the manual's EXIT STATUS
// says it (plain text).
struct ExitStatusEntry {
  std::string code;
  std::string meaning;
};
// Every code the program exits with, in the manual's order; the signals' codes last.
std::vector<ExitStatusEntry> ExitStatusEntries();

// One way out of a run and the code it exits with, as the table of the ways out in
// docs/architecture.md names them.
struct WayOut {
  std::string what;
  std::string code;
};
// Every way out, in the table's order.
std::vector<WayOut> WaysOut();
