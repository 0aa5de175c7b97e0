// Draws the program's desktop icon from the logo: the lettering of assets/logo.png, cut to
// what is lit and scaled smoothly onto a dark rounded square, 128 x 128 RGB.
// Usage: make_icon LOGO.png OUT.png
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/outputs/frame_png.h"
#include "host/outputs/write_all.h"
#include "png_io.h"

namespace {

constexpr int kSize = 128;
constexpr int kMargin = 8;
constexpr int kIconPngLevel = 9;  // made once at build time: the smallest file
constexpr uint8_t kBackground[3] = {12, 16, 48};

// The rectangle [first, end) x [top, bottom) of the logo's lit pixels.
void LitBounds(const IndexedImage& logo, int* first, int* end, int* top, int* bottom) {
  *first = logo.width;
  *end = 0;
  *top = logo.height;
  *bottom = 0;
  for (int y = 0; y < logo.height; ++y) {
    for (int x = 0; x < logo.width; ++x) {
      if (logo.pixels[static_cast<size_t>(y) * logo.width + x] == 0) continue;
      *first = std::min(*first, x);
      *end = std::max(*end, x + 1);
      *top = std::min(*top, y);
      *bottom = std::max(*bottom, y + 1);
    }
  }
}

// Inside a square with rounded corners of radius 20, with a soft edge one pixel wide.
double Coverage(int x, int y) {
  constexpr double kRadius = 20;
  double cx = std::clamp(x + 0.5, kRadius, kSize - kRadius);
  double cy = std::clamp(y + 0.5, kRadius, kSize - kRadius);
  double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
  return std::clamp(kRadius + 0.5 - d, 0.0, 1.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_icon LOGO.png OUT.png\n");
    return 2;
  }
  IndexedImage logo;
  std::string error;
  if (!ReadIndexedPng(argv[1], &logo, &error)) {
    std::fprintf(stderr, "make_icon: %s\n", error.c_str());
    return 1;
  }
  int first = 0, end = 0, top = 0, bottom = 0;
  LitBounds(logo, &first, &end, &top, &bottom);
  if (end <= first || bottom <= top) {
    std::fprintf(stderr, "make_icon: %s has nothing lit\n", argv[1]);
    return 1;
  }
  int w = end - first, h = bottom - top;
  double scale = std::min(double(kSize - 2 * kMargin) / w, double(kSize - 2 * kMargin) / h);
  double left = (kSize - w * scale) / 2, upper = (kSize - h * scale) / 2;
  std::vector<uint8_t> rgb(static_cast<size_t>(kSize) * kSize * 3);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      double sum[3] = {0, 0, 0};
      // 4 x 4 samples a pixel: the letter's edges smooth at any scale.
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          double lx = (x + (sx + 0.5) / 4 - left) / scale;
          double ly = (y + (sy + 0.5) / 4 - upper) / scale;
          const uint8_t* colour = kBackground;
          if (lx >= 0 && ly >= 0 && lx < w && ly < h) {
            size_t at = static_cast<size_t>(top + int(ly)) * logo.width + first + int(lx);
            uint8_t index = logo.pixels[at];
            if (index != 0) colour = &logo.palette[index * 3];
          }
          for (int c = 0; c < 3; ++c) sum[c] += colour[c];
        }
      }
      double cover = Coverage(x, y);
      for (int c = 0; c < 3; ++c) {
        // Outside the rounded square: white, the colour most desktops put icons on.
        double v = sum[c] / 16 * cover + 255 * (1 - cover);
        rgb[(static_cast<size_t>(y) * kSize + x) * 3 + c] = static_cast<uint8_t>(std::lround(v));
      }
    }
  }
  // Written by the program's own PNG encoder, as its frames and screenshots are.
  std::vector<uint8_t> png;
  PngEncoder encoder(kIconPngLevel);
  int err = 0;
  std::remove(argv[2]);  // the build makes it afresh
  if (!encoder.EncodeRgb(rgb.data(), kSize, kSize, &png) ||
      !WriteWholeFile(argv[2], png.data(), png.size(), &err)) {
    std::fprintf(stderr, "make_icon: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
