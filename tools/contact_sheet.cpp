// The contact sheet and the module render of check_assets: the art as it appears in the show
// (the opening picture in its three fade states, the show's texts in their colours) and the
// music mixed as libopenmpt mixes it by default, with its peak and loudness.
#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "asset_checks.h"
#include "gfx/assets.h"
#include "png_io.h"

namespace {

constexpr int kSheetW = 1120, kSheetH = 1030;

// Starts as an even dark grey. Put overwrites whole rectangles, index 0 included, so a later
// picture covers an earlier one where they overlap.
struct Sheet {
  std::vector<uint8_t> rgb = std::vector<uint8_t>(kSheetW * kSheetH * 3, 24);
  // Puts an indexed picture with a 6-bit palette at (x, y), each pixel scale x scale.
  void Put(int x, int y, const uint8_t* pixels, int w, int h, const uint8_t* dac, int scale,
           int stride = 0) {
    if (stride == 0) stride = w;
    for (int r = 0; r < h * scale; ++r) {
      for (int c = 0; c < w * scale; ++c) {
        int px = x + c, py = y + r;
        // Clips at the right and bottom edges only, so x and y must not be negative.
        if (px >= kSheetW || py >= kSheetH) continue;
        // Dividing by scale repeats each source pixel; a stride larger than w lets a caller cut a
        // window out of a wider picture.
        uint8_t v = pixels[(r / scale) * stride + c / scale];
        for (int k = 0; k < 3; ++k)
          rgb[(py * kSheetW + px) * 3 + k] = static_cast<uint8_t>(dac[v * 3 + k] * 255 / 63);
      }
    }
  }
};

int Width(int code) {  // the proportional width of a glyph, as the show measures it
  if (code == ' ') return 7;
  if (code < 33 || code > 104) return 0;
  // The font follows three 768-byte palettes in the block, hence offset 2304.
  const uint8_t* cell = kAssetBlock + 2304 + (code - 33) * 208;
  // Scans columns from the right, so the first one with a set pixel gives the width: a glyph whose
  // last used column is 6 is 7 wide, and a blank cell is 0.
  for (int c = 15; c >= 0; --c) {
    for (int r = 0; r < 13; ++r) {
      if (cell[r * 16 + c] != 0) return c + 1;
    }
  }
  return 0;
}

// Draws a text into a 320-wide indexed canvas the way the show does ("|" breaks the line).
void Text(std::vector<uint8_t>* canvas, int x, int y, const char* text, uint8_t c1, uint8_t c2,
          int spacing) {
  int pen = x;
  for (const char* p = text; *p != '\0'; ++p) {
    int code = static_cast<unsigned char>(*p);
    if (code == '|') {
      // Later lines start `spacing` pixels to the right of the first; 14 is the 13 glyph rows plus
      // one.
      pen = x + spacing, y += 14;
      continue;
    }
    int w = Width(code);
    if (code != ' ') {
      const uint8_t* cell = kAssetBlock + 2304 + (code - 33) * 208;
      for (int k = 0; k < w; ++k) {
        for (int r = 0; r < 13; ++r) {
          // Glyphs begin one row below y. The size test guards only the end of the canvas: a
          // column past 319 would land in the next row, so texts must fit the width.
          size_t at = static_cast<size_t>(y + r + 1) * 320 + pen + k;
          uint8_t v = cell[r * 16 + k];
          if (v != 0 && at < canvas->size()) (*canvas)[at] = v == 1 ? c1 : c2;
        }
      }
    }
    pen += w + spacing;
  }
}

void PutTexts(Sheet* sheet, int x, int y) {
  std::vector<uint8_t> canvas(320 * 200, 0);
  uint8_t dac[768] = {};
  auto set = [&](int i, uint8_t r, uint8_t g, uint8_t b) {
    dac[i * 3] = r, dac[i * 3 + 1] = g, dac[i * 3 + 2] = b;
  };
  set(255, 63, 63, 63), set(254, 42, 42, 42), set(250, 15, 30, 60), set(240, 12, 25, 50),
      set(253, 15, 31, 63);
  Text(&canvas, 1, 0, "CREDITS FOR VELMORA", 255, 254, 4);
  Text(&canvas, 1, 18, "VOK/TARNWICK - MAIN CODE|INTRO, IFS|8SINPLASMA", 250, 240, 1);
  Text(&canvas, 1, 64, "RENK/TARNWICK - DA REST|3D-MATH|PLA CURVES", 253, 240, 1);
  Text(&canvas, 20, 108, "PLIM..|1253 OMEGA-FILLED PLOPS !!", 255, 254, 1);
  // Leading spaces indent: five of them, at 7 + 1 pixels each, move the first line's start from 5
  // to 45.
  Text(&canvas, 5, 138, "     THAT'S ALL FOLKS!| GOODBYE AND GOODNIGHT.", 255, 254, 1);
  Text(&canvas, 1, 170, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 255, 254, 1);
  Text(&canvas, 1, 184, "0123456789 !\"$&'()*+,-./:;=?", 250, 240, 1);
  sheet->Put(x, y, canvas.data(), 320, 200, dac, 2);
}

void PutSphere(Sheet* sheet, int x, int y) {
  uint8_t dac[768] = {};
  for (int i = 1; i <= 16; ++i) {  // the closing part's red family
    int a = 4 * i - 1, q = i * i / 4;
    dac[i * 3] = static_cast<uint8_t>(a), dac[i * 3 + 1] = dac[i * 3 + 2] = static_cast<uint8_t>(q);
  }
  sheet->Put(x, y, kSpherePicture, 63, 63, dac, 4);
}

void PutPicture(Sheet* sheet, int x, int y, const std::vector<uint8_t>& picture, int phase) {
  const uint8_t* pal = kAssetBlock + 1536;
  uint8_t dac[768] = {};
  if (phase == 1) {  // the dim blue first fade
    for (int i = 1; i <= 16; ++i) {
      // An entry of 63, 63, 63 gives s = 23 and becomes 11, 11, 23: grey levels survive, the hue
      // does not.
      int s = (pal[i * 3] + pal[i * 3 + 1] + pal[i * 3 + 2]) / 8;
      dac[i * 3] = dac[i * 3 + 1] = static_cast<uint8_t>(s / 2),
              dac[i * 3 + 2] = static_cast<uint8_t>(s);
    }
  } else if (phase == 2) {  // the first colours at their real values
    std::memcpy(dac + 3, pal + 3, 61);
  } else {
    std::memcpy(dac, pal, 768);
  }
  // Byte 69 is the red of entry 23, which would otherwise stay black in the first two phases; the
  // full palette keeps its own value.
  if (phase != 3) dac[69] = 4, dac[70] = 2, dac[71] = 2;
  sheet->Put(x, y, picture.data(), 274, 82, dac, 2);
}

}  // namespace

