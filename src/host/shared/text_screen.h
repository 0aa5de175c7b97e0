// The 80 x 25 text screen as a picture: the cells drawn with the host's 8 x 16 font into a
// 640 x 400 frame of text-colour numbers, for the window and the web page alike.
#pragma once
#include <cstdint>

#include "pc/text.h"

inline constexpr int kTextScreenWidth = 640;
inline constexpr int kTextScreenHeight = 400;

// Draws the cells into `pixels` (640 x 400, one byte a pixel): each pixel is the number 0..15 of
// its text colour (foreground attr & 15, background (attr >> 4) & 7). The cursor, when on, is
// the cell's two bottom rows in its foreground colour.
void RenderTextScreen(const pc::TextCell* cells, int cursor_row, int cursor_column, bool cursor_on,
                      uint8_t* pixels);
// DAC entries 0..15 as the 16 text colours show now (through the attribute palette and DAC).
void TextScreenDac(uint8_t* dac);
// The text cursor blinks at about 2 Hz: on for 16 frames of the 70 Hz mode, off for 16.
bool CursorOnAtFrame(uint64_t frame_number);
