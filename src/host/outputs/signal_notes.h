// The lines a run stopped by a signal ends with: one for each output, saying it was not written,
// made while the run goes and kept in plain storage that a signal handler can read.
#pragma once
#include <string>

// Called by RunOutputs once its outputs are open: from now on a signal names `path` as not
// written ("velmora: --wav: m.wav was not written: stopped by SIGTERM"). An output written to
// directly (a FIFO, a device, standard output) has had what was written: the line says it was
// cut short, and none is said when its reader went away (SIGPIPE).
void NoteUnwrittenOnSignal(const char* option, const std::string& path);
// Nothing is left for a signal to name: the outputs went into place, or were said not written.
void ForgetUnwrittenOnSignal();
// From a signal handler, once the terminal is given back: the lines, each ending with `why`
// ("stopped by SIGTERM"); for a closed pipe, only those of the files (async-signal-safe).
void SayUnwrittenFromSignal(const char* why, bool pipe_closed);
