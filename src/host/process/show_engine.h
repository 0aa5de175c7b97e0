// Jumps through checkpoints in a live run that writes no file: at its first graphics frame the
// run forks an unwatched copy of itself, which runs the show ahead at full speed and leaves a
// frozen copy of the show (a checkpoint, a process waiting to be woken) every two seconds of
// it. A jump either way wakes the nearest checkpoint before the point, which forks a new engine
// that runs ahead to the point and takes the show over; the process the run began in (the
// screen process) keeps the window or the terminal and the audio device and shows what each
// engine sends it (host/live/engine_link.h), the engine before is gone. Runs with file outputs
// or a capture jump as before, in the one process.
#pragma once
#include <string>

#include "host/live/live_session.h"
#include "host/shared/options.h"

// Called by the entry once the live session is made (null: none) and the gate is installed.
void StartShowEngine(const Options& options, LiveSession* live);
// Whether this process is an engine, the unwatched run or a checkpoint rather than the screen
// process.
bool OutsideScreenProcess();
// Whether this process is the engine that shows the show now.
bool RunsAsShowEngine();
// In the screen process, at every end of the run: the engine, the unwatched run and every
// checkpoint killed (async-signal-safe: a stop hook too).
void StopShowEngines();
// From the one way out in such a process: the unwatched run and a checkpoint end without a
// word; an engine hands the end (a RunEnd, its code and line) to the screen process, which ends
// the run. Does not return.
[[noreturn]] void EndOutsideScreenProcess(int how, int code, const std::string& why);
