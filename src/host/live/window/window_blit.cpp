// The window's scaler: integer pre-scale then linear filtering, worked out per axis once per
// layout so that drawing a frame is a table lookup per column and a row copy per output row.
#include "host/live/window/window_blit.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// out = a and b mixed, b weighing `weight` / 256: the same sums as BlendPixel, four pixels at
// a time where the processor has SSE2 (every x86-64 does), stored as CopyRow stores.
void BlendRow(const uint32_t* a, const uint32_t* b, uint32_t weight, int n, uint32_t* out) {
  int c = 0;
#if defined(__SSE2__)
  for (; c < n && (reinterpret_cast<uintptr_t>(out + c) & 15) != 0; ++c) {
    out[c] = BlendPixel(a[c], b[c], weight);
  }
  const __m128i zero = _mm_setzero_si128();
  const __m128i keep = _mm_set1_epi16(static_cast<int16_t>(256 - weight));
  const __m128i take = _mm_set1_epi16(static_cast<int16_t>(weight));
  const __m128i half = _mm_set1_epi16(128);
  for (; c + 4 <= n; c += 4) {
    __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + c));
    __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + c));
    // Each channel widened to 16 bits: 255 * 256 + 128 still fits unsigned.
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), keep),
                               _mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), take));
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pa, zero), keep),
                               _mm_mullo_epi16(_mm_unpackhi_epi8(pb, zero), take));
    lo = _mm_srli_epi16(_mm_add_epi16(lo, half), 8);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, half), 8);
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + c), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; c < n; ++c) out[c] = BlendPixel(a[c], b[c], weight);
}

// out = a, n pixels. The window's rows are written and not read back: where the processor has
// SSE2 they go straight to memory (streaming stores), without first reading each line of the
// target into the cache, which halves the memory traffic of a large window.
void CopyRow(const uint32_t* a, int n, uint32_t* out) {
  int c = 0;
#if defined(__SSE2__)
  for (; c < n && (reinterpret_cast<uintptr_t>(out + c) & 15) != 0; ++c) out[c] = a[c];
  for (; c + 4 <= n; c += 4) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + c),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + c)));
  }
#endif
  for (; c < n; ++c) out[c] = a[c];
}

}  // namespace

BlitAxis BuildBlitAxis(int source, int out) {
  BlitAxis axis;
  if (source <= 0 || out <= 0) return axis;
  const int64_t k = std::max<int64_t>(1, (out + source - 1) / source);
  const int64_t prescaled = source * k;
  axis.first.resize(out);
  axis.second.resize(out);
  axis.weight.resize(out);
  for (int o = 0; o < out; ++o) {
    // The output pixel's centre in pre-scaled pixels, less half a pixel, in 1/256ths (rounded);
    // never negative since the pre-scaled picture is at least as large as the output.
    int64_t at = (((2 * o + 1) * prescaled - out) * 256 + out) / (2 * int64_t{out});
    int64_t left = at >> 8;
    int64_t frac = at & 255;
    if (left >= prescaled - 1) left = prescaled - 1, frac = 0;
    auto first = static_cast<uint16_t>(left / k);
    auto next = static_cast<uint16_t>((left + 1) / k);
    bool mixes = frac != 0 && next != first;
    axis.first[o] = first;
    axis.second[o] = mixes ? next : first;
    axis.weight[o] = static_cast<uint16_t>(mixes ? frac : 0);
  }
  return axis;
}

void WindowBlit::SetLayout(int source_w, int source_h, int x, int y, int w, int h) {
  w = std::max(0, w);
  h = std::max(0, h);
  if (source_w == source_w_ && source_h == source_h_ && x == x_ && y == y_ && w == w_ && h == h_) {
    return;
  }
  source_w_ = source_w;
  source_h_ = source_h;
  x_ = x, y_ = y, w_ = w, h_ = h;
  across_ = BuildBlitAxis(source_w, w);
  down_ = BuildBlitAxis(source_h, h);
  // Output columns come in order of source column: each source pixel's plain copies form one
  // run, and the blended columns sit between runs.
  blended_columns_.clear();
  plain_runs_.assign(source_w, PlainRun{0, 0});
  for (int c = 0; c < w; ++c) {
    if (across_.weight[c] != 0) {
      blended_columns_.push_back(c);
      continue;
    }
    PlainRun& run = plain_runs_[across_.first[c]];
    if (run.count == 0) run.start = static_cast<uint16_t>(c);
    ++run.count;
  }
  stretched_.assign(static_cast<size_t>(source_h) * w, 0);
  last_pixels_.assign(static_cast<size_t>(source_w) * source_h, 0);
  last_colours_.assign(256, 0);
  row_changed_.assign(source_h, 0);
  valid_ = false;
}

