// The pictures of a recording as the encoder takes them: 24-bit RGB rows of a mode-13h frame
// (each pixel a whole square), or of the text screen drawn as the window draws it. A frame is
// kept as a compact copy until its turn comes.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "pc/sinks.h"
#include "pc/text.h"
#include "pc/vga.h"

// One frame kept for the encoder: the mode-13h picture and its DAC, or the text screen (cells,
// cursor as it blinks in that frame, the 16 text colours at that moment).
struct RecordedFrame {
  bool graphics = false;
  std::vector<uint8_t> pixels;  // 320 x 200 palette indices
  std::vector<uint8_t> dac;     // 256 x (r, g, b), 6 bits each
  std::vector<pc::TextCell> cells;
  int cursor_row = 0, cursor_column = 0;
  bool cursor_on = false;
  std::array<uint8_t, 48> text_rgb{};  // the 16 text colours, 8 bits each

  // Copies `frame` in, reusing the buffers this one already has.
  void Take(const pc::Frame& frame);
  static RecordedFrame Of(const pc::Frame& frame) {
    RecordedFrame out;
    out.Take(frame);
    return out;
  }
  // The text screen as the card holds it now (the closing box at the end of the show), with
  // the cursor as it blinks in frame `number`.
  static RecordedFrame TextScreenNow(uint64_t number);
};

// The mode-13h picture with each pixel `scale` x `scale`, into `rgb` (320 x 200 x scale^2 x 3).
void GraphicsToRgb(const uint8_t* pixels, const uint8_t* dac, int scale, uint8_t* rgb);
// The text screen at 640 x 400 into `rgb` (640 x 400 x 3).
void TextScreenToRgb(const RecordedFrame& frame, uint8_t* rgb);
// Either, into a frame of 320 x 200 x `graphics_scale`^2 (a text screen only at scale 2).
void RecordedFrameToRgb(const RecordedFrame& frame, int graphics_scale, uint8_t* rgb);
// The same picture as palette indices and its palette (8-bit r, g, b): the 256 DAC colours, or
// the 16 text colours. Returns the palette's colours.
int RecordedFrameToIndices(const RecordedFrame& frame, int graphics_scale,
                           std::vector<uint8_t>* indices, std::vector<uint8_t>* palette);
