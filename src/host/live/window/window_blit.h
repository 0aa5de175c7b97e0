// The window's scaler: an indexed picture stretched into a 32-bit image as an integer
// nearest-neighbour pre-scale followed by linear filtering, redrawing only the rows that changed.
#pragma once
#include <cstdint>
#include <vector>

// One axis of the stretch: for each output pixel the source pixel it shows and, where the
// linear filter meets the edge between two pre-scaled source pixels, the next source pixel
// and its weight (0..256, 0 for a plain copy).
struct BlitAxis {
  std::vector<uint16_t> first;
  std::vector<uint16_t> second;
  std::vector<uint16_t> weight;
};

// The mapping of `out` output pixels onto `source` pixels pre-scaled by the smallest integer
// k with source * k >= out, then filtered linearly with pixel centres aligned.
BlitAxis BuildBlitAxis(int source, int out);

// a and b mixed byte by byte, b weighing `weight` / 256: every 8-bit channel in any order.
inline uint32_t BlendPixel(uint32_t a, uint32_t b, uint32_t weight) {
  uint32_t keep = 256 - weight;
  constexpr uint32_t kHalf = 0x00800080u;  // rounds each channel to the nearest
  uint32_t rb = (a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * weight + kHalf;
  uint32_t ag = ((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * weight + kHalf;
  return ((rb >> 8) & 0x00FF00FFu) | (ag & 0xFF00FF00u);
}

// A run of output rows written by the last Draw, in the target's coordinates.
struct BlitRows {
  int top;
  int count;
};

// A small RGB picture shown over the stretched one (the seek bar's thumbnail): `width` x
// `height` pixels of 8-bit RGB placed on the rectangle (x, y, w, h) of the source picture's
// pixels, drawn nearest-neighbour to the output pixels that rectangle covers.
struct PictureInset {
  const uint8_t* rgb = nullptr;  // null: none
  int width = 0, height = 0;
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PictureInset&) const = default;
};
// Where each 8-bit channel goes in a 32-bit target pixel, and the bits set in every pixel.
struct PixelLayout {
  int r_shift = 16, g_shift = 8, b_shift = 0;
  uint32_t opaque = 0;
};

// Called by the window each time it shows a picture. Keeps every source row already stretched
// across, copies output rows whole and blends only the rows at the edges between source rows.
class WindowBlit {
 public:
  // The picture `source_w` x `source_h` goes to the rectangle (x, y, w, h) of the target;
  // a new layout redraws everything on the next Draw.
  void SetLayout(int source_w, int source_h, int x, int y, int w, int h);
  // Forgets what was drawn (the target was lost or cleared): the next Draw writes every row.
  void Invalidate() { valid_ = false; }
  // Draws `pixels` (source_w x source_h indexes into `colours`, 32-bit target pixels) into
  // `target` (rows `pitch_bytes` apart) and returns the output rows it wrote.
  const std::vector<BlitRows>& Draw(const uint8_t* pixels, const uint32_t* colours, uint8_t* target,
                                    int pitch_bytes);

  // Draws `inset` over what Draw wrote (after it, every time: Draw leaves the rows it did not
  // change as they were) and returns the output rows it covers ({0, 0} for none).
  BlitRows DrawInset(const PictureInset& inset, const PixelLayout& layout, uint8_t* target,
                     int pitch_bytes) const;

  int x() const { return x_; }
  int y() const { return y_; }
  int width() const { return w_; }
  int height() const { return h_; }

 private:
  void StretchRow(int sy, const uint8_t* src, const uint32_t* colours);
  void WriteRow(int oy, uint32_t* out) const;

  int source_w_ = 0, source_h_ = 0;
  int x_ = 0, y_ = 0, w_ = 0, h_ = 0;
  BlitAxis across_, down_;
  struct PlainRun {
    uint16_t start, count;
  };
  std::vector<PlainRun> plain_runs_;  // per source column, the output columns it fills alone
  std::vector<int> blended_columns_;  // output columns that mix two source pixels
  std::vector<uint32_t> stretched_;   // source_h rows of w stretched pixels
  std::vector<uint8_t> last_pixels_;  // the source last drawn
  std::vector<uint32_t> last_colours_;
  std::vector<uint8_t> row_changed_;  // per source row, during a Draw
  std::vector<BlitRows> written_;
  bool valid_ = false;
};
