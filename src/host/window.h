// The show in an SDL2 window: opened when the screen switches to mode 13h, closed when it goes
// back to text, so that the dialogue and the closing box stay on the terminal.
#pragma once
#include <SDL.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/window_blit.h"
#include "pc/sinks.h"

// Whether a real display is there: a DISPLAY (or WAYLAND_DISPLAY) to talk to and an SDL video
// driver other than its stand-ins ("offscreen", "dummy"). When true SDL's video is left
// initialised for the window; when false `why` says what is missing.
bool ProbeDisplay(std::string* why);

// The letterboxed 4:3 rectangle for an output of w x h pixels (pure, for tests).
SDL_Rect PictureRect(int w, int h);
// The window's default size: `scale` x (320 x 240), or with scale 0 the largest such multiple
// that fits the desktop's usable area.
void DefaultWindowSize(int scale, int desktop_w, int desktop_h, int* w, int* h);

class Window {
 public:
  Window(bool fullscreen, int scale) : fullscreen_(fullscreen), scale_(scale) {}
  ~Window() { Close(); }
  // Called from the live frame sink on every frame: opens the window at the first mode-13h
  // frame, closes it at the first text frame after, handles the window's events and, when
  // `show` is set, draws the frame. Closing the window raises SIGINT (the quitting path).
  void OnFrame(const pc::Frame& frame, bool show);
  void Close();
  bool IsOpen() const { return window_ != nullptr; }

 private:
  bool Open();
  void HandleEvents();
  void Draw();
  // Shows an indexed picture (6-bit DAC colours) letterboxed at 4:3, writing only the rows
  // that changed since the last one shown.
  void Present(const uint8_t* pixels, int width, int height, const uint8_t* dac);
  void ShowRows(const std::vector<BlitRows>& rows, const SDL_Rect& picture, bool whole);
  void ToggleFullscreen();
  void SaveScreenshot();

  bool fullscreen_;
  int scale_;
  bool failed_ = false;
  bool redraw_ = false;
  SDL_Window* window_ = nullptr;
  // The picture is drawn straight into the window's own surface; where that surface is not
  // 32-bit, or the window has none, into `canvas_` and converted or shown through a texture.
  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* canvas_texture_ = nullptr;
  std::vector<uint32_t> canvas_;
  int target_w_ = 0, target_h_ = 0;
  WindowBlit blit_;
  uint64_t frame_number_ = 0;
  std::array<uint8_t, 64'000> pixels_{};     // the frame last received
  std::array<uint8_t, 768> dac_{};
  std::array<uint8_t, 64'000> shown_pixels_{};  // the frame last drawn
  std::array<uint8_t, 768> shown_dac_{};
  bool have_shown_ = false;
};
