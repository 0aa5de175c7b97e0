// Output names as messages show them (ShownName, shared with the command line's messages), and
// the one form of a write failure.
#pragma once
#include <string>

#include "host/shared/shown_value.h"

// "OPTION: ", the start of a message about the output of `option`; nothing for an output that
// no option names (`option` empty: the viewer's capture, whose messages say what it is).
std::string OptionPrefix(const char* option);

// `option: cannot write PATH: reason` from errno: the one form of every write failure.
std::string WriteFailure(const char* option, const std::string& path, int err);
