// The SDL2 window: the 320 x 200 picture at 4:3, kept sharp by an integer nearest-neighbour
// pre-scale and then linear filtering to the letterboxed size; full screen on Alt+Enter or
// F11, a 1600 x 1200 screenshot on F12.
#include "host/window.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host/frames_writer.h"
#include "host/pacer.h"
#include "host/screenshot.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int64_t kScreenshotOverlayNs = 3'000'000'000;

uint8_t Expand(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// True when the picture can be written straight into `surface`: 32-bit pixels whose colours
// are whole bytes, which the scaler mixes byte by byte whatever their order.
bool BytewiseSurface(const SDL_Surface* surface) {
  const SDL_PixelFormat* f = surface->format;
  return f->BytesPerPixel == 4 && f->Rloss == 0 && f->Gloss == 0 && f->Bloss == 0 &&
         f->Rshift % 8 == 0 && f->Gshift % 8 == 0 && f->Bshift % 8 == 0;
}

// The live controls' keys.
Control KeyControl(SDL_Keycode key) {
  switch (key) {
    case SDLK_SPACE: return Control::kPause;
    case SDLK_PAGEDOWN: return Control::kNextPart;
    case SDLK_PAGEUP: return Control::kPreviousPart;
    case SDLK_RIGHT: return Control::kForward;
    case SDLK_LEFT: return Control::kBack;
    case SDLK_ESCAPE: return Control::kQuit;
    case SDLK_q: return Control::kQuit;
    default: return Control::kNone;
  }
}

bool HasEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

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
  return true;
}

SDL_Rect PictureRect(int w, int h) {
  SDL_Rect r;
  if (int64_t{w} * 3 > int64_t{h} * 4) {
    r.h = h;
    r.w = h * 4 / 3;
  } else {
    r.w = w;
    r.h = w * 3 / 4;
  }
  r.x = (w - r.w) / 2;
  r.y = (h - r.h) / 2;
  return r;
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

bool Window::Open() {
  SDL_Rect usable{0, 0, 1280, 960};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
  int w = 0, h = 0;
  DefaultWindowSize(scale_, usable.w, usable.h, &w, &h);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (fullscreen_) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow("Velmora", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                             flags);
  bool ready = false;
  if (window_ != nullptr) {
    // A video driver that gives the window no surface of its own shows it through a renderer.
    ready = SDL_GetWindowSurface(window_) != nullptr;
    if (!ready) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    ready = ready || renderer_ != nullptr;
  }
  if (!ready) {
    std::fprintf(stderr, "velmora: cannot open a window: %s\n", SDL_GetError());
    Close();
    failed_ = true;
    return false;
  }
  SDL_ShowCursor(SDL_DISABLE);
  redraw_ = true;
  return true;
}

void Window::Close() {
  if (canvas_texture_ != nullptr) SDL_DestroyTexture(canvas_texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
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
    if (text_screen_) return OnTextFrame(frame, show);
    Close();
    return;
  }
  if (window_ == nullptr && (failed_ || !Open())) return;
  frame_number_ = frame.number;
  std::memcpy(pixels_.data(), frame.pixels, pixels_.size());
  std::memcpy(dac_.data(), frame.dac, dac_.size());
  HandleEvents();
  if (window_ == nullptr) return;
  // Back from the text screen, or the overlay's time is up: everything is drawn again.
  if (std::exchange(showing_text_, false) || OverlayRanOut()) redraw_ = true;
  bool changed = !have_shown_ || pixels_ != shown_pixels_ || dac_ != shown_dac_;
  if ((show && changed) || redraw_) Draw();
}

void Window::HandleEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT ||
        (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
      if (holding_) {  // the show is over: closing only ends the wait
        typed_ += '\n';
        continue;
      }
      std::raise(SIGINT);
      return;
    }
    if (typing_) OnTypingEvent(event);
    if (event.type == SDL_WINDOWEVENT) {
      redraw_ = true;
    } else if (event.type == SDL_KEYDOWN && event.key.repeat == 0) {
      SDL_Keycode key = event.key.keysym.sym;
      bool alt = (event.key.keysym.mod & KMOD_ALT) != 0;
      bool ctrl = (event.key.keysym.mod & KMOD_CTRL) != 0;
      if (ctrl && key == SDLK_c && !holding_) {
        std::raise(SIGINT);  // as Ctrl-C on the terminal
        return;
      }
      if (key == SDLK_F11 || (alt && (key == SDLK_RETURN || key == SDLK_KP_ENTER))) {
        ToggleFullscreen();
      } else if (key == SDLK_F12) {
        SaveScreenshot();
      } else if (Control control = KeyControl(key); !typing_ && control != Control::kNone) {
        controls_.push_back(control);
      }
    }
  }
}

void Window::ToggleFullscreen() {
  fullscreen_ = !fullscreen_;
  SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  redraw_ = true;
}

