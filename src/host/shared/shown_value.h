// Values from the command line, the environment or the keyboard as a message shows them: a
// control character in one can neither split a message line nor reach the terminal.
#pragma once
#include <string>

// The name as a message shows it: as it is, or in double quotes with C escapes when it holds a
// control character (a newline in a name cannot split a message line) or a quote.
std::string ShownName(const std::string& path);
// A value as a message quotes it: in single quotes as it is, or as ShownName writes it when it
// holds a control character or a quote.
std::string QuotedValue(const std::string& value);
// A sentence that may hold such a value (a library's message naming an environment variable's
// value): each control character written as a C escape, nothing else changed.
std::string EscapedText(const std::string& text);
