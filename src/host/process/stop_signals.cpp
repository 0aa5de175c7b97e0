// Signal handlers for the ends and stops of a run; everything they call is async-signal-safe.
#include "host/process/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "host/outputs/remembered_paths.h"
#include "host/process/run_end.h"
#include "host/shared/exit_codes.h"

namespace {

constexpr int kMaxHooks = 8;

std::atomic<SignalHook> release_terminal{nullptr};
std::atomic<SignalHook> retake_terminal{nullptr};
std::atomic<SignalHook> stop_hooks[kMaxHooks];
std::atomic<int> hook_count{0};
static_assert(std::atomic<SignalHook>::is_always_lock_free, "read by the signal handlers");

void OnEnd(int sig) { EndRunFromSignal(sig); }

void CatchStop();

// Ctrl-Z: the terminal is given back, the stop taken with the default action, and on continuing
// the terminal is taken again and the handler put back.
void OnStop(int) {
  int saved_errno = errno;
  if (SignalHook release = release_terminal.load()) release();
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // the process stands here until SIGCONT
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  CatchStop();
  if (SignalHook retake = retake_terminal.load()) retake();
  errno = saved_errno;
}

void CatchStop() {
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  // Held while the terminal is given back and taken again: setting its modes is then done even
  // if the shell has not yet handed the terminal back, instead of stopping the process again.
  sigaddset(&action.sa_mask, SIGTTOU);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &action, nullptr);
}

}  // namespace

void SetTerminalSignalHooks(SignalHook release, SignalHook retake) {
  release_terminal.store(release);
  retake_terminal.store(retake);
}

void AddStopHook(SignalHook hook) {
  int n = hook_count.load();
  if (n >= kMaxHooks) return;
  stop_hooks[n].store(hook);
  hook_count.store(n + 1);
}

void LetGoFromSignal() {
  // A second ending signal while this one is handled waits: the process is about to end.
  sigset_t all;
  sigemptyset(&all);
  for (EndingSignal s : kEndingSignals) sigaddset(&all, s.number);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  int n = hook_count.load();
  for (int i = 0; i < n; ++i) {
    if (SignalHook hook = stop_hooks[i].load()) hook();
  }
  RemoveRememberedPaths();
  if (SignalHook release = release_terminal.load()) release();
}

void CatchStopSignals() {
  for (EndingSignal sig : kEndingSignals) {
    struct sigaction action {};
    action.sa_handler = OnEnd;
    sigfillset(&action.sa_mask);
    sigaction(sig.number, &action, nullptr);
  }
  // A crash: once, with the handler reset on entry, so that the signal raised again (or the
  // fault met again) ends the process by its default action.
  for (EndingSignal sig : kCrashSignals) {
    struct sigaction action {};
    action.sa_handler = OnEnd;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(sig.number, &action, nullptr);
  }
  CatchStop();
}
