// Output names as messages show them (ShownName, shared with the command line's messages), and
// the one form of a write failure.
#pragma once
#include <string>

#include "host/shared/shown_value.h"

// `option: cannot write PATH: reason` from errno: the one form of every write failure.
std::string WriteFailure(const char* option, const std::string& path, int err);
