// Drawing the window: the picture or the text screen, with the overlay composed over the
// host's copy, scaled into the window's surface (or a canvas shown through a texture), only the
// rows that changed handed to the display.
#include <algorithm>
#include <cstring>
#include <vector>

#include "host/live/window/text_window.h"
#include "host/live/window/window.h"
#include "host/shared/pacer.h"
#include "pc/vga.h"

namespace {

constexpr int kWidth = pc::kMode13Width;
constexpr int kHeight = pc::kMode13Height;

// True when the picture can be written straight into `surface`: 32-bit pixels whose colours
// are whole bytes, which the scaler mixes byte by byte whatever their order.
bool BytewiseSurface(const SDL_Surface* surface) {
  const SDL_PixelFormat* f = surface->format;
  return f->BytesPerPixel == 4 && f->Rloss == 0 && f->Gloss == 0 && f->Bloss == 0 &&
         f->Rshift % 8 == 0 && f->Gshift % 8 == 0 && f->Bshift % 8 == 0;
}

}  // namespace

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
  if (gpu_.IsOpen()) return gpu_.Present(pixels, width, height, dac);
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
    uint8_t r = pc::DacTo8Bit(dac[i * 3]), g = pc::DacTo8Bit(dac[i * 3 + 1]),
            b = pc::DacTo8Bit(dac[i * 3 + 2]);
    colours[i] = direct ? SDL_MapRGB(surface_->format, r, g, b)
                        : (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
  }
  if (direct && SDL_LockSurface(surface_) != 0) return;
  uint8_t* target =
      direct ? static_cast<uint8_t*>(surface_->pixels) : reinterpret_cast<uint8_t*>(canvas_.data());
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

void Window::SetOverlay(const OverlayLine& line) {
  overlay_ = line;
  redraw_ = true;
}

// The window's own line (a screenshot's path) shows over the live run's for its while; the live
// run's (the pause, held) shows again when it has gone.
// While the pointer moves over the show's picture, or its drag goes on, where the show is shows
// with the bar under any other line (not over the text screen: the dialogue, the closing box).
const OverlayLine* Window::ShownOverlay(int64_t now_ns) const {
  if (own_overlay_.Active(now_ns)) return &own_overlay_;
  if (overlay_.Active(now_ns)) return &overlay_;
  bool hover = (dragging_ || now_ns < hover_until_ns_) && !showing_text_;
  return hover && !hover_.text.empty() ? &hover_ : nullptr;
}

bool Window::OverlayRanOut() {
  const OverlayLine* shown = ShownOverlay(WallNowNs());
  return shown != drawn_overlay_ || (shown != nullptr && shown->text != drawn_overlay_text_);
}

const uint8_t* Window::Overlaid(const uint8_t* pixels, int width, int height, const uint8_t** dac) {
  const OverlayLine* shown = ShownOverlay(WallNowNs());
  drawn_overlay_ = shown;
  drawn_overlay_text_ = shown != nullptr ? shown->text : std::string();
  bar_line_ = -1;
  if (shown == nullptr) return pixels;
  composed_.resize(static_cast<size_t>(width) * height);
  std::vector<std::string> lines = OverlayText(*shown, OverlayColumns(width));
  if (shown->progress_tick >= 0) {
    bar_line_ = static_cast<int>(lines.size()) - 1;
    bar_columns_ = OverlayColumns(width);
    bar_picture_w_ = width;
    bar_picture_h_ = height;
    bar_tall_ = width > 320;
  }
  ComposeOverlayLines(pixels, *dac, width, height, lines, width > 320, composed_.data(),
                      composed_dac_.data());
  *dac = composed_dac_.data();
  return composed_.data();
}

void Window::DrawTextScreen() {
  text_pixels_.resize(static_cast<size_t>(kTextScreenWidth) * kTextScreenHeight);
  int column = std::min(cursor_column_, pc::kTextColumns - 1);
  RenderTextScreen(cells_.data(), cursor_row_, column, CursorOnAtFrame(frame_number_),
                   text_pixels_.data());
  uint8_t dac[pc::kDacBytes];
  TextScreenDac(dac);
  if (!redraw_ && text_pixels_ == shown_text_pixels_ && drawn_overlay_ == nullptr) return;
  const uint8_t* shown_dac = dac;
  const uint8_t* picture =
      Overlaid(text_pixels_.data(), kTextScreenWidth, kTextScreenHeight, &shown_dac);
  Present(picture, kTextScreenWidth, kTextScreenHeight, shown_dac);
  shown_text_pixels_ = text_pixels_;
  have_shown_ = false;  // the picture must be drawn again when the show returns to it
  redraw_ = false;
}
