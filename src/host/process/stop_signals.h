// The signals that end or suspend a run. Those that end it (kEndingSignals) and those of a
// crash (kCrashSignals) end through EndRunFromSignal (host/process/run_end.h): the encoder
// stopped, every temporary and lock removed, the terminal given back. SIGTSTP (Ctrl-Z) gives
// the terminal back before the process stops and takes it again when it continues.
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
// What every end from a signal does before the process ends, callable from a signal handler:
// the ending signals held, every hook, the remembered paths removed, the terminal given back.
// Called by EndRunFromSignal.
void LetGoFromSignal();
