// The show in an SDL2 window, one of the live session's screens: opened when the screen
// switches to mode 13h, so that the dialogue stays on the terminal (unless started without
// one: then the window shows the text screen too); the closing box shows in it as well. The 320 x
// 200 picture is shown at 4:3, kept sharp by an integer nearest-neighbour pre-scale and then linear
// filtering to the letterboxed size: on the GPU through SDL's renderer where there is one
// (window_gpu.h), else by the window's own scaler into its surface.
#pragma once
#include <SDL.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "host/live/screen.h"
#include "host/live/window/thumbnail_feed.h"
#include "host/live/window/window_blit.h"
#include "host/live/window/window_gpu.h"
#include "host/shared/controls.h"
#include "host/shared/overlay.h"
#include "pc/sinks.h"
#include "pc/vga.h"

// Whether a real display is there: a DISPLAY (or WAYLAND_DISPLAY) to talk to and an SDL video
// driver other than its stand-ins ("offscreen", "dummy"). When true SDL's video is left
// initialised for the window; when false `why` says what is missing.
bool ProbeDisplay(std::string* why);

// F12's file name: the local time to the second and the count of screenshots this run took
// ("velmora-20261225-071500-1.png"); a name already taken is never written over (the next
// count is tried).
std::string ScreenshotName(std::time_t when, int count);
// `folder` made absolute from the current folder, so that the path said means something to a
// viewer who started the program from a launcher.
std::string AbsoluteFolder(const std::string& folder);

// The letterboxed 4:3 rectangle for an output of w x h pixels (pure, for tests).
SDL_Rect PictureRect(int w, int h);
// The window's default size: `scale` x (320 x 240), or with scale 0 the largest such multiple
// that fits the desktop's usable area.
void DefaultWindowSize(int scale, int desktop_w, int desktop_h, int* w, int* h);
// The frame a window manager puts around a window, in pixels.
struct WindowBorders {
  int top = 0, left = 0, bottom = 0, right = 0;
};
// The default size that fits the work area `usable` with the frame around it, or `scale` x
// 320 x 240 where that fits too (else the default).
void FitWindowSize(int scale, const SDL_Rect& usable, const WindowBorders& borders, int* w, int* h);
// Where a window of w x h goes: its frame inside the work area, the window in its middle.
SDL_Rect PlaceWindow(int w, int h, const SDL_Rect& usable, const WindowBorders& borders);

class Window : public Screen {
 public:
  Window(bool fullscreen, int scale) : fullscreen_(fullscreen), scale_(scale) {}
  ~Window() override { Close(); }
  // Called from the live frame sink on every frame: opens the window at the first mode-13h
  // frame, closes it at the first text frame after, handles the window's events and, when
  // `show` is set, draws the frame. Closing the window is a quit (a normal end); Ctrl-C in it
  // raises SIGINT (the interrupting path).
  void OnFrame(const pc::Frame& frame, bool show) override;
  void Close() override;
  bool IsOpen() const { return window_ != nullptr; }

  // Live controls given in the window since the last call: the keys of the controls (held
  // arrows, '.', ',', 9 and 0 repeat), a click for the pause, the wheel for 10 seconds on or
  // back, closing the window for quitting. Its own: F11, Alt+Enter, f and a double click toggle
  // full screen, Esc leaves it first; the pointer hides when still for two seconds.
  std::vector<Control> TakeControls() override;
  // The overlay's bar under the mouse: a click on it, and each point a drag along it passes,
  // go to that moment (the latest since the last call). While the pointer moves over the
  // window the overlay shows where the show is, with the bar.
  int32_t TakeSeek() override { return std::exchange(seek_, -1); }
  // Over the bar, the pointer shows the thumbnail of that second with its time and part (the
  // time and part alone until its thumbnail has come), made by the run `start` starts at the
  // show's first picture.
  void SetThumbnails(ThumbnailFeed::Start start) { thumbnails_.SetStart(std::move(start)); }
  // The line over the picture, from the next frame drawn on.
  void SetOverlay(const OverlayLine& line) override;
  // The window's title: "Velmora: " and where the show is.
  void SetStatus(const std::string& text) override;
  void ToggleFullScreen() override {
    if (window_ != nullptr) ToggleFullscreen();
  }
  // While the show stands still (paused, a line being typed, the end held): waits up to
  // `timeout_ms` for the window's events, handles them and repaints what is shown when needed.
  void WaitControls(int timeout_ms) override;
  // Started without a terminal: the window opens at the first frame and shows the text screen
  // as well (80 x 25 cells of 8 x 16 pixels, 640 x 400 at 4:3).
  void SetTextScreen(bool on) { text_screen_ = on; }
  bool ShowsTextScreen() const { return text_screen_ && !failed_; }
  // Shows the text screen as the model holds it now with `typed` at the cursor (the clock
  // stands still while a line is typed, so no frame comes meanwhile).
  void ShowTextNow(const std::string& typed);
  // Typing goes to TakeTyped while on: characters, '\b' for Backspace, '\n' for Enter. At the
  // end (`holding`), closing the window is a key too, not the quitting path.
  void SetTyping(bool on, bool holding = false);
  std::string TakeTyped();