bool WriteContactSheet(const std::string& path, const std::vector<uint8_t>& tail_picture) {
  // Put reads 274 x 82 indices without a bounds check, so any other size has to stop here.
  if (tail_picture.size() != 274 * 82) return false;
  Sheet sheet;
  sheet.Put(8, 8, kLogoBitmap, 320, 60, kAssetBlock, 2);
  // Takes the 64 x 32 window at column 100, row 10 of the 320-wide logo; at 7 times its size it
  // ends at 1108, inside the sheet.
  sheet.Put(660, 8, kLogoBitmap + 10 * 320 + 100, 64, 32, kAssetBlock, 7,
            320);  // zoomed, as in the interludes
  PutPicture(&sheet, 8, 240, tail_picture, 3);
  PutPicture(&sheet, 566, 240, tail_picture, 1);
  PutPicture(&sheet, 566, 412, tail_picture, 2);
  PutSphere(&sheet, 8, 420);
  PutTexts(&sheet, 300, 600);
  uint8_t plasma[256 * 8];
  // Each of the 8 rows counts from 0 to 255, so drawing it shows every entry of a palette as a
  // column one pixel wide.
  for (int i = 0; i < 256 * 8; ++i) plasma[i] = static_cast<uint8_t>(i % 256);
  sheet.Put(8, 700, plasma, 256, 8, kAssetBlock + 768, 1);
  for (int i = 0; i < 4; ++i) sheet.Put(8, 712 + i * 8, plasma, 256, 8, kAssetBlock, 1);
  return WriteRgbPngFile(path, kSheetW, kSheetH, sheet.rgb);
}

bool RenderModuleWav(const std::vector<uint8_t>& module, const std::string& path,
                     ModuleLevels* levels) {
  try {
    // A module that cannot be loaded throws here, before the output file is created.
    openmpt::module mod(module);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    std::vector<float> block(2 * 4410);
    std::vector<int16_t> pcm(block.size());
    // Leaves room for the 44-byte header, whose sizes are known only after the last block.
    std::fseek(f, 44, SEEK_SET);
    long frames = 0;
    double sum = 0;
    for (;;) {
      size_t n = mod.read_interleaved_stereo(44100, 4410, block.data());
      if (n == 0) break;
      for (size_t i = 0; i < n * 2; ++i) {
        float v = block[i];
        // Measured before the clamp, so the peak can exceed 1.0. Peak and clip count add to what
        // `levels` already holds, so pass a fresh one; clipping is counted per sample, not per
        // stereo frame.
        levels->peak = std::max(levels->peak, static_cast<double>(std::fabs(v)));
        levels->clipped += std::fabs(v) > 1.0f;
        sum += v * v;
        // Without the clamp a sample of 1.2 would scale to 39320, beyond the 16-bit range.
        pcm[i] = static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767));
      }
      std::fwrite(pcm.data(), 2, n * 2, f);
      frames += static_cast<long>(n);
    }
    levels->seconds = static_cast<double>(frames) / 44100.0;
    // The sum covers both channels, hence two samples per frame; the lower bound of 1 avoids
    // dividing by zero when nothing was rendered.
    levels->rms = std::sqrt(sum / static_cast<double>(std::max(1L, frames * 2)));
    // A frame is two 16-bit samples, 4 bytes. One second gives 176,400 data bytes and a RIFF size
    // of 176,436, the header counted without its first 8 bytes.
    uint32_t data = static_cast<uint32_t>(frames * 4), riff = data + 36, rate = 44100,
             bps = 44100 * 4;
    uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0,  0, 'W', 'A', 'V', 'E', 'f', 'm',
                          't', ' ', 16,  0,   0, 0, 1,  0, 2,   0,   0,   0,   0,   0,
                          0,   0,   0,   0,   4, 0, 16, 0, 'd', 'a', 't', 'a'};
    // Copies the numbers in the machine's own byte order; WAV wants little-endian, so this relies
    // on a little-endian host.
    std::memcpy(header + 4, &riff, 4), std::memcpy(header + 24, &rate, 4),
        std::memcpy(header + 28, &bps, 4);
    std::memcpy(header + 40, &data, 4);
    std::fseek(f, 0, SEEK_SET);
    std::fwrite(header, 1, 44, f);
    // Closing flushes what is still buffered, so a write error that shows up at this point also
    // returns false.
    return std::fclose(f) == 0;
  } catch (const std::exception&) {
    return false;
  }
}
