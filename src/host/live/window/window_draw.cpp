// Drawing the window: the picture or the text screen, with the overlay composed over the
// host's copy, scaled into the window's surface (or a canvas shown through a texture), only the
// rows that changed handed to the display.
#include <algorithm>
#include <cstring>
#include <vector>

#include "host/live/window/text_window.h"
#include "host/live/window/window.h"
#include "host/shared/font8x16.h"
#include "host/shared/pacer.h"
#include "host/shared/thumbnail.h"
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
  // A thumbnail that moved or went leaves pixels the rows' comparison does not see.
  if (!(inset_ == shown_inset_)) blit_.Invalidate();
  shown_inset_ = inset_;
  if (gpu_.IsOpen()) {
    // Where the picture is drawn, for the pointer over the bar (BarTickAt).
    gpu_.OutputSize(&target_w_, &target_h_);
    return gpu_.Present(pixels, width, height, dac, inset_);
  }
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
  int pitch = direct ? surface_->pitch : w * 4;
  std::vector<BlitRows> rows = blit_.Draw(pixels, colours, target, pitch);
  PixelLayout layout;  // the canvas's 0x00RRGGBB, or the surface's own
  if (direct) {
    layout = PixelLayout{surface_->format->Rshift, surface_->format->Gshift,
                         surface_->format->Bshift, surface_->format->Amask};
  }
  if (BlitRows over = blit_.DrawInset(inset_, layout, target, pitch); over.count > 0) {
    rows.push_back(over);
  }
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
  drawn_thumbnail_ = -1;
  inset_ = PictureInset{};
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
  OverlayInks inks;
  ComposeOverlayLines(pixels, *dac, width, height, lines, width > 320, composed_.data(),
                      composed_dac_.data(), &inks);
  if (bar_line_ >= 0 && width == kWidth && height == kHeight) DrawThumbnail(lines.size(), inks);
  *dac = composed_dac_.data();
  return composed_.data();
}

namespace {

void FillRect(uint8_t* pixels, int x, int y, int w, int h, uint8_t colour) {
  int left = std::max(x, 0), right = std::min(x + w, kWidth);
  for (int row = std::max(y, 0); row < std::min(y + h, kHeight); ++row) {
    if (right > left) std::memset(pixels + row * kWidth + left, colour, right - left);
  }
}

}  // namespace

// Under the overlay's box, centred on the pointer: the thumbnail in a frame of the overlay's
// ground, its caption under it ("0:58  7/14 Plasma"), or the caption alone until it has come.
void Window::DrawThumbnail(size_t lines, const OverlayInks& inks) {
  if (pointer_x_ < 0 || BarTickAt(pointer_x_, pointer_y_, false) < 0) return;
  int32_t tick = BarTickAt(pointer_x_, pointer_y_, false);
  double px = 0, py = 0;
  PicturePoint(pointer_x_, pointer_y_, &px, &py);
  constexpr int kRows = kGlyphHeight / 2;
  int top = kRows / 2 + static_cast<int>(lines) * kRows + 3;
  int left =
      std::clamp(static_cast<int>(px) - kThumbnailWidth / 2, 1, kWidth - kThumbnailWidth - 1);
  drawn_thumbnail_ = ThumbnailSlotAt(tick);
  int caption_top = top - 1;
  int part = PartAtTick(tick);
  if (const uint8_t* rgb = thumbnails_.At(drawn_thumbnail_, &part)) {
    FillRect(composed_.data(), left - 1, top - 1, kThumbnailWidth + 2, kThumbnailHeight + 2,
             inks.bg);
    inset_ = PictureInset{rgb, kThumbnailWidth, kThumbnailHeight, left,
                          top, kThumbnailWidth, kThumbnailHeight};
    caption_top = top + kThumbnailHeight + 1;
  }
  std::string caption(1, ' ');  // a blank cell each side
  caption += ThumbnailCaption(tick, part);
  caption += ' ';
  int caption_w = static_cast<int>(caption.size()) * kGlyphWidth;
  int caption_left =
      std::clamp(left + kThumbnailWidth / 2 - caption_w / 2, 0, std::max(kWidth - caption_w, 0));
  FillRect(composed_.data(), caption_left, caption_top, caption_w, kRows + 2, inks.bg);
  DrawTextLine(composed_.data(), kWidth, kHeight, caption_left, caption_top + 1, caption, inks.fg,
               inks.bg, false);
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
