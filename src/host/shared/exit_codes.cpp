// What each exit code tells the user and what each way out of a run exits with, made from the
// codes themselves.
#include "host/shared/exit_codes.h"

#include "system/runtime.h"

namespace {

// Codes are handled as text because some entries are not a single number but a rule, such as "128
// + N", or a number followed by a condition.
std::string Code(int code) { return std::to_string(code); }

// The signals' names, each after the code it exits with when `with_codes`; `skip` left out.
template <size_t N>
std::string SignalNames(const EndingSignal (&signals)[N], bool with_codes, int skip = 0) {
  // Takes the array by reference so that its length comes from the type, which lets one template
  // serve both signal tables. The default `skip` of 0 leaves nothing out, since no signal has the
  // number 0.
  std::string names;
  for (const EndingSignal& sig : signals) {
    if (sig.number == skip) continue;
    if (!names.empty()) names += ", ";
    // The comma depends on whether text is already there, not on the position in the table, so
    // skipping SIGINT, the first ending signal, leaves no stray comma at the front. With codes,
    // SIGTERM (15 on Linux) becomes "143 SIGTERM", from 128 + 15; without them, just its name.
    names += with_codes ? Code(kExitSignalBase + sig.number) + " " + sig.name : sig.name;
  }
  return names;
}

}  // namespace

// Builds the list afresh on each call. The code column follows the constants, but error numbers
// written inside the sentences are plain text, so a changed constant needs its sentence changed
// too.
std::vector<ExitStatusEntry> ExitStatusEntries() {
  // The runtime's error 2 exits with the code of a bad option: one entry says both.
  static_assert(kErrorFileNotFound == kExitBadOption);
  // SIGINT has an entry of its own, 128 + 2 = "130", and so is skipped in the list of the "128 +
  // N" entry after it. Crash signals are named without codes, because the process then ends by the
  // signal itself rather than by an exit code.
  return {
      {Code(kExitShowEnded),
       "The show ended (or a recording reached its --until), or the viewer quit (Esc, q, "
       "closing the window); also the show's own early ends (its data not found at the end of "
       "the program, no sound without the typed confirmation, a module that cannot be loaded), "
       "each with its lines on the screen."},
      {Code(kExitHostError),
       "An error of the host: an output that cannot be written or fails while the show runs (a "
       "file, a folder, standard output, also under --help), or nothing to show the show on "
       "(--terminal without a colour terminal; no display and a terminal without colours), or the "
       "display gone while the window plays. A "
       "sound device that cannot be opened is no error: the show goes on without a sound card."},
      {Code(kExitBadOption),
       "A bad option; or the runtime's error 2, file not found: the program's own file is gone."},
      {Code(kErrorFileAccessDenied),
       "The runtime's error 5, file access denied: the program's own file cannot be opened."},
      {Code(kErrorDiskRead),
       "The runtime's error 100, disk read error: the program's own file cannot be read."},
      {Code(kErrorHeapOverflow),
       "The runtime's error 203, heap overflow: too little memory (--memory) for an allocation "
       "of the show."},
      {Code(kExitSignalBase + SIGINT),
       "Ctrl-C (SIGINT), in the terminal or the window; no output is kept."},
      {Code(kExitSignalBase) + " + N",
       "Another signal N that ends the run, as Ctrl-C does: " +
           SignalNames(kEndingSignals, true, SIGINT) + ". A crash (" +
           SignalNames(kCrashSignals, false) +
           ") keeps no output either, gives the terminal back and ends the process by its "
           "signal."},
  };
}

// Goes by cause where ExitStatusEntries goes by code, so one code can stand in several rows: 0 for
// the show's end and for quitting, for example.
std::vector<WayOut> WaysOut() {
  const std::string unless_written =
      " (" + Code(kExitHostError) + " if an output or standard output could not be written)";
  // The first two rows carry the suffix above and read "0 (1 if an output or standard output could
  // not be written)".
  return {
      {"the show's own end, or one of its early ends", Code(kExitShowEnded) + unless_written},
      {"a recording reaches --until", Code(kExitShowEnded) + unless_written},
      {"a runtime error of the show", "the error's code: " + Code(kErrorFileNotFound) + ", " +
                                          Code(kErrorFileAccessDenied) + ", " +
                                          Code(kErrorDiskRead) + " or " + Code(kErrorHeapOverflow)},
      {"an output fails while the show runs", Code(kExitHostError)},
      {"a failure before the show", Code(kExitHostError)},
      {"the outputs cannot be opened again after a jump back", Code(kExitHostError)},
      {"the display's connection breaks", Code(kExitHostError)},
      {"Esc, q, or closing the window", Code(kExitShowEnded)},
      {"Ctrl-C (in the window too), an ending signal",
       Code(kExitSignalBase) + " + the signal (" + Code(kExitSignalBase + SIGINT) + " for Ctrl-C)"},
      {"a crash signal", "the same signal, raised again"},
      {"a bad option", Code(kExitBadOption)},
      {"--help or --version", Code(kExitShowEnded) + " (" + Code(kExitHostError) +
                                  " if standard output could not be written)"},
  };
}
