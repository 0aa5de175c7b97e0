// The SDL2 window's life and input: opening at the first picture, its events, the viewer's
// keys (controls, full screen on Alt+Enter or F11, a 1600 x 1200 screenshot on F12, Ctrl-C),
// and typing. Drawing is in window_draw.cpp.
#include "host/live/window/window.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "host/live/console.h"
#include "host/live/window/window_x11.h"
#include "host/outputs/frames_writer.h"
#include "host/outputs/screenshot.h"
#include "host/shared/font8x16.h"
#include "host/shared/pacer.h"
#include "host/shared/text_screen.h"
#include "pc/vga.h"

namespace {

constexpr int kWidth = pc::kMode13Width;
constexpr int kHeight = pc::kMode13Height;
constexpr int64_t kScreenshotOverlayNs = 3'000'000'000;
constexpr int64_t kPointerStillNs = 2'000'000'000;
// How long the window manager is given to frame a window again after full screen.
constexpr int64_t kPlaceWaitNs = 300'000'000;
// A screenshot of the text screen is as wide as one of mode 13h: its 640 columns of pixels
// widened 5 to 2, its 400 rows repeated 3 times, 1600 x 1200 at the screen's 4:3.
constexpr int kTextShotWidth = kWidth * pc::kMode13PixelWidth;
constexpr int kTextShotRows = 3;
static_assert(kTextShotWidth * 2 == kTextScreenWidth * 5);

// The key table's name for a key pressed in the window, without its modifiers ("" for a key
// the table has no name for); a character's name is put in `one`.
const char* BareKeyName(SDL_Keycode key, char (&one)[2]) {
  switch (key) {
    case SDLK_SPACE:
      return "Space";
    case SDLK_PAGEDOWN:
      return "PageDown";
    case SDLK_PAGEUP:
      return "PageUp";
    case SDLK_RIGHT:
      return "Right";
    case SDLK_LEFT:
      return "Left";
    case SDLK_UP:
      return "Up";
    case SDLK_DOWN:
      return "Down";
    case SDLK_HOME:
      return "Home";
    case SDLK_END:
      return "End";
    case SDLK_KP_9:
      return "9";
    case SDLK_KP_0:
      return "0";
    case SDLK_ESCAPE:
      return "Esc";
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return "Enter";
    case SDLK_F11:
      return "F11";
    case SDLK_F12:
      return "F12";
    default:
      // Letters come in lower case whatever the Shift; digits and signs as they are.
      if (key <= SDLK_SPACE || key >= 0x7f) return "";
      one[0] = static_cast<char>(key);
      one[1] = '\0';
      return one;
  }
}

// The binding of a key pressed in the window: with its modifier where the table names it
// (Alt+Enter, Ctrl+c, Shift+Right), else as the bare key (Ctrl+Right is Right).
const KeyBinding* WindowKey(const SDL_Keysym& key) {
  char one[2];
  // '?' is Shift and the slash on most keyboards.
  bool question = key.sym == SDLK_QUESTION || (key.sym == SDLK_SLASH && (key.mod & KMOD_SHIFT));
  const char* bare = question ? "?" : BareKeyName(key.sym, one);
  if (*bare == '\0') return nullptr;
  const char* modifier = (key.mod & KMOD_CTRL) != 0    ? "Ctrl+"
                         : (key.mod & KMOD_ALT) != 0   ? "Alt+"
                         : (key.mod & KMOD_SHIFT) != 0 ? "Shift+"
                                                       : "";
  char named[32];
  std::snprintf(named, sizeof named, "%s%s", modifier, bare);
  if (const KeyBinding* binding = FindKey(named, kOnWindow)) return binding;
  return FindKey(bare, kOnWindow);
}

bool HasEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

std::string ScreenshotName(std::time_t when, int count) {
  return TimeStampedName(when, count, "png");
}

std::string AbsoluteFolder(const std::string& folder) {
  if (folder.starts_with("/")) return folder;
  char here[4096];
  if (getcwd(here, sizeof here) == nullptr) return folder;
  return folder == "." ? std::string(here) : std::string(here) + "/" + folder;
}

bool ProbeDisplay(std::string* why) {
  if (!HasEnv("DISPLAY") && !HasEnv("WAYLAND_DISPLAY")) {
    *why = "no DISPLAY";
    return false;
  }
  // Ctrl-C stays with the program's own handler, not SDL's quit event.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The window's surface is its own shared-memory image, not a texture drawn by OpenGL.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *why = std::string("no video: ") + SDL_GetError();
    return false;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 ||
      std::strcmp(driver, "dummy") == 0) {
    *why = std::string("no display (SDL video driver ") + (driver ? driver : "none") + ")";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  CatchDisplayErrors();
  return true;
}

void DefaultWindowSize(int scale, int desktop_w, int desktop_h, int* w, int* h) {
  int k = scale;
  if (k <= 0) {
    k = 1;
    while (320 * (k + 1) <= desktop_w && 240 * (k + 1) <= desktop_h) ++k;
  }
  *w = 320 * k;
  *h = 240 * k;
}

namespace {

WindowBorders WaitForBorders(SDL_Window* window) {
  WindowBorders b;
  // The window manager tells the frame's size once it has framed the window: a moment after
  // it is shown, or never where there is none.
  int64_t give_up_ns = WallNowNs() + 300'000'000;
  do {
    SDL_PumpEvents();
    if (SDL_GetWindowBordersSize(window, &b.top, &b.left, &b.bottom, &b.right) == 0 &&
        b.top + b.left + b.bottom + b.right > 0) {
      return b;
    }
    SleepUntilWallNs(WallNowNs() + 10'000'000);
  } while (WallNowNs() < give_up_ns);
  return WindowBorders{};
}

}  // namespace

void FitWindowSize(int scale, const SDL_Rect& usable, const WindowBorders& borders, int* w,
                   int* h) {
  int inner_w = usable.w - borders.left - borders.right;
  int inner_h = usable.h - borders.top - borders.bottom;
  DefaultWindowSize(0, inner_w, inner_h, w, h);
  // A scale asked for is kept where it fits; else the largest that does, so that the window
  // and its title bar stay on the screen.
  if (scale > 0 && scale * 320 <= *w) DefaultWindowSize(scale, inner_w, inner_h, w, h);
}

SDL_Rect PlaceWindow(int w, int h, const SDL_Rect& usable, const WindowBorders& borders) {
  int inner_w = usable.w - borders.left - borders.right;
  int inner_h = usable.h - borders.top - borders.bottom;
  return SDL_Rect{usable.x + borders.left + std::max(0, (inner_w - w) / 2),
                  usable.y + borders.top + std::max(0, (inner_h - h) / 2), w, h};
}

SDL_Rect Window::UsableArea() const {
  SDL_Rect usable{0, 0, 1280, 960};
  int display = window_ != nullptr ? std::max(0, SDL_GetWindowDisplayIndex(window_)) : 0;
  if (SDL_GetDisplayUsableBounds(display, &usable) != 0) SDL_GetDisplayBounds(display, &usable);
  return usable;
}

// The window at the size that fits the work area with its frame, placed in the middle of it.
void Window::Place(const WindowBorders& borders) {
  SDL_Rect usable = UsableArea();
  int w = 0, h = 0;
  FitWindowSize(scale_, usable, borders, &w, &h);
  SDL_Rect at = PlaceWindow(w, h, usable, borders);
  SDL_SetWindowSize(window_, w, h);
  SDL_SetWindowPosition(window_, at.x, at.y);
}

// Back from full screen the window manager frames the window again: it is placed once the
// frame's size is known (or a moment has passed), without holding the frames up meanwhile.
void Window::PlaceWhenFramed() {
  if (place_until_ns_ == 0) return;
  WindowBorders b;
  bool framed = SDL_GetWindowBordersSize(window_, &b.top, &b.left, &b.bottom, &b.right) == 0 &&
                b.top + b.left + b.bottom + b.right > 0;
  if (!framed && WallNowNs() < place_until_ns_) return;
  place_until_ns_ = 0;
  Place(framed ? b : WindowBorders{});
}

bool Window::Open() {
  SDL_Rect usable = UsableArea();
  int w = 0, h = 0;
  FitWindowSize(scale_, usable, WindowBorders{}, &w, &h);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (fullscreen_) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow(Title().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                             flags);
  // Scaled on the GPU where there is one (the renderer may make the window anew for it).
  if (window_ != nullptr) gpu_.Open(window_);
  WatchX11Window(X11WindowId(window_));
  gone_ = false;
  // The size that fits the work area with the window's frame around it, placed inside it (a
  // full-screen start is placed when it leaves full screen).
  if (window_ != nullptr && !fullscreen_) Place(WaitForBorders(window_));
  bool ready = false;
  if (window_ != nullptr) {
    // A video driver that gives the window no surface of its own shows it through a renderer.
    ready = gpu_.IsOpen() || SDL_GetWindowSurface(window_) != nullptr;
    if (!ready) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    ready = ready || renderer_ != nullptr;
  }
  if (!ready) {
    std::fprintf(stderr, "velmora: cannot open a window: %s\n", SDL_GetError());
    Close();
    failed_ = true;
    return false;
  }
  // The pointer shows over a window until it has been still a while; full screen hides it.
  pointer_moved_ns_ = fullscreen_ ? 0 : WallNowNs();
  SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
  redraw_ = true;
  return true;
}

std::string Window::Title() const {
  return status_.empty() ? std::string("Velmora") : "Velmora: " + status_;
}

void Window::SetStatus(const std::string& text) {
  status_ = text;
  if (window_ != nullptr) SDL_SetWindowTitle(window_, Title().c_str());
}

void Window::HidePointerWhenStill() {
  if (pointer_moved_ns_ == 0 || WallNowNs() - pointer_moved_ns_ < kPointerStillNs) return;
  pointer_moved_ns_ = 0;
  SDL_ShowCursor(SDL_DISABLE);
}

void Window::Close() {
  gpu_.Close();
  if (canvas_texture_ != nullptr) SDL_DestroyTexture(canvas_texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) DestroyWindowSynced(window_);
  canvas_texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  surface_ = nullptr;
  canvas_.clear();
  target_w_ = target_h_ = 0;
  blit_.Invalidate();
  have_shown_ = false;
}

void Window::OnFrame(const pc::Frame& frame, bool show) {
  if (frame.mode != pc::VideoMode::kMode13) {
    // The closing box shows in the window too (it may cover the terminal, full screen); the
    // dialogue before the show shows there only when there is no terminal.
    if (text_screen_ || window_ != nullptr) return OnTextFrame(frame, show);
    return;
  }
  if (window_ == nullptr && (failed_ || !Open())) return;
  // The show's first picture: the dialogue is over (typed in this window, it may have been), so
  // that the maker can answer it as this run did.
  thumbnails_.Begin();
  frame_number_ = frame.number;
  hover_ = OverlayLine{StatusLabel(PartAtTick(frame.tick), frame.tick), 0, frame.tick};
  std::memcpy(pixels_.data(), frame.pixels, pixels_.size());
  std::memcpy(dac_.data(), frame.dac, dac_.size());
  HandleEvents();
  if (window_ == nullptr) return;
  // Back from the text screen, or the overlay's time is up: everything is drawn again.
  if (std::exchange(showing_text_, false) || OverlayRanOut()) redraw_ = true;
  bool changed = !have_shown_ || pixels_ != shown_pixels_ || dac_ != shown_dac_;
  if ((show && changed) || redraw_) Draw();
}

// Destroyed by another client (a session's kill, xdotool windowclose): true once, as closing it.
bool Window::Destroyed(const SDL_Event* event) {
  if (gone_ || !X11WindowDestroyed(event)) return false;
  gone_ = true;
  return true;
}

void Window::OnClosed() {
  if (holding_) {  // the show is over: closing only ends the wait
    typed_ += '\n';
    return;
  }
  controls_.push_back(Control::kQuit);  // closing the window is a normal end
}

void Window::HandleEvents() {
  HidePointerWhenStill();
  PlaceWhenFramed();
  // The second under the pointer shows its thumbnail once it has come.
  int part = -1;
  if (thumbnails_.Poll() && drawn_thumbnail_ >= 0 && inset_.rgb == nullptr &&
      thumbnails_.At(drawn_thumbnail_, &part) != nullptr) {
    redraw_ = true;
  }
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT || Destroyed(&event) ||
        (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
      OnClosed();
      continue;
    }
    if (typing_) OnTypingEvent(event);
    if (event.type == SDL_MOUSEMOTION || event.type == SDL_MOUSEBUTTONDOWN ||
        event.type == SDL_MOUSEBUTTONUP || event.type == SDL_MOUSEWHEEL) {
      OnMouse(event);
    } else if (event.type == SDL_WINDOWEVENT) {
      if (event.window.event == SDL_WINDOWEVENT_LEAVE) pointer_x_ = pointer_y_ = -1;
      redraw_ = true;
    } else if (event.type == SDL_KEYDOWN) {
      if (OnKey(event.key)) return;
    }
  }
  if (Destroyed(nullptr)) OnClosed();  // told by an error, with no event
}

