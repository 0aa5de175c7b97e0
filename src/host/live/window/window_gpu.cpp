// The GPU's scale: nearest to a whole multiple, then one linear step.
#include "host/live/window/window_gpu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/live/window/window.h"
#include "host/live/window/window_x11.h"
#include "pc/vga.h"

namespace {

// Draws an indexed picture through an SDL renderer in two stretches: nearest-neighbour into a
// render-target texture, then a linearly filtered copy into the letterboxed rectangle. Open
// accepts or refuses the renderer and records the texture limits that Fit clamps against, so it
// must succeed before Present is called. Present has Fit reuse or rebuild the textures, uploads
// the coloured pixels, runs both stretches and lays the inset on top.
constexpr unsigned kGlRenderer = 0x1F01;  // glGetString's name for the renderer's name

// The OpenGL renderer's name, from the context SDL's renderer made current (null for others).
const char* GlRendererName(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0) return nullptr;
  std::string_view name = info.name != nullptr ? info.name : "";
  if (name != "opengl" && name != "opengles2" && name != "opengles") return nullptr;
  using GetString = const unsigned char* (*)(unsigned);
  auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  return get != nullptr ? reinterpret_cast<const char*>(get(kGlRenderer)) : nullptr;
}

}  // namespace

// Searches for a substring, since the reported name may carry further details after the
// rasterizer's. Null counts as not software, so a renderer without OpenGL is judged by its SDL
// flags and name alone.
bool RasterizesInSoftware(const char* gl_renderer) {
  if (gl_renderer == nullptr) return false;
  std::string_view name = gl_renderer;
  for (std::string_view software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
    if (name.find(software) != std::string_view::npos) return true;
  }
  return false;
}

bool GpuScaler::Open(SDL_Window* window) {
  const char* chosen = std::getenv("SDL_RENDER_DRIVER");
  bool asked = chosen != nullptr && *chosen != '\0';
  if (!asked && !DisplayMayHaveGpu(window)) return false;
  renderer_ = SDL_CreateRenderer(window, -1, asked ? 0 : SDL_RENDERER_ACCELERATED);
  if (renderer_ == nullptr) return false;
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer_, &info);
  bool gpu = (info.flags & SDL_RENDERER_ACCELERATED) != 0 &&
             std::strcmp(info.name, "software") != 0 &&
             !RasterizesInSoftware(GlRendererName(renderer_));
  // A renderer named in the environment may be a software one, but render targets are required
  // either way, because Fit creates `prescaled_` as one.
  if (!(gpu || asked) || (info.flags & SDL_RENDERER_TARGETTEXTURE) == 0) {
    Close();
    return false;
  }
  // SDL may report 0 for an unknown limit; kept as it is, that would hold Fit's multiples at 1.
  max_texture_w_ = info.max_texture_width > 0 ? info.max_texture_width : 4096;
  max_texture_h_ = info.max_texture_height > 0 ? info.max_texture_height : 4096;
  return true;
}

