// Values in messages, escaped.
#include "host/shared/shown_value.h"

#include <cstdio>

namespace {

// How many bytes the UTF-8 sequence at `i` takes when it is a whole one, else 0.
size_t SequenceLength(const std::string& text, size_t i) {
  auto u = static_cast<unsigned char>(text[i]);
  size_t n = u >= 0xF0 && u <= 0xF4 ? 4 : u >= 0xE0 ? 3 : u >= 0xC2 && u < 0xE0 ? 2 : 0;
  if (u >= 0xF5 || i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  }
  return n;
}

// How many bytes from `i` make one control character: a C0 control or DEL, a C1 control in
// UTF-8 (U+0080..U+009F, which terminals take as the escapes they stand for), or a byte of the C1
// range that is no part of a whole UTF-8 sequence (a C1 control on an 8-bit terminal); 0 when
// the character at `i` is none.
size_t ControlLength(const std::string& text, size_t i) {
  auto u = static_cast<unsigned char>(text[i]);
  if (u < 0x20 || u == 0x7F) return 1;
  if (u == 0xC2 && i + 1 < text.size()) {
    auto next = static_cast<unsigned char>(text[i + 1]);
    if (next >= 0x80 && next <= 0x9F) return 2;
  }
  return u >= 0x80 && u <= 0x9F ? 1 : 0;
}

bool HasControl(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    if (ControlLength(text, i) != 0) return true;
    size_t n = SequenceLength(text, i);
    i += n == 0 ? 1 : n;
  }
  return false;
}

// The character at `i` as a C escape when it is a control character (or, with `quotes`, a quote
// or a backslash), else as it is; returns the bytes it took.
size_t Append(const std::string& text, size_t i, bool quotes, std::string* out) {
  char c = text[i];
  size_t control = ControlLength(text, i);
  if (quotes && (c == '"' || c == '\\')) {
    *out += '\\';
    *out += c;
  } else if (c == '\n') {
    *out += "\\n";
  } else if (c == '\t') {
    *out += "\\t";
  } else if (c == '\r') {
    *out += "\\r";
  } else if (control != 0) {
    for (size_t k = 0; k < control; ++k) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", static_cast<unsigned char>(text[i + k]));
      *out += esc;
    }
    return control;
  } else {
    size_t n = SequenceLength(text, i);
    if (n == 0) n = 1;
    out->append(text, i, n);
    return n;
  }
  return 1;
}

}  // namespace

std::string ShownName(const std::string& path) {
  bool plain = !path.empty() && !HasControl(path);
  for (char c : path) plain = plain && c != '"' && c != '\\';
  if (plain) return path;
  std::string out = "\"";
  for (size_t i = 0; i < path.size();) i += Append(path, i, true, &out);
  return out + "\"";
}

std::string QuotedValue(const std::string& value) {
  std::string shown = ShownName(value);
  return shown == value || value.empty() ? "'" + value + "'" : shown;
}

std::string EscapedText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) i += Append(text, i, false, &out);
  return out;
}
