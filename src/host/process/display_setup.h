// Choosing where the show plays live (a window, the terminal, or nowhere) and handing the live
// session to the seek gate as its live frame sink.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "host/live/live_session.h"
#include "host/shared/options.h"
#include "pc/sinks.h"

// Called once by the process entry after the text output, keyboard and file outputs are
// installed. `text` is the text renderer already installed. Returns the live session when the
// show plays live (null for a headless run or a recording), installed as the gate's live sink
// and reached hook. Prints a one-line note when it falls back to a headless run; false with
// `error` when the playback asked for cannot be had.
bool StartLiveRun(const Options& options, bool colour_terminal, pc::TextSink* text,
                  LiveSession** live, std::string* error);
// Started without a terminal: the keyboard lines are typed in the window (null otherwise).
// `fallback` gives them when the window cannot open.
pc::LineSource* WindowKeyboard(pc::LineSource* fallback);
// A live run in a window: the seek bar's thumbnails are made by the program run again with the
// command line `args` gives at the window's first picture (host/process/thumbnail_maker.h).
void GiveWindowThumbnails(std::function<std::vector<std::string>()> args);
// The viewer quit: the terminal given back, the window and the audio device closed.
void CloseLiveOutputs();
// Called from the exit hook with the exit code, before the file outputs are finished: gives the
// terminal back, closes the window (unless it holds the closing box) and the audio device.
void FinishLiveRun(int exit_code);
// At exit, after the show's last text: the notes the live run was to print again at the first
// picture, when the run ended before it.
void RepeatLiveNotes();
// Last at exit: a window with the text screen keeps the closing box up until a key or closing
// the window, then closes.
void HoldAtEnd();
// Last of all on every way out: the display and sound libraries let go of what they hold.
void ReleaseMediaLibraries();
