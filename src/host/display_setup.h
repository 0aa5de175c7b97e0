// Choosing where the show plays live (a window, the terminal, or nowhere) and the recorder,
// and wiring them to the stand-in PC's outputs.
#pragma once
#include <string>

#include "host/options.h"
#include "host/pacer.h"
#include "pc/sinks.h"

// Called once by the process entry after the text output, keyboard and trace are installed.
// `text` is the text renderer already installed, `trace` the trace writer (may be null).
// Prints a one-line note when it falls back to a headless run; false with `error` on a host
// failure (playback asked for that cannot be had, ffmpeg that cannot be started).
bool StartHostOutputs(const Options& options, bool colour_terminal, pc::TextSink* text,
                      pc::TraceSink* trace, std::string* error);
// Called from the exit hook with the exit code, before the text output is finished: gives the
// terminal back, closes the window, completes the recording.
bool FinishHostOutputs(int exit_code, std::string* error);
// Called from the SIGINT handler: terminal restored, ffmpeg stopped, temporary files removed.
void AbortHostOutputsFromSignal();
// The live run's pacer (null when not playing live): maps machine time to the wall clock.
const Pacer* LivePacer();
