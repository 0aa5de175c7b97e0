// The signals that end or suspend a run. Those that end it (kEndingSignals) stop the encoder,
// remove every temporary and lock, give the terminal back, and exit with 128 + the signal's
// number. SIGTSTP (Ctrl-Z) gives the terminal back before the process stops and takes it again
// when it continues.
#pragma once

using SignalHook = void (*)();

// The terminal's owner: `release` puts the terminal back as it was, `retake` (after a stop)
// takes it again for the picture. Both are called from signal handlers and must be
// async-signal-safe; either may be null.
void SetTerminalSignalHooks(SignalHook release, SignalHook retake);
// Called from the handler of an ending signal before the process exits (async-signal-safe).
// Hooks run in the order they were added; there is room for a few.
void AddStopHook(SignalHook hook);
// Installs the handlers; called once by the process entry before the show.
void CatchStopSignals();
// What the ending handler does, callable from a signal handler: every hook, the remembered
// paths, then _exit(128 + sig).
[[noreturn]] void EndFromSignal(int sig);
