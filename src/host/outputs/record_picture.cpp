// Frames to the encoder's RGB: palette lookups, whole-pixel squares and the text screen.
#include "host/outputs/record_picture.h"

#include <cstring>

#include "host/shared/text_screen.h"

namespace {

// Copies machine frames into RecordedFrame and turns them into RGB or palette indices for an
// encoder. Take fills the fields of one mode, and the graphics flag it sets decides which fields
// the converters read. Text is drawn by RenderTextScreen as indices into the 16 text colours,
// while graphics pixels go through the DAC and are widened to squares. RGB buffers must come
// already sized; the index and palette vectors are resized here.
constexpr int kWidth = pc::kMode13Width;
constexpr int kHeight = pc::kMode13Height;

}  // namespace

// A reused frame keeps the other mode's old contents, so readers must test `graphics` first.
void RecordedFrame::Take(const pc::Frame& frame) {
  graphics = frame.mode == pc::VideoMode::kMode13;
  if (graphics) {
    pixels.assign(frame.pixels, frame.pixels + kWidth * kHeight);
    dac.assign(frame.dac, frame.dac + pc::kDacBytes);
    return;
  }
  if (frame.cells != nullptr) {
    cells.assign(frame.cells, frame.cells + pc::kTextColumns * pc::kTextRows);
  } else {
    // Without cells the screen becomes blanks in attribute 0x07, so the renderer still gets a full
    // grid.
    cells.assign(pc::kTextColumns * pc::kTextRows, pc::TextCell{' ', 0x07});
  }
  cursor_row = frame.cursor_row;
  cursor_column = frame.cursor_column;
  cursor_on = CursorOnAtFrame(frame.number);
  // The colours are copied now because the palette may change before a queued frame is drawn.
  for (int i = 0; i < 16; ++i) pc::TextColourRgb(i, &text_rgb[i * 3]);
}

// Pixels and DAC stay unset, which is enough because Take reads them for mode 13h alone.
RecordedFrame RecordedFrame::TextScreenNow(uint64_t number) {
  pc::Frame frame{};
  frame.number = number;
  frame.mode = pc::VideoMode::kText;
  frame.cells = pc::TextCells();
  frame.cursor_row = pc::CursorRow();
  frame.cursor_column = pc::CursorColumn();
  return Of(frame);
}

void GraphicsToRgb(const uint8_t* pixels, const uint8_t* dac, int scale, uint8_t* rgb) {
  // Each colour padded to four bytes, so that a pixel is one four-byte store (its fourth byte
  // is overwritten by the next pixel; the last pixel of a row takes three).
  uint8_t colours[256][4];
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) colours[i][c] = pc::DacTo8Bit(dac[i * 3 + c]);
    colours[i][3] = 0;
  }
  uint8_t pairs[256][8];
  // Filled at scale 2 alone; the other branches never read it.
  if (scale == 2) {
    for (int i = 0; i < 256; ++i) {
      std::memcpy(pairs[i], colours[i], 3);
      std::memcpy(pairs[i] + 3, colours[i], 3);
      pairs[i][6] = pairs[i][7] = 0;
    }
  }
  const size_t row_bytes = static_cast<size_t>(kWidth) * scale * 3;
  uint8_t* out = rgb;
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* in = pixels + y * kWidth;
    uint8_t* row = out;
    if (scale == 1) {
      for (int x = 0; x < kWidth - 1; ++x, out += 3) std::memcpy(out, colours[in[x]], 4);
      // On the last row a fourth byte would land past the end of `rgb`.
      std::memcpy(out, colours[in[kWidth - 1]], 3);
      out += 3;
    } else if (scale == 2) {
      // A pixel's square across: its colour twice, one eight-byte store (the last pixel, six).
      for (int x = 0; x < kWidth - 1; ++x, out += 6) std::memcpy(out, pairs[in[x]], 8);
      std::memcpy(out, pairs[in[kWidth - 1]], 6);
      out += 6;
    } else {
      for (int x = 0; x < kWidth; ++x) {
        for (int k = 0; k < scale; ++k, out += 3) std::memcpy(out, colours[in[x]], 3);
      }
    }
    // At scale 2 a row is 320 x 2 x 3 = 1920 bytes, and `out` already stands just past it, where
    // its one copy goes.
    for (int k = 1; k < scale; ++k, out += row_bytes) std::memcpy(out, row, row_bytes);
  }
}

void TextScreenToRgb(const RecordedFrame& frame, uint8_t* rgb) {
  // Kept between calls to save an allocation, one per thread so that concurrent calls don't share
  // it.
  static thread_local std::vector<uint8_t> colours(kTextScreenWidth * kTextScreenHeight);
  RenderTextScreen(frame.cells.data(), frame.cursor_row, frame.cursor_column, frame.cursor_on,
                   colours.data());
  for (size_t i = 0; i < colours.size(); ++i, rgb += 3) {
    std::memcpy(rgb, &frame.text_rgb[colours[i] * 3], 3);
  }
}

int RecordedFrameToIndices(const RecordedFrame& frame, int graphics_scale,
                           std::vector<uint8_t>* indices, std::vector<uint8_t>* palette) {
  // Text ignores `graphics_scale` and gives 640 x 400 indices.
  if (!frame.graphics) {
    indices->resize(static_cast<size_t>(kTextScreenWidth) * kTextScreenHeight);
    RenderTextScreen(frame.cells.data(), frame.cursor_row, frame.cursor_column, frame.cursor_on,
                     indices->data());
    palette->assign(frame.text_rgb.begin(), frame.text_rgb.end());
    return 16;
  }
  palette->resize(768);
  for (int i = 0; i < 768; ++i) (*palette)[i] = pc::DacTo8Bit(frame.dac[i]);
  const int s = graphics_scale;
  indices->resize(static_cast<size_t>(kWidth) * kHeight * s * s);
  uint8_t* out = indices->data();
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* in = frame.pixels.data() + y * kWidth;
    uint8_t* row = out;
    for (int x = 0; x < kWidth; ++x) {
      for (int k = 0; k < s; ++k) *out++ = in[x];
    }
    for (int k = 1; k < s; ++k, out += kWidth * s) std::memcpy(out, row, kWidth * s);
  }
  return 256;
}

// A text screen writes 640 x 400 x 3 = 768,000 bytes whatever the scale; graphics at scale 1 needs
// 192,000.
void RecordedFrameToRgb(const RecordedFrame& frame, int graphics_scale, uint8_t* rgb) {
  if (frame.graphics) {
    GraphicsToRgb(frame.pixels.data(), frame.dac.data(), graphics_scale, rgb);
  } else {
    TextScreenToRgb(frame, rgb);
  }
}
