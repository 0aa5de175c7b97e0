// The host's one-line overlay over the picture (the part and the time after a jump, "paused"):
// drawn into the host's copy of a frame in two colours the frame does not use, never into the
// show's video memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Draws `text` in 8 x 8 cells (`tall`: 8 x 16) at (x, y) of an indexed picture `width` wide:
// set pixels in `fg`, the rest of each cell in `bg`; cut at the picture's right edge.
void DrawTextLine(uint8_t* pixels, int width, int height, int x, int y, std::string_view text,
                  uint8_t fg, uint8_t bg, bool tall);

// Copies the picture and its DAC into `out_pixels` / `out_dac` with `text` over its top left
// corner in white on black, in as many lines as it takes to fit the picture's width, in two colour
// entries that no pixel of the picture uses (the brightest and darkest entries when every entry is
// used).
void ComposeOverlay(const uint8_t* pixels, const uint8_t* dac, int width, int height,
                    std::string_view text, bool tall, uint8_t* out_pixels, uint8_t* out_dac);
// The two colour entries the overlay drew its text and its ground in.
struct OverlayInks {
  uint8_t fg = 0, bg = 0;
};
// The same with the lines given, each at most the picture's width in cells less two; the
// entries it drew in go to `inks` when given.
void ComposeOverlayLines(const uint8_t* pixels, const uint8_t* dac, int width, int height,
                         const std::vector<std::string>& lines, bool tall, uint8_t* out_pixels,
                         uint8_t* out_dac, OverlayInks* inks = nullptr);

// `text` broken into lines of at most `columns` characters, between its fields (two spaces)
// where it can, else at a space, or after a slash of a long path (a word longer than a line is
// cut); one line when it fits.
std::vector<std::string> WrapOverlayText(std::string_view text, size_t columns);

// How long the line after a jump or a resume names the point; "Paused" stays until replaced.
inline constexpr int64_t kOverlayNs = 2'000'000'000;
// A line shown until a wall-clock moment, with the show's progress bar under it when
// `progress_tick` is set.
struct OverlayLine {
  std::string text;
  int64_t until_ns = 0;  // 0: until replaced
  int32_t progress_tick = -1;
  bool Active(int64_t now_ns) const {
    return !text.empty() && (until_ns == 0 || now_ns < until_ns);
  }
};
// The overlay's columns of text over a picture `width` pixels wide (a cell of margin each side).
size_t OverlayColumns(int width);
// What the overlay shows in `columns` characters: the text broken to fit, then the bar.
std::vector<std::string> OverlayText(const OverlayLine& line, size_t columns);
