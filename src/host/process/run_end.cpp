// The one way out of a run, and its form for signal handlers.
#include "host/process/run_end.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/outputs/output_target.h"
#include "host/outputs/pending_outputs.h"
#include "host/outputs/remembered_paths.h"
#include "host/outputs/run_outputs.h"
#include "host/outputs/signal_notes.h"
#include "host/outputs/write_all.h"
#include "host/process/display_setup.h"
#include "host/process/show_engine.h"
#include "host/process/stop_signals.h"
#include "host/shared/exit_codes.h"
#include "main/sound_dialog.h"
#include "sound/player.h"
#include "system/show_data.h"

namespace {

RunOutputs* run_outputs = nullptr;
void (*print_text_rest)() = nullptr;

void SayWhy(const std::string& why) {
  if (!why.empty()) std::fprintf(stderr, "velmora: %s\n", why.c_str());
}

// Whether standard output took everything written to it; a line says why not.
bool StandardOutputWritten() {
  std::string failure = StandardOutputFailure();
  SayWhy(failure);
  return failure.empty();
}

// PlayerDevice when the player found no device (sound/player.h).
constexpr uint8_t kNoDeviceFound = 4;

// The show's own end at its confirmation: with no device, the dialogue ends the show without a
// word when the line typed is not its sentence. A line after the show's text says what was
// wanted.
void SayWhyTheConfirmationEnded(int code) {
  if (code != kExitShowEnded || DataOffset == 0 || PlayerDevice != kNoDeviceFound || SilentMode)
    return;
  std::string shown = ShownName(InputLine);
  std::string typed = InputLine.empty()    ? std::string("an empty line")
                      : shown == InputLine ? "the line typed, '" + shown + "',"
                                           : "the line typed, " + shown + ",";
  std::fprintf(stderr,
               "velmora: the show ended because %s is not the sentence; to watch without sound "
               "type it exactly: %s (capitals, the \"!\", no space before it)\n",
               typed.c_str(), kSilenceConfirmation);
}

// The show's own end: the outputs completed, and put in place only after a whole run. False
// when one of them, or standard output, could not be written.
bool FinishShow(int code) {
  FinishLiveRun(code);
  bool ok = run_outputs == nullptr || run_outputs->Finish(code, print_text_rest);
  ok = StandardOutputWritten() && ok;
  RepeatLiveNotes();
  SayWhyTheConfirmationEnded(code);
  if (!StopAskedWhileCommitting()) HoldAtEnd();
  return ok;
}

}  // namespace

void SetRunEndOutputs(RunOutputs* outputs, void (*end_text)()) {
  run_outputs = outputs;
  print_text_rest = end_text;
}

void ForgetEndText() { print_text_rest = nullptr; }

void EndRun(RunEnd how, int code, const std::string& why) {
  if (OutsideScreenProcess()) {
    // An engine's text and standard output are its own; the rest is the screen process's.
    if (RunsAsShowEngine()) {
      if (how == RunEnd::kShowEnded && print_text_rest != nullptr) print_text_rest();
      if (!StandardOutputWritten() && code == kExitShowEnded) code = kExitHostError;
    }
    EndOutsideScreenProcess(static_cast<int>(how), code, why);
  }
  StopShowEngines();
  switch (how) {
    case RunEnd::kPrinted:
      if (!StandardOutputWritten() && code == kExitShowEnded) code = kExitHostError;
      break;
    case RunEnd::kRefused:
      SayWhy(why);
      if (run_outputs != nullptr) run_outputs->Abandon();
      break;
    case RunEnd::kShowEnded:
      // An output that could not be written is a failure of the run.
      if (!FinishShow(code) && code == kExitShowEnded) code = kExitHostError;
      break;
    case RunEnd::kQuit:
      CloseLiveOutputs();
      if (run_outputs != nullptr) run_outputs->Quit();
      std::fflush(stdout);
      ReleaseMediaLibraries();
      // From inside the show's frame: the process leaves without destroying what the show
      // still holds.
      std::_Exit(code);
    case RunEnd::kRunAgainFailed:
      SayWhy(why);
      CloseLiveOutputs();
      RemoveRememberedPaths();
      std::_Exit(code);
  }
  ReleaseMediaLibraries();
  std::exit(code);
}

void EndRunFromSignal(int sig) {
  LetGoFromSignal();
  // What was not written, once the terminal is back; the output whose reader went away is
  // left unnamed, as a program that writes to a closed pipe ends without a word.
  char why[48] = "stopped by ";
  const char* name = "a signal";
  for (EndingSignal s : kEndingSignals) {
    if (s.number == sig) name = s.name;
  }
  for (EndingSignal s : kCrashSignals) {
    if (s.number == sig) name = s.name;
  }
  std::strncat(why, name, sizeof why - std::strlen(why) - 1);
  SayUnwrittenFromSignal(why, sig == SIGPIPE);
  for (EndingSignal crash : kCrashSignals) {
    if (crash.number != sig) continue;
    // The handler was reset on entry: the signal raised again ends the process by its default
    // action as soon as it is no longer held.
    signal(sig, SIG_DFL);
    raise(sig);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  }
  _exit(kExitSignalBase + sig);
}

void EndRunAtOnce(int code, const char* why) {
  WriteAll(STDERR_FILENO, why, std::strlen(why));
  LetGoFromSignal();
  SayUnwrittenFromSignal("the run could not go on", false);
  _exit(code);
}
