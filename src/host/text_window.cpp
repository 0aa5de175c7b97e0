// The text screen and the overlay in the window, and keyboard lines typed there.
#include "host/text_window.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "host/font8x16.h"
#include "host/pacer.h"
#include "host/window.h"

void RenderTextScreen(const pc::TextCell* cells, int cursor_row, int cursor_column,
                      bool cursor_on, uint8_t* pixels) {
  for (int row = 0; row < pc::kTextRows; ++row) {
    for (int column = 0; column < pc::kTextColumns; ++column) {
      pc::TextCell cell = cells[row * pc::kTextColumns + column];
      uint8_t fg = cell.attr & 15, bg = (cell.attr >> 4) & 7;
      const uint8_t* glyph = Glyph8x16(cell.ch);
      bool cursor = cursor_on && row == cursor_row && column == cursor_column;
      for (int y = 0; y < kGlyphHeight; ++y) {
        uint8_t bits = cursor && y >= kGlyphHeight - 2 ? 0xFF : glyph[y];
        uint8_t* out = pixels + (row * kGlyphHeight + y) * kTextScreenWidth + column * kGlyphWidth;
        for (int x = 0; x < kGlyphWidth; ++x) out[x] = (bits & (0x80 >> x)) ? fg : bg;
      }
    }
  }
}

void TextScreenDac(uint8_t* dac) {
  std::memset(dac, 0, 768);
  for (int i = 0; i < 16; ++i) {
    uint8_t rgb[3];
    pc::TextColourRgb(i, rgb);
    for (int c = 0; c < 3; ++c) dac[i * 3 + c] = static_cast<uint8_t>(rgb[c] >> 2);
  }
}

bool CursorOnAtFrame(uint64_t frame_number) { return (frame_number / 16) % 2 == 0; }

bool StartedWithoutTerminal() {
  if (isatty(STDIN_FILENO) || isatty(STDOUT_FILENO)) return false;
  struct stat st;
  if (fstat(STDIN_FILENO, &st) != 0) return true;  // no standard input at all
  return !S_ISFIFO(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISSOCK(st.st_mode);
}

std::optional<std::string> WindowLines::ReadLine() {
  window_->ShowTextNow("");
  if (!window_->ShowsTextScreen() || !window_->IsOpen()) return fallback_->ReadLine();
  window_->SetTyping(true);
  std::string line;
  for (bool done = false; !done;) {
    window_->WaitControls(50);
    for (char c : window_->TakeTyped()) {
      if (c == '\n') {
        done = true;
        break;
      }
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
  window->SetTyping(true, true);
  while (window->TakeTyped().empty()) window->WaitControls(100);
  window->SetTyping(false);
}

// The window's side: what it keeps of the text screen, typing and the overlay.

std::vector<Control> Window::TakeControls() { return std::exchange(controls_, {}); }

void Window::SetOverlay(const OverlayLine& line) {
  overlay_ = line;
  redraw_ = true;
}

bool Window::OverlayRanOut() {
  bool active = overlay_.Active(WallNowNs());
  bool ran_out = overlay_drawn_ && !active;
  overlay_drawn_ = active;
  return ran_out;
}

const uint8_t* Window::Overlaid(const uint8_t* pixels, int width, int height,
                                const uint8_t** dac) {
  overlay_drawn_ = overlay_.Active(WallNowNs());
  if (!overlay_drawn_) return pixels;
  composed_.resize(static_cast<size_t>(width) * height);
  ComposeOverlay(pixels, *dac, width, height, overlay_.text, width > 320, composed_.data(),
                 composed_dac_.data());
  *dac = composed_dac_.data();
  return composed_.data();
}

void Window::OnTextFrame(const pc::Frame& frame, bool show) {
  if (window_ == nullptr && (failed_ || !Open())) return;
  frame_number_ = frame.number;
  std::memcpy(cells_.data(), frame.cells, sizeof(pc::TextCell) * cells_.size());
  cursor_row_ = frame.cursor_row;
  cursor_column_ = frame.cursor_column;
  HandleEvents();
  if (window_ == nullptr) return;
  if (!std::exchange(showing_text_, true) || OverlayRanOut()) redraw_ = true;
  if (show || redraw_) DrawTextScreen();
}

void Window::ShowTextNow(const std::string& typed) {
  if (!text_screen_ || (window_ == nullptr && (failed_ || !Open()))) return;
  std::memcpy(cells_.data(), pc::TextCells(), sizeof(pc::TextCell) * cells_.size());
  cursor_row_ = pc::CursorRow();
  cursor_column_ = pc::CursorColumn();
  // The line being typed, as DOS echoes it, in the current attribute.
  for (char c : typed) {
    if (cursor_column_ >= pc::kTextColumns) break;
    cells_[cursor_row_ * pc::kTextColumns + cursor_column_++] =
        pc::TextCell{static_cast<uint8_t>(c), pc::TextAttribute()};
  }
  frame_number_ = static_cast<uint64_t>(WallNowNs() / 14'268'122);  // blink by the wall clock
  if (!std::exchange(showing_text_, true)) redraw_ = true;
  DrawTextScreen();
}

void Window::DrawTextScreen() {
  text_pixels_.resize(static_cast<size_t>(kTextScreenWidth) * kTextScreenHeight);
  int column = std::min(cursor_column_, pc::kTextColumns - 1);
  RenderTextScreen(cells_.data(), cursor_row_, column, CursorOnAtFrame(frame_number_),
                   text_pixels_.data());
  uint8_t dac[768];
  TextScreenDac(dac);
  if (!redraw_ && text_pixels_ == shown_text_pixels_ && !overlay_drawn_) return;
  const uint8_t* shown_dac = dac;
  const uint8_t* picture = Overlaid(text_pixels_.data(), kTextScreenWidth, kTextScreenHeight,
                                    &shown_dac);
  Present(picture, kTextScreenWidth, kTextScreenHeight, shown_dac);
  shown_text_pixels_ = text_pixels_;
  have_shown_ = false;  // the picture must be drawn again when the show returns to it
  redraw_ = false;
}

void Window::WaitControls(int timeout_ms) {
  if (window_ == nullptr) {
    SleepUntilWallNs(WallNowNs() + int64_t{timeout_ms} * 1'000'000);
    return;
  }
  SDL_WaitEventTimeout(nullptr, timeout_ms);
  HandleEvents();
  if (window_ == nullptr) return;
  if (OverlayRanOut()) redraw_ = true;
  if (showing_text_) {
    DrawTextScreen();
  } else if (redraw_) {
    Draw();
  }
}

void Window::SetTyping(bool on, bool holding) {
  typing_ = on;
  holding_ = on && holding;
  typed_.clear();
  if (on) {
    SDL_StartTextInput();
  } else {
    SDL_StopTextInput();
  }
}

std::string Window::TakeTyped() { return std::exchange(typed_, {}); }

void Window::OnTypingEvent(const SDL_Event& event) {
  if (event.type == SDL_TEXTINPUT) {
    typed_ += event.text.text;
  } else if (event.type == SDL_KEYDOWN) {
    SDL_Keycode key = event.key.keysym.sym;
    bool alt = (event.key.keysym.mod & KMOD_ALT) != 0;
    if (key == SDLK_BACKSPACE) typed_ += '\b';
    if (!alt && (key == SDLK_RETURN || key == SDLK_KP_ENTER)) typed_ += '\n';
    // Holding the closing box: any key ends the wait.
    if (holding_ && key != SDLK_F11 && key != SDLK_F12 && !alt) typed_ += '\n';
  }
}
