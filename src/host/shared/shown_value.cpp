// Values in messages, escaped.
#include "host/shared/shown_value.h"

#include <cstdio>

namespace {

bool IsControl(char c) {
  auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F;
}

// `c` as a C escape when it is a control character (or, with `quotes`, a quote or a
// backslash), else as it is.
void Append(char c, bool quotes, std::string* out) {
  if (quotes && (c == '"' || c == '\\')) {
    *out += '\\';
    *out += c;
  } else if (c == '\n') {
    *out += "\\n";
  } else if (c == '\t') {
    *out += "\\t";
  } else if (c == '\r') {
    *out += "\\r";
  } else if (IsControl(c)) {
    char esc[8];
    std::snprintf(esc, sizeof esc, "\\x%02x", static_cast<unsigned char>(c));
    *out += esc;
  } else {
    *out += c;
  }
}

}  // namespace

std::string ShownName(const std::string& path) {
  bool plain = !path.empty();
  for (char c : path) plain = plain && !IsControl(c) && c != '"' && c != '\\';
  if (plain) return path;
  std::string out = "\"";
  for (char c : path) Append(c, true, &out);
  return out + "\"";
}

std::string QuotedValue(const std::string& value) {
  std::string shown = ShownName(value);
  return shown == value || value.empty() ? "'" + value + "'" : shown;
}

std::string EscapedText(const std::string& text) {
  std::string out;
  for (char c : text) Append(c, false, &out);
  return out;
}