void Window::OnMouse(const SDL_Event& event) {
  if (event.type == SDL_MOUSEMOTION) {
    if (pointer_moved_ns_ == 0) SDL_ShowCursor(SDL_ENABLE);
    pointer_moved_ns_ = WallNowNs();
    if (hover_until_ns_ <= pointer_moved_ns_) redraw_ = true;  // the bar comes up
    hover_until_ns_ = pointer_moved_ns_ + kPointerStillNs;
    pointer_x_ = event.motion.x;
    pointer_y_ = event.motion.y;
    // Over the bar the thumbnail follows the pointer; off it, one drawn goes.
    if (drawn_thumbnail_ >= 0 || BarTickAt(pointer_x_, pointer_y_, false) >= 0) redraw_ = true;
    if (dragging_) DragTo(BarTickAt(event.motion.x, event.motion.y, true));
    return;
  }
  if (typing_) return;
  if (event.type == SDL_MOUSEWHEEL) {
    // Each notch 10 seconds, on away from the viewer as a page scrolls on.
    int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
    for (int i = 0; i < std::min(std::abs(notches), 10); ++i)
      controls_.push_back(notches > 0 ? Control::kForward : Control::kBack);
    return;
  }
  if (event.button.button != SDL_BUTTON_LEFT) return;
  if (event.type == SDL_MOUSEBUTTONUP) {
    if (dragging_) DragTo(BarTickAt(event.button.x, event.button.y, true));
    dragging_ = false;
    return;
  }
  if (int32_t tick = BarTickAt(event.button.x, event.button.y, false); tick >= 0) {
    dragging_ = true;
    dragged_to_ = -1;
    DragTo(tick);
    return;
  }
  // A click pauses; the second click of a double click takes its pause back and toggles full
  // screen.
  controls_.push_back(Control::kPause);
  if (event.button.clicks == 2) ToggleFullscreen();
}

