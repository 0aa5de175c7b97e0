// Drawing the overlay line with the host's own font.
#include "host/shared/overlay.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "host/shared/controls.h"
#include "host/shared/font8x16.h"
#include "pc/vga.h"

void DrawTextLine(uint8_t* pixels, int width, int height, int x, int y, std::string_view text,
                  uint8_t fg, uint8_t bg, bool tall) {
  int rows = tall ? kGlyphHeight : kGlyphHeight / 2;
  for (size_t i = 0; i < text.size(); ++i) {
    int left = x + static_cast<int>(i) * kGlyphWidth;
    if (left + kGlyphWidth > width) break;
    const uint8_t* glyph = Glyph8x16(static_cast<uint8_t>(text[i]));
    for (int r = 0; r < rows && y + r < height; ++r) {
      if (y + r < 0) continue;
      // The short cells take every other row of the tall ones (each design row is doubled).
      uint8_t bits = tall ? glyph[r] : glyph[r * 2 + 1];
      uint8_t* out = pixels + (y + r) * width + left;
      for (int c = 0; c < kGlyphWidth; ++c) out[c] = (bits & (0x80 >> c)) ? fg : bg;
    }
  }
}

namespace {

// Where a line of `text` (longer than `columns`) ends: between the fields (two spaces) where it
// can, else at a space; a word that would not fit a line of its own (a long path) goes on after
// one of its slashes; failing all, at `columns`.
size_t LineEnd(std::string_view text, size_t columns) {
  std::string_view head = text.substr(0, columns + 1);
  size_t cut = head.rfind("  ");
  if (cut == std::string_view::npos || cut == 0) cut = head.rfind(' ');
  bool spaced = cut != std::string_view::npos && cut > 0;
  size_t word = spaced ? text.find_first_not_of(' ', cut) : 0;
  size_t word_end = word == std::string_view::npos ? text.size() : text.find(' ', word);
  if (word_end == std::string_view::npos) word_end = text.size();
  if (spaced && word_end - word <= columns) return cut;
  size_t slash = text.substr(0, columns).rfind('/');
  if (slash != std::string_view::npos && slash > 0) return slash + 1;
  return spaced ? cut : columns;
}

}  // namespace

std::vector<std::string> WrapOverlayText(std::string_view text, size_t columns) {
  std::vector<std::string> lines;
  columns = std::max<size_t>(columns, 1);
  while (text.size() > columns) {
    size_t cut = LineEnd(text, columns);
    std::string_view line = text.substr(0, cut);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    lines.emplace_back(line);
    text.remove_prefix(cut);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  if (!text.empty() || lines.empty()) lines.emplace_back(text);
  return lines;
}

namespace {

int Brightness(const uint8_t* entry) { return entry[0] * 3 + entry[1] * 6 + entry[2]; }

}  // namespace

std::vector<std::string> OverlayText(const OverlayLine& line, size_t columns) {
  std::vector<std::string> lines = WrapOverlayText(line.text, columns);
  if (line.progress_tick >= 0) lines.push_back(ProgressBar(line.progress_tick, columns));
  return lines;
}

// The overlay's columns of text: one blank cell of margin each side.
size_t OverlayColumns(int width) {
  return static_cast<size_t>(std::max(width / kGlyphWidth - 2, 1));
}

void ComposeOverlay(const uint8_t* pixels, const uint8_t* dac, int width, int height,
                    std::string_view text, bool tall, uint8_t* out_pixels, uint8_t* out_dac) {
  ComposeOverlayLines(pixels, dac, width, height, WrapOverlayText(text, OverlayColumns(width)),
                      tall, out_pixels, out_dac);
}

void ComposeOverlayLines(const uint8_t* pixels, const uint8_t* dac, int width, int height,
                         const std::vector<std::string>& lines, bool tall, uint8_t* out_pixels,
                         uint8_t* out_dac, OverlayInks* inks) {
  size_t count = static_cast<size_t>(width) * height;
  std::memcpy(out_pixels, pixels, count);
  std::memcpy(out_dac, dac, pc::kDacBytes);
  std::array<bool, 256> used{};
  for (size_t i = 0; i < count; ++i) used[pixels[i]] = true;
  int fg = -1, bg = -1;
  for (int i = 255; i >= 0 && bg < 0; --i) {
    if (used[i]) continue;
    if (fg < 0) {
      fg = i;
    } else {
      bg = i;
    }
  }
  if (bg < 0) {
    // Every entry is in use: the brightest and the darkest stand in.
    fg = bg = 0;
    for (int i = 1; i < 256; ++i) {
      if (Brightness(dac + i * 3) > Brightness(dac + fg * 3)) fg = i;
      if (Brightness(dac + i * 3) < Brightness(dac + bg * 3)) bg = i;
    }
  } else {
    std::memset(out_dac + fg * 3, 63, 3);
    std::memset(out_dac + bg * 3, 0, 3);
  }
  // One blank cell of margin each side of the text, half a row above it.
  int rows = tall ? kGlyphHeight : kGlyphHeight / 2;
  size_t longest = 0;
  for (const std::string& l : lines) longest = std::max(longest, l.size());
  std::string blank(longest + 2, ' ');
  uint8_t f = static_cast<uint8_t>(fg), b = static_cast<uint8_t>(bg);
  if (inks != nullptr) *inks = OverlayInks{f, b};
  DrawTextLine(out_pixels, width, height, 0, 0, blank, f, b, tall);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = blank;
    line.replace(1, lines[i].size(), lines[i]);
    int y = rows / 2 + static_cast<int>(i) * rows;
    DrawTextLine(out_pixels, width, height, 0, y, line, f, b, tall);
  }
}
