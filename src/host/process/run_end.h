// The one way out of a run. Every end goes through EndRun: the show's own ends (DOS's exit
// reaches it through the exit hook), its runtime errors, an output that failed, a failure
// before the show, a quit, a bad option, --help. It finishes or drops the outputs as the end
// asks, gives the screen and the terminal back, and exits with the run's code. A signal ends
// through its async-signal-safe form, EndRunFromSignal. The codes are in
// host/shared/exit_codes.h.
#pragma once
#include <string>

class RunOutputs;

// How a run ends, which decides what becomes of its outputs.
enum class RunEnd {
  // Nothing was made: --help or --version has printed. Standard output is checked (a code of
  // 0 becomes 1 when it could not be written).
  kPrinted,
  // Refused before the show (a bad option, an output that cannot be claimed, nothing to show
  // the show on): the line `why`, and whatever was opened is dropped.
  kRefused,
  // The show's own end, one of its early ends or its runtime error, or an output that failed
  // while it ran (each through DOS's exit): the live run gives the screen back, the outputs are
  // completed and go into place only after a whole run, standard output is checked, and a
  // window holding the closing box waits. A code of 0 becomes 1 when an output could not be
  // written.
  kShowEnded,
  // The viewer quit (Esc, q, closing the window): the live run closed, and what was being
  // written is dropped with a line for each.
  kQuit,
  // The outputs could not be opened again after a jump back: the line `why`, the live run
  // closed, every remembered temporary removed.
  kRunAgainFailed,
};

// Called once by the process entry before the show: the run's outputs, and what prints the
// text output's rest before they are completed.
void SetRunEndOutputs(RunOutputs* outputs, void (*end_text)());
// The text output's rest is printed by another process (the show's engine): not here.
void ForgetEndText();

// Ends the run with `code`: the one place that finishes or drops the outputs and exits.
[[noreturn]] void EndRun(RunEnd how, int code, const std::string& why = "");

// The same end from a signal handler (async-signal-safe), for the signals of
// kEndingSignals and kCrashSignals: the stop hooks (the encoder stopped, the pictures halted),
// every remembered temporary removed, the terminal given back; then an ending signal exits with
// kExitSignalBase + `sig`, and a crash signal is raised again with its default action.
[[noreturn]] void EndRunFromSignal(int sig);
// The same, where the run cannot go on and only async-signal-safe calls may be made (the
// display's connection broken under Xlib): the whole line `why` on standard error, then as for
// an ending signal, exiting with `code`.
[[noreturn]] void EndRunAtOnce(int code, const char* why);
