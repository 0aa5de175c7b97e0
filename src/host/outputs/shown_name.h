// Output names as messages show them, and the one form of a write failure.
#pragma once
#include <string>

// The name as a message shows it: as it is, or in double quotes with C escapes when it holds a
// control character (a newline in a name cannot split a message line) or a quote.
std::string ShownName(const std::string& path);

// `option: cannot write PATH: reason` from errno: the one form of every write failure.
std::string WriteFailure(const char* option, const std::string& path, int err);