void GpuScaler::Close() {
  // Textures go before the renderer, which frees those it still owns when destroyed. The nulls let
  // the destructor call this again after an explicit Close.
  if (inset_ != nullptr) SDL_DestroyTexture(inset_);
  if (prescaled_ != nullptr) SDL_DestroyTexture(prescaled_);
  if (picture_ != nullptr) SDL_DestroyTexture(picture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  prescaled_ = picture_ = inset_ = nullptr;
  inset_w_ = inset_h_ = 0;
  renderer_ = nullptr;
  width_ = height_ = prescaled_w_ = prescaled_h_ = 0;
}

// The textures for a picture of width x height shown in `rect`: the multiple on each axis is
// the smallest whose picture is at least as large as the rectangle, so that the linear step
// only ever shrinks and blends no more than the edges between two of the picture's pixels.
bool GpuScaler::Fit(int width, int height, const SDL_Rect& rect) {
  if (width != width_ || height != height_ || picture_ == nullptr) {
    if (picture_ != nullptr) SDL_DestroyTexture(picture_);
    picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 width, height);
    if (picture_ == nullptr) return false;
    SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
    width_ = width;
    height_ = height;
  }
  // Rounds up: a 320x200 picture in a 1000x750 rectangle gets (1000 + 319) / 320 = 4 and (750 +
  // 199) / 200 = 4, so 1280x800. With a 4096 limit the horizontal multiple stops at 12.
  int kx = std::clamp((rect.w + width - 1) / width, 1, std::max(1, max_texture_w_ / width));
  int ky = std::clamp((rect.h + height - 1) / height, 1, std::max(1, max_texture_h_ / height));
  if (prescaled_ == nullptr || prescaled_w_ != width * kx || prescaled_h_ != height * ky) {
    if (prescaled_ != nullptr) SDL_DestroyTexture(prescaled_);
    prescaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                   width * kx, height * ky);
    if (prescaled_ == nullptr) return false;
    // The mode applies when this texture is the source, so it governs the final copy and not the
    // stretch into it.
    SDL_SetTextureScaleMode(prescaled_, SDL_ScaleModeLinear);
    prescaled_w_ = width * kx;
    prescaled_h_ = height * ky;
  }
  return true;
}

// The inset's texture, its pixels as given, drawn over the picture's rectangle `rect`.
void GpuScaler::DrawInset(const PictureInset& inset, int width, int height, const SDL_Rect& rect) {
  if (inset.rgb == nullptr) return;
  if (inset_ == nullptr || inset_w_ != inset.width || inset_h_ != inset.height) {
    if (inset_ != nullptr) SDL_DestroyTexture(inset_);
    inset_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                               inset.width, inset.height);
    if (inset_ == nullptr) return;
    SDL_SetTextureScaleMode(inset_, SDL_ScaleModeNearest);
    inset_w_ = inset.width;
    inset_h_ = inset.height;
  }
  SDL_UpdateTexture(inset_, nullptr, inset.rgb, inset.width * 3);
  // Both edges are scaled and the size is their difference, so rounding follows the picture's
  // grid. With 320 shown as 1000 and rect.x 0, x = 103 and w = 81 give edges 321 and 575, a width
  // of 254, where 81 scaled alone gives 253.
  SDL_Rect at{rect.x + inset.x * rect.w / width, rect.y + inset.y * rect.h / height, 0, 0};
  at.w = rect.x + (inset.x + inset.w) * rect.w / width - at.x;
  at.h = rect.y + (inset.y + inset.h) * rect.h / height - at.y;
  SDL_RenderCopy(renderer_, inset_, nullptr, &at);
}

void GpuScaler::Present(const uint8_t* pixels, int width, int height, const uint8_t* dac,
                        const PictureInset& inset) {
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0 || w <= 0 || h <= 0) return;
  SDL_Rect rect = PictureRect(w, h);
  // A very small window can round to an empty rectangle: a width of 1 gives a height of 1 * 3 / 4
  // = 0.
  if (rect.w <= 0 || rect.h <= 0 || !Fit(width, height, rect)) return;
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) {
    colours[i] = 0xFF00'0000u | uint32_t{pc::DacTo8Bit(dac[i * 3])} << 16 |
                 uint32_t{pc::DacTo8Bit(dac[i * 3 + 1])} << 8 | pc::DacTo8Bit(dac[i * 3 + 2]);
  }
  void* locked = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(picture_, nullptr, &locked, &pitch) != 0) return;
  for (int y = 0; y < height; ++y) {
    // Rows are stepped by the locked pitch, which may be wider than width * 4.
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked) + y * pitch);
    const uint8_t* src = pixels + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) row[x] = colours[src[x]];
  }
  SDL_UnlockTexture(picture_);
  SDL_SetRenderTarget(renderer_, prescaled_);
  SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
  // Back to the window before clearing; otherwise the clear would wipe the stretched picture.
  SDL_SetRenderTarget(renderer_, nullptr);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, prescaled_, nullptr, &rect);
  DrawInset(inset, width, height, rect);
  SDL_RenderPresent(renderer_);
}
