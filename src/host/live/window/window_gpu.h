// The window's picture scaled by SDL's renderer where the display has a GPU: a texture the size
// of the picture, stretched by a whole multiple with nearest pixels into a texture of its own
// and that one filtered linearly to the letterboxed size, the sharp way, both steps on the GPU.
// Where the renderer would draw with the processor (a software rasterizer, as under Xvfb) the
// window keeps its own scaler (window_blit.h), which redraws only the rows that changed.
#pragma once
#include <SDL.h>

#include <cstdint>

#include "host/live/window/window_blit.h"

// Whether an OpenGL renderer's name (GL_RENDERER) is a rasterizer that runs on the processor.
bool RasterizesInSoftware(const char* gl_renderer);

class GpuScaler {
 public:
  GpuScaler() = default;
  ~GpuScaler() { Close(); }
  GpuScaler(const GpuScaler&) = delete;
  GpuScaler& operator=(const GpuScaler&) = delete;
  // A renderer for `window` when it scales on a GPU, or when SDL_RENDER_DRIVER names the
  // renderer to use (that choice is the viewer's); false otherwise, with nothing kept.
  bool Open(SDL_Window* window);
  void Close();
  bool IsOpen() const { return renderer_ != nullptr; }
  // The size of what the renderer draws into, in pixels; false when it cannot say.
  bool OutputSize(int* w, int* h) const { return SDL_GetRendererOutputSize(renderer_, w, h) == 0; }
  // Shows `pixels` (width x height indexes into the 6-bit `dac`) letterboxed at 4:3 on black,
  // with `inset` over it.
  void Present(const uint8_t* pixels, int width, int height, const uint8_t* dac,
               const PictureInset& inset = {});

 private:
  bool Fit(int width, int height, const SDL_Rect& rect);
  void DrawInset(const PictureInset& inset, int width, int height, const SDL_Rect& rect);

  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* picture_ = nullptr;    // the picture's own size, nearest
  SDL_Texture* prescaled_ = nullptr;  // a whole multiple of it, filtered linearly
  SDL_Texture* inset_ = nullptr;      // the inset's own size, nearest
  int inset_w_ = 0, inset_h_ = 0;
  int width_ = 0, height_ = 0, prescaled_w_ = 0, prescaled_h_ = 0;
  int max_texture_w_ = 0, max_texture_h_ = 0;
};