// Into the pictures folder; said on standard error and, for a viewer started from the
// desktop, in the overlay.
void Window::SaveScreenshot() {
  char name[64];
  std::snprintf(name, sizeof name, "velmora-%06llu.png",
                static_cast<unsigned long long>(frame_number_));
  std::string path = PicturesFolderHere() + "/" + name;
  std::string said, error;
  if (WriteScreenshotPng(path, pixels_.data(), kWidth, kHeight, dac_.data(), 5, 6, &error)) {
    said = "Screenshot " + path;
  } else {
    said = error;
  }
  std::fprintf(stderr, "velmora: %s\n", said.c_str());
  SetOverlay(OverlayLine{said, WallNowNs() + kScreenshotOverlayNs});
}

void Window::Draw() {
  const uint8_t* dac = dac_.data();
  const uint8_t* picture = Overlaid(pixels_.data(), kWidth, kHeight, &dac);
  Present(picture, kWidth, kHeight, dac);
  shown_pixels_ = pixels_;
  shown_dac_ = dac_;
  have_shown_ = true;
  redraw_ = false;
}

// The scaler writes into the window's surface where it can, otherwise into `canvas_` (24-bit
// colour in 32 bits); a new size or a window event (exposed, resized) repaints everything,
// black borders included.
void Window::Present(const uint8_t* pixels, int width, int height, const uint8_t* dac) {
  int w = 0, h = 0;
  surface_ = nullptr;
  if (renderer_ != nullptr) {
    SDL_GetRendererOutputSize(renderer_, &w, &h);
  } else {
    surface_ = SDL_GetWindowSurface(window_);  // a new surface after each change of size
    if (surface_ == nullptr) return;
    w = surface_->w;
    h = surface_->h;
  }
  bool direct = surface_ != nullptr && BytewiseSurface(surface_);
  bool whole = redraw_ || w != target_w_ || h != target_h_;
  if (whole) {
    target_w_ = w;
    target_h_ = h;
    if (direct) {
      SDL_FillRect(surface_, nullptr, SDL_MapRGB(surface_->format, 0, 0, 0));
    } else {
      canvas_.assign(static_cast<size_t>(w) * h, 0);
    }
    blit_.Invalidate();
  }
  SDL_Rect picture = PictureRect(w, h);
  blit_.SetLayout(width, height, picture.x, picture.y, picture.w, picture.h);
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) {
    uint8_t r = Expand(dac[i * 3]), g = Expand(dac[i * 3 + 1]), b = Expand(dac[i * 3 + 2]);
    colours[i] = direct ? SDL_MapRGB(surface_->format, r, g, b)
                        : (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
  }
  if (direct && SDL_LockSurface(surface_) != 0) return;
  uint8_t* target = direct ? static_cast<uint8_t*>(surface_->pixels)
                           : reinterpret_cast<uint8_t*>(canvas_.data());
  const std::vector<BlitRows>& rows =
      blit_.Draw(pixels, colours, target, direct ? surface_->pitch : w * 4);
  if (direct) SDL_UnlockSurface(surface_);
  ShowRows(rows, picture, whole);
}

// Hands the rows written to the display: the window surface's rectangles, after converting
// them from `canvas_` where the surface has another format, or the canvas through a texture.
void Window::ShowRows(const std::vector<BlitRows>& rows, const SDL_Rect& picture, bool whole) {
  if (!whole && rows.empty()) return;
  std::vector<SDL_Rect> rects;
  if (whole) {
    rects.push_back({0, 0, target_w_, target_h_});
  } else {
    for (const BlitRows& run : rows) rects.push_back({picture.x, run.top, picture.w, run.count});
  }
  if (renderer_ != nullptr) {
    if (whole || canvas_texture_ == nullptr) {
      if (canvas_texture_ != nullptr) SDL_DestroyTexture(canvas_texture_);
      canvas_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888,
                                          SDL_TEXTUREACCESS_STREAMING, target_w_, target_h_);
      if (canvas_texture_ == nullptr) return;
    }
    for (const SDL_Rect& r : rects) {
      SDL_UpdateTexture(canvas_texture_, &r, &canvas_[static_cast<size_t>(r.y) * target_w_ + r.x],
                        target_w_ * 4);
    }
    SDL_RenderCopy(renderer_, canvas_texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
    return;
  }
  if (!BytewiseSurface(surface_)) {
    for (const SDL_Rect& r : rects) {
      uint8_t* out = static_cast<uint8_t*>(surface_->pixels) +
                     static_cast<ptrdiff_t>(r.y) * surface_->pitch +
                     r.x * surface_->format->BytesPerPixel;
      SDL_ConvertPixels(r.w, r.h, SDL_PIXELFORMAT_RGB888,
                        &canvas_[static_cast<size_t>(r.y) * target_w_ + r.x], target_w_ * 4,
                        surface_->format->format, out, surface_->pitch);
    }
  }
  SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
}
