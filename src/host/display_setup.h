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
// The show plays live from now: at the start of a run, or where --start-at or a jump forward
// arrived (called by the seek gate). Frames are paced from this moment, the audio device takes
// the music over, and after a jump the overlay names the part and the time.
void GoLive();
// Started without a terminal: the keyboard lines are typed in the window (null otherwise).
// `fallback` gives them when the window cannot open.
pc::LineSource* WindowKeyboard(pc::LineSource* fallback);
// A jump back: the process starts again with the same command line at the point given as
// --start-at's value (the entry adds the lines read so far). The hook does not return.
using RestartHook = void (*)(const std::string& start_at);
void SetRestartHook(RestartHook hook);
// Before a restart: the terminal given back, the window closed.
void CloseLiveOutputs();
// Called from the exit hook with the exit code, before the text output is finished: gives the
// terminal back, closes the window, completes the recording.
bool FinishHostOutputs(int exit_code, std::string* error);
// Last at exit: a window with the text screen keeps the closing box up until a key or closing
// the window, then closes.
void HoldAtEnd();
// Called from the SIGINT handler: terminal restored, ffmpeg stopped, temporary files removed.
void AbortHostOutputsFromSignal();
// The live run's pacer (null when not playing live): maps machine time to the wall clock.
const Pacer* LivePacer();