// A point of the drag the show was not sent to yet (the show lands on the first frame at or past
// it: sent again, it would go back to it).
void Window::DragTo(int32_t tick) {
  if (tick == dragged_to_) return;
  dragged_to_ = tick;
  seek_ = tick;
}

// The window's points in the drawn picture's pixels (a high-density display has more pixels
// than points).
void Window::PicturePoint(int x, int y, double* px, double* py) const {
  int points_w = 0, points_h = 0;
  SDL_GetWindowSize(window_, &points_w, &points_h);
  SDL_Rect picture = PictureRect(target_w_, target_h_);
  *px = (x * static_cast<double>(target_w_) / std::max(points_w, 1) - picture.x) * bar_picture_w_ /
        std::max(picture.w, 1);
  *py = (y * static_cast<double>(target_h_) / std::max(points_h, 1) - picture.y) * bar_picture_h_ /
        std::max(picture.h, 1);
}

int32_t Window::BarTickAt(int x, int y, bool along) const {
  if (bar_line_ < 0 || window_ == nullptr || target_w_ == 0) return -1;
  double px = 0, py = 0;
  PicturePoint(x, y, &px, &py);
  // The overlay's lines as ComposeOverlayLines draws them: half a line of margin above, the bar
  // one cell in from the left.
  int rows = bar_tall_ ? kGlyphHeight : kGlyphHeight / 2;
  double top = rows / 2 + bar_line_ * rows;
  double cell = px / kGlyphWidth - 1;
  bool on = py >= top - 2 && py < top + rows + 2 && cell >= -0.5 &&
            cell < static_cast<double>(bar_columns_) + 0.5;
  if (!on && !along) return -1;
  return ProgressBarTick(cell, bar_columns_);
}

