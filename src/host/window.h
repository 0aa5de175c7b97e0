// The show in an SDL2 window: opened when the screen switches to mode 13h, closed when it goes
// back to text, so that the dialogue and the closing box stay on the terminal.
#pragma once
#include <SDL.h>

#include <array>
#include <cstdint>
#include <string>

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
  void EnsurePrescaled(int out_w, int out_h);
  void ToggleFullscreen();
  void SaveScreenshot();

  bool fullscreen_;
  int scale_;
  bool failed_ = false;
  bool redraw_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* frame_texture_ = nullptr;     // 320 x 200, the frame in 24-bit colour
  SDL_Texture* prescaled_ = nullptr;         // integer multiple of the frame, nearest
  int prescale_x_ = 0, prescale_y_ = 0;
  uint64_t frame_number_ = 0;
  std::array<uint8_t, 64'000> pixels_{};     // the frame last received
  std::array<uint8_t, 768> dac_{};
  std::array<uint8_t, 64'000> shown_pixels_{};  // the frame last drawn
  std::array<uint8_t, 768> shown_dac_{};
  bool have_shown_ = false;
};
