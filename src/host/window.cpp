// The SDL2 window: the 320 x 200 picture at 4:3, kept sharp by an integer nearest-neighbour
// pre-scale and then linear filtering to the letterboxed size; full screen on Alt+Enter or
// F11, a 1600 x 1200 screenshot on F12.
#include "host/window.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/frames_writer.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

uint8_t Expand(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// True when the renderer draws through OpenGL that the processor rasterises (Mesa's llvmpipe
// and the like, as on a display without a graphics card): SDL's own software renderer costs far
// less there.
bool OnSoftwareOpenGl(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) {
    return false;
  }
  using GetString = const unsigned char* (*)(unsigned int);
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  constexpr unsigned int kGlRenderer = 0x1F01;
  const char* name = get_string ? reinterpret_cast<const char*>(get_string(kGlRenderer)) : nullptr;
  return name != nullptr && (std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") ||
                             std::strstr(name, "Software Rasterizer"));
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
  // The software renderer draws straight into the window's shared-memory image.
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
  if (window_ != nullptr) {
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_TARGETTEXTURE);
    if (renderer_ != nullptr && OnSoftwareOpenGl(renderer_)) {
      SDL_DestroyRenderer(renderer_);
      renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    }
  }
  if (renderer_ != nullptr) {
    frame_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888,
                                       SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
  }
  if (frame_texture_ == nullptr) {
    std::fprintf(stderr, "velmora: cannot open a window: %s\n", SDL_GetError());
    Close();
    failed_ = true;
    return false;
  }
  SDL_SetTextureScaleMode(frame_texture_, SDL_ScaleModeNearest);
  SDL_ShowCursor(SDL_DISABLE);
  redraw_ = true;
  return true;
}

void Window::Close() {
  if (prescaled_ != nullptr) SDL_DestroyTexture(prescaled_);
  if (frame_texture_ != nullptr) SDL_DestroyTexture(frame_texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  prescaled_ = frame_texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  have_shown_ = false;
}

void Window::OnFrame(const pc::Frame& frame, bool show) {
  if (frame.mode != pc::VideoMode::kMode13) {
    Close();
    return;
  }
  if (window_ == nullptr && (failed_ || !Open())) return;
  frame_number_ = frame.number;
  std::memcpy(pixels_.data(), frame.pixels, pixels_.size());
  std::memcpy(dac_.data(), frame.dac, dac_.size());
  HandleEvents();
  if (window_ == nullptr) return;
  bool changed = !have_shown_ || pixels_ != shown_pixels_ || dac_ != shown_dac_;
  if ((show && changed) || redraw_) Draw();
}

void Window::HandleEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT ||
        (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
      std::raise(SIGINT);
      return;
    }
    if (event.type == SDL_WINDOWEVENT) {
      redraw_ = true;
    } else if (event.type == SDL_KEYDOWN && event.key.repeat == 0) {
      SDL_Keycode key = event.key.keysym.sym;
      bool alt = (event.key.keysym.mod & KMOD_ALT) != 0;
      if (key == SDLK_F11 || (alt && (key == SDLK_RETURN || key == SDLK_KP_ENTER))) {
        ToggleFullscreen();
      } else if (key == SDLK_F12) {
        SaveScreenshot();
      }
    }
  }
}

void Window::ToggleFullscreen() {
  fullscreen_ = !fullscreen_;
  SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  redraw_ = true;
}

void Window::SaveScreenshot() {
  char name[64];
  std::snprintf(name, sizeof name, "velmora-%06llu.png",
                static_cast<unsigned long long>(frame_number_));
  if (WriteRgbPng(name, pixels_.data(), kWidth, kHeight, dac_.data(), 5, 6)) {
    std::fprintf(stderr, "velmora: screenshot %s\n", name);
  } else {
    std::fprintf(stderr, "velmora: cannot write the screenshot %s\n", name);
  }
}

// The pre-scaled picture is the smallest integer multiple of 320 x 200 at least as large as
// the picture's place on screen, so the linear filter only ever blends at pixel edges.
void Window::EnsurePrescaled(int out_w, int out_h) {
  SDL_Rect r = PictureRect(out_w, out_h);
  int kx = std::max(1, (r.w + kWidth - 1) / kWidth);
  int ky = std::max(1, (r.h + kHeight - 1) / kHeight);
  if (prescaled_ != nullptr && kx == prescale_x_ && ky == prescale_y_) return;
  if (prescaled_ != nullptr) SDL_DestroyTexture(prescaled_);
  prescaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                 kWidth * kx, kHeight * ky);
  if (prescaled_ != nullptr) SDL_SetTextureScaleMode(prescaled_, SDL_ScaleModeLinear);
  prescale_x_ = kx;
  prescale_y_ = ky;
}

void Window::Draw() {
  void* texels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(frame_texture_, nullptr, &texels, &pitch) == 0) {
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
      const uint8_t* e = &dac_[i * 3];
      colours[i] = (uint32_t{Expand(e[0])} << 16) | (uint32_t{Expand(e[1])} << 8) | Expand(e[2]);
    }
    for (int y = 0; y < kHeight; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(texels) + y * pitch);
      const uint8_t* src = &pixels_[y * kWidth];
      for (int x = 0; x < kWidth; ++x) row[x] = colours[src[x]];
    }
    SDL_UnlockTexture(frame_texture_);
  }
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  EnsurePrescaled(out_w, out_h);
  SDL_Rect dst = PictureRect(out_w, out_h);
  if (prescaled_ != nullptr && SDL_SetRenderTarget(renderer_, prescaled_) == 0) {
    SDL_RenderCopy(renderer_, frame_texture_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, prescaled_, nullptr, &dst);
  } else {
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, frame_texture_, nullptr, &dst);
  }
  SDL_RenderPresent(renderer_);
  shown_pixels_ = pixels_;
  shown_dac_ = dac_;
  have_shown_ = true;
  redraw_ = false;
}