bool Window::OnKey(const SDL_KeyboardEvent& key) {
  const KeyBinding* binding = WindowKey(key.keysym);
  if (binding == nullptr || (key.repeat != 0 && !binding->repeats)) return false;
  // While a line is typed, the keys that type are the line's.
  if (typing_ && KeyTypes(binding->name)) return false;
  bool esc = binding->name == std::string_view("Esc");
  switch (binding->action) {
    case KeyAction::kInterrupt:
      if (holding_) break;
      std::raise(SIGINT);  // as Ctrl-C on the terminal
      return true;
    case KeyAction::kFullScreen:
      ToggleFullscreen();
      break;
    case KeyAction::kScreenshot:
      SaveScreenshot();
      break;
    case KeyAction::kControl:
      if (esc && fullscreen_ && !holding_) {
        ToggleFullscreen();  // Esc leaves full screen first
      } else if (!typing_) {
        controls_.push_back(binding->control);
      } else if (esc && !holding_) {
        controls_.push_back(Control::kQuit);  // Esc at the dialogue: the letters are typing
      }
      break;
  }
  return false;
}

void Window::ToggleFullscreen() {
  fullscreen_ = !fullscreen_;
  SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  if (fullscreen_) {
    pointer_moved_ns_ = 0;
    SDL_ShowCursor(SDL_DISABLE);
    place_until_ns_ = 0;
  } else {
    place_until_ns_ = WallNowNs() + kPlaceWaitNs;
  }
  redraw_ = true;
}

