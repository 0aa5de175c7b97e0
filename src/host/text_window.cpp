// The text screen drawn as a picture for the window, and keyboard lines typed there.
#include "host/text_window.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "host/font8x16.h"
#include "host/pacer.h"
#include "host/window.h"

// Turns the text screen into palette-index pixels with a matching 768-byte DAC, and takes keyboard
// input through the window. RenderTextScreen writes colour numbers 0 to 15, which come out right
// only with the table from TextScreenDac. ReadLine and HoldTextScreen both switch the window's
// typing mode on, poll it in a loop and switch it off again.
void RenderTextScreen(const pc::TextCell* cells, int cursor_row, int cursor_column,
                      bool cursor_on, uint8_t* pixels) {
  for (int row = 0; row < pc::kTextRows; ++row) {
    for (int column = 0; column < pc::kTextColumns; ++column) {
      pc::TextCell cell = cells[row * pc::kTextColumns + column];
      uint8_t fg = cell.attr & 15, bg = (cell.attr >> 4) & 7;
      const uint8_t* glyph = Glyph8x16(cell.ch);
      bool cursor = cursor_on && row == cursor_row && column == cursor_column;
      for (int y = 0; y < kGlyphHeight; ++y) {
        // The cursor fills the bottom two lines of its cell with the foreground colour.
        uint8_t bits = cursor && y >= kGlyphHeight - 2 ? 0xFF : glyph[y];
        uint8_t* out = pixels + (row * kGlyphHeight + y) * kTextScreenWidth + column * kGlyphWidth;
        for (int x = 0; x < kGlyphWidth; ++x) out[x] = (bits & (0x80 >> x)) ? fg : bg;
      }
    }
  }
}

// DAC parts are 6-bit, so each 8-bit part drops its low two bits: 170 becomes 42. Entries 16 to
// 255 stay black.
void TextScreenDac(uint8_t* dac) {
  std::memset(dac, 0, 768);
  for (int i = 0; i < 16; ++i) {
    uint8_t rgb[3];
    pc::TextColourRgb(i, rgb);
    for (int c = 0; c < 3; ++c) dac[i * 3 + c] = static_cast<uint8_t>(rgb[c] >> 2);
  }
}

// On for frames 0 to 15, off for 16 to 31, on again from 32.
bool CursorOnAtFrame(uint64_t frame_number) { return (frame_number / 16) % 2 == 0; }

bool StartedWithoutTerminal() {
  if (isatty(STDIN_FILENO) || isatty(STDOUT_FILENO)) return false;
  struct stat st;
  if (fstat(STDIN_FILENO, &st) != 0) return true;  // no standard input at all
  // A pipe, file or socket can supply input lines; a character device such as /dev/null counts as
  // no terminal.
  return !S_ISFIFO(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISSOCK(st.st_mode);
}

std::optional<std::string> WindowLines::ReadLine() {
  window_->ShowTextNow("");
  if (!window_->ShowsTextScreen() || !window_->IsOpen()) return fallback_->ReadLine();
  window_->SetTyping(true);
  std::string line;
  for (bool done = false; !done;) {
    window_->WaitControls(50);
    // Only quit acts while a line is typed; other controls are dropped.
    for (Control control : window_->TakeControls()) {
      if (control == Control::kQuit && quit_ != nullptr) quit_();
    }
    for (char c : window_->TakeTyped()) {
      if (c == '\n') {
        done = true;
        break;
      }
      // Backspace on an empty line does nothing; characters past kInputLineMax are ignored.
      if (c == '\b') {
        if (!line.empty()) line.pop_back();
      } else if (static_cast<uint8_t>(c) >= 0x20 && static_cast<uint8_t>(c) < 0x7F &&
                 line.size() < static_cast<size_t>(pc::kInputLineMax)) {
        line += c;
      }
    }
    window_->ShowTextNow(line);
  }
  window_->SetTyping(false);
  return line;
}

void HoldTextScreen(Window* window) {
  if (!window->ShowsTextScreen()) return;
  window->ShowTextNow("");
  if (!window->IsOpen()) return;
  // Typing mode is on only so that a typed character can end the wait; its value is not used.
  window->SetTyping(true, true);
  while (window->TakeTyped().empty()) window->WaitControls(100);
  window->SetTyping(false);
}
