// Values in messages, escaped.
#include "host/shared/shown_value.h"

#include <cstdio>

std::string ShownName(const std::string& path) {
  bool plain = true;
  for (char c : path) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '"' || c == '\\') plain = false;
  }
  if (plain && !path.empty()) return path;
  std::string out = "\"";
  for (char c : path) {
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (u < 0x20 || u == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", u);
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string QuotedValue(const std::string& value) {
  std::string shown = ShownName(value);
  return shown == value || value.empty() ? "'" + value + "'" : shown;
}