void WindowBlit::StretchRow(int sy, const uint8_t* src, const uint32_t* colours) {
  uint32_t* out = &stretched_[static_cast<size_t>(sy) * w_];
  for (int sx = 0; sx < source_w_; ++sx) {
    uint32_t colour = colours[src[sx]];
    uint32_t* run = out + plain_runs_[sx].start;
    for (int i = 0; i < plain_runs_[sx].count; ++i) run[i] = colour;
  }
  const uint16_t* first = across_.first.data();
  for (int c : blended_columns_) {
    out[c] = BlendPixel(colours[src[first[c]]], colours[src[across_.second[c]]], across_.weight[c]);
  }
}

void WindowBlit::WriteRow(int oy, uint32_t* out) const {
  const uint32_t* a = &stretched_[static_cast<size_t>(down_.first[oy]) * w_];
  uint32_t weight = down_.weight[oy];
  if (weight == 0) {
    CopyRow(a, w_, out);
    return;
  }
  const uint32_t* b = &stretched_[static_cast<size_t>(down_.second[oy]) * w_];
  BlendRow(a, b, weight, w_, out);
}

const std::vector<BlitRows>& WindowBlit::Draw(const uint8_t* pixels, const uint32_t* colours,
                                              uint8_t* target, int pitch_bytes) {
  written_.clear();
  if (w_ == 0 || h_ == 0) return written_;
  // A change of colour can touch any row; otherwise only the rows whose indexes changed.
  bool all = !valid_ || std::memcmp(colours, last_colours_.data(), 256 * sizeof(uint32_t)) != 0;
  for (int sy = 0; sy < source_h_; ++sy) {
    const uint8_t* src = pixels + static_cast<size_t>(sy) * source_w_;
    uint8_t* last = &last_pixels_[static_cast<size_t>(sy) * source_w_];
    bool changed = all || std::memcmp(src, last, source_w_) != 0;
    row_changed_[sy] = changed;
    if (!changed) continue;
    StretchRow(sy, src, colours);
    std::memcpy(last, src, source_w_);
  }
  std::memcpy(last_colours_.data(), colours, 256 * sizeof(uint32_t));
  valid_ = true;
  for (int oy = 0; oy < h_; ++oy) {
    if (!row_changed_[down_.first[oy]] && !row_changed_[down_.second[oy]]) continue;
    uint8_t* row = target + static_cast<std::ptrdiff_t>(y_ + oy) * pitch_bytes;
    auto* out = reinterpret_cast<uint32_t*>(row) + x_;
    WriteRow(oy, out);
    if (!written_.empty() && written_.back().top + written_.back().count == y_ + oy) {
      ++written_.back().count;
    } else {
      written_.push_back({y_ + oy, 1});
    }
  }
#if defined(__SSE2__)
  _mm_sfence();  // the streamed rows are in memory before the display is told of them
#endif
  return written_;
}

BlitRows WindowBlit::DrawInset(const PictureInset& inset, const PixelLayout& layout,
                               uint8_t* target, int pitch_bytes) const {
  if (inset.rgb == nullptr || source_w_ == 0 || source_h_ == 0 || w_ == 0 || h_ == 0) {
    return {0, 0};
  }
  int left = x_ + inset.x * w_ / source_w_, right = x_ + (inset.x + inset.w) * w_ / source_w_;
  int top = y_ + inset.y * h_ / source_h_, bottom = y_ + (inset.y + inset.h) * h_ / source_h_;
  left = std::max(left, x_), right = std::min(right, x_ + w_);
  top = std::max(top, y_), bottom = std::min(bottom, y_ + h_);
  if (right <= left || bottom <= top) return {0, 0};
  int across = (inset.x + inset.w) * w_ / source_w_ - inset.x * w_ / source_w_;
  int down = (inset.y + inset.h) * h_ / source_h_ - inset.y * h_ / source_h_;
  int origin_x = x_ + inset.x * w_ / source_w_, origin_y = y_ + inset.y * h_ / source_h_;
  for (int oy = top; oy < bottom; ++oy) {
    const uint8_t* src =
        inset.rgb + static_cast<size_t>((oy - origin_y) * inset.height / down) * inset.width * 3;
    auto* out = reinterpret_cast<uint32_t*>(target + static_cast<std::ptrdiff_t>(oy) * pitch_bytes);
    for (int ox = left; ox < right; ++ox) {
      const uint8_t* p = src + static_cast<size_t>((ox - origin_x) * inset.width / across) * 3;
      out[ox] = layout.opaque | uint32_t{p[0]} << layout.r_shift |
                uint32_t{p[1]} << layout.g_shift | uint32_t{p[2]} << layout.b_shift;
    }
  }
  return {top, bottom - top};
}