// Into the pictures folder; said on standard error and, for a viewer started from the
// desktop, in the overlay.
void Window::SaveScreenshot() {
  std::string folder = AbsoluteFolder(PicturesFolderHere());
  // What the window shows: the picture of mode 13h, or the text screen as the window draws it
  // (without the overlay) in its colours now.
  const uint8_t* pixels = pixels_.data();
  const uint8_t* dac = dac_.data();
  int width = kWidth, height = kHeight;
  int sx = pc::kMode13PixelWidth, sy = pc::kMode13PixelHeight;
  std::vector<uint8_t> wide;
  uint8_t text_dac[pc::kDacBytes] = {};
  if (showing_text_) {
    std::vector<uint8_t> text(static_cast<size_t>(kTextScreenWidth) * kTextScreenHeight);
    RenderTextScreen(cells_.data(), cursor_row_, std::min(cursor_column_, pc::kTextColumns - 1),
                     CursorOnAtFrame(frame_number_), text.data());
    wide.resize(static_cast<size_t>(kTextShotWidth) * kTextScreenHeight);
    for (int y = 0; y < kTextScreenHeight; ++y) {
      for (int x = 0; x < kTextShotWidth; ++x) {
        wide[static_cast<size_t>(y) * kTextShotWidth + x] =
            text[static_cast<size_t>(y) * kTextScreenWidth + x * 2 / 5];
      }
    }
    TextScreenDac(text_dac);
    pixels = wide.data();
    dac = text_dac;
    width = kTextShotWidth;
    height = kTextScreenHeight;
    sx = 1;
    sy = kTextShotRows;
  }
  std::string said, error;
  bool taken = true;
  for (int attempt = 0; taken && attempt < 1000; ++attempt) {
    std::string path = folder + "/" + ScreenshotName(std::time(nullptr), ++screenshots_);
    if (WriteScreenshotPng(path, pixels, width, height, dac, sx, sy, &error, &taken)) {
      said = "Screenshot " + path;
      break;
    }
    said = error;
  }
  SayLine(said);
  own_overlay_ = OverlayLine{said, WallNowNs() + kScreenshotOverlayNs};
  redraw_ = true;
}

std::vector<Control> Window::TakeControls() { return std::exchange(controls_, {}); }

void Window::OnTextFrame(const pc::Frame& frame, bool show) {
  if (window_ == nullptr && (!text_screen_ || failed_ || !Open())) return;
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
  if (window_ == nullptr && (!text_screen_ || failed_ || !Open())) return;
  std::memcpy(cells_.data(), pc::TextCells(), sizeof(pc::TextCell) * cells_.size());
  cursor_row_ = pc::CursorRow();
  cursor_column_ = pc::CursorColumn();
  // The line being typed, as DOS echoes it, in the current attribute.
  for (char c : typed) {
    if (cursor_column_ >= pc::kTextColumns) break;
    cells_[cursor_row_ * pc::kTextColumns + cursor_column_++] =
        pc::TextCell{static_cast<uint8_t>(c), pc::TextAttribute()};
  }
  frame_number_ =
      static_cast<uint64_t>(WallNowNs() / pc::kFramePeriodNs);  // blink by the wall clock
  if (!std::exchange(showing_text_, true)) redraw_ = true;
  DrawTextScreen();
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