 private:
  bool Open();
  SDL_Rect UsableArea() const;
  void Place(const WindowBorders& borders);
  void PlaceWhenFramed();
  void HandleEvents();
  // Acts on a key as the key table has it for the window; true when the events stop here.
  bool OnKey(const SDL_KeyboardEvent& key);
  void OnMouse(const SDL_Event& event);
  // The tick of the overlay's bar under the window's point (x, y): -1 when the bar is not drawn
  // or the point is off it (`along` takes any height and width: a drag goes on off the bar).
  int32_t BarTickAt(int x, int y, bool along) const;
  // The window's point (x, y) in the pixels of the picture drawn last.
  void PicturePoint(int x, int y, double* px, double* py) const;
  // The thumbnail of the bar's point under the pointer, below the overlay's `lines` (drawn in
  // window_draw.cpp): its caption into the composed picture and its pixels as the inset.
  void DrawThumbnail(size_t lines, const OverlayInks& inks);
  void DragTo(int32_t tick);
  bool Destroyed(const SDL_Event* event);
  void OnClosed();
  void Draw();
  // Shows an indexed picture (6-bit DAC colours) letterboxed at 4:3, writing only the rows
  // that changed since the last one shown.
  void Present(const uint8_t* pixels, int width, int height, const uint8_t* dac);
  void ShowRows(const std::vector<BlitRows>& rows, const SDL_Rect& picture, bool whole);
  void ToggleFullscreen();
  std::string Title() const;
  void HidePointerWhenStill();
  void SaveScreenshot();
  // The text screen and the overlay (drawn in window_draw.cpp).
  void OnTextFrame(const pc::Frame& frame, bool show);
  void DrawTextScreen();
  const uint8_t* Overlaid(const uint8_t* pixels, int width, int height, const uint8_t** dac);
  const OverlayLine* ShownOverlay(int64_t now_ns) const;
  // Whether the line to show is not the one drawn (a timed line ran out, the pause's shows again).
  bool OverlayRanOut();
  void OnTypingEvent(const SDL_Event& event);

  bool fullscreen_;
  int scale_;
  bool failed_ = false;
  bool gone_ = false;  // destroyed by another client
  bool redraw_ = false;
  int64_t place_until_ns_ = 0;  // placing after full screen is due, until then at the latest
  SDL_Window* window_ = nullptr;
  // The picture is drawn straight into the window's own surface; where that surface is not
  // 32-bit, or the window has none, into `canvas_` and converted or shown through a texture.
  SDL_Surface* surface_ = nullptr;
  GpuScaler gpu_;  // open where the GPU scales the picture
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* canvas_texture_ = nullptr;
  std::vector<uint32_t> canvas_;
  int target_w_ = 0, target_h_ = 0;
  WindowBlit blit_;
  uint64_t frame_number_ = 0;
  int screenshots_ = 0;  // taken this run, for their names
  std::array<uint8_t, pc::kMode13Width * pc::kMode13Height> pixels_{};  // the frame last received
  std::array<uint8_t, pc::kDacBytes> dac_{};
  std::array<uint8_t, pc::kMode13Width * pc::kMode13Height>
      shown_pixels_{};  // the frame last drawn
  std::array<uint8_t, pc::kDacBytes> shown_dac_{};
  bool have_shown_ = false;

  std::vector<Control> controls_;
  int32_t seek_ = -1;
  bool dragging_ = false;       // the bar's drag, from its press to its release
  int32_t dragged_to_ = -1;     // the drag's point last sent
  int64_t hover_until_ns_ = 0;  // the overlay with the bar shows for the pointer until then
  OverlayLine hover_;           // where the show is, for the pointer
  // The overlay drawn last: the line of its bar (-1: none), its columns and the picture's size.
  int bar_line_ = -1;
  size_t bar_columns_ = 0;
  int bar_picture_w_ = 0, bar_picture_h_ = 0;
  bool bar_tall_ = false;
  ThumbnailFeed thumbnails_;
  int pointer_x_ = -1, pointer_y_ = -1;  // the pointer's last point in the window; -1: away
  int drawn_thumbnail_ = -1;             // the second whose caption the picture last composed shows
  PictureInset inset_;                   // the thumbnail over the picture last composed
  PictureInset shown_inset_;             // the one over the picture last presented
  std::string status_;
  int64_t pointer_moved_ns_ = 0;  // when the pointer last moved while shown; 0: hidden
  OverlayLine overlay_;           // the live run's line
  OverlayLine own_overlay_;       // the window's own (a screenshot's path), over the live run's
  const OverlayLine* drawn_overlay_ = nullptr;  // the line in the picture last drawn
  std::string drawn_overlay_text_;
  std::vector<uint8_t> composed_;
  std::array<uint8_t, pc::kDacBytes> composed_dac_{};
  bool text_screen_ = false, showing_text_ = false;
  bool typing_ = false, holding_ = false;
  std::string typed_;
  std::array<pc::TextCell, 2000> cells_{};
  int cursor_row_ = 0, cursor_column_ = 0;
  std::string shown_typing_;
  std::vector<uint8_t> text_pixels_;
  std::vector<uint8_t> shown_text_pixels_;
};
