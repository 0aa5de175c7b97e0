// Draws the program's icons from the logo: the lettering of assets/logo.png, cut to what is
// lit and scaled smoothly onto a dark rounded square, transparent around it, as RGBA PNGs of
// every size a desktop's icon theme and a web page's manifest ask for.
// Usage: make_icon LOGO.png OUT_DIR   (writes OUT_DIR/velmora-N.png for each size N)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "png_io.h"

namespace {

// The hicolor theme's sizes from 16 to 512, with 192 for the web page's manifest.
constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 192, 256, 512};
// The square's margin and corner radius, as parts of the icon's size (8 and 20 at 128 px).
constexpr double kMarginShare = 8.0 / 128;
constexpr double kRadiusShare = 20.0 / 128;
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

// How much of pixel (x, y) lies inside the rounded square that fills the icon, with a soft
// edge one pixel wide.
double Coverage(int size, int x, int y) {
  const double radius = kRadiusShare * size;
  double cx = std::clamp(x + 0.5, radius, size - radius);
  double cy = std::clamp(y + 0.5, radius, size - radius);
  double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
  return std::clamp(radius + 0.5 - d, 0.0, 1.0);
}

struct Lettering {
  const IndexedImage* logo;
  int first, top, width, height;
};

// One icon of `size` x `size`, 4 bytes a pixel.
std::vector<uint8_t> DrawIcon(const Lettering& l, int size) {
  const double margin = kMarginShare * size;
  double scale = std::min((size - 2 * margin) / l.width, (size - 2 * margin) / l.height);
  double left = (size - l.width * scale) / 2, upper = (size - l.height * scale) / 2;
  std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double sum[3] = {0, 0, 0};
      // 4 x 4 samples a pixel: the letter's edges smooth at any scale.
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          double lx = (x + (sx + 0.5) / 4 - left) / scale;
          double ly = (y + (sy + 0.5) / 4 - upper) / scale;
          const uint8_t* colour = kBackground;
          if (lx >= 0 && ly >= 0 && lx < l.width && ly < l.height) {
            size_t at = static_cast<size_t>(l.top + int(ly)) * l.logo->width + l.first + int(lx);
            uint8_t index = l.logo->pixels[at];
            if (index != 0) colour = &l.logo->palette[index * 3];
          }
          for (int c = 0; c < 3; ++c) sum[c] += colour[c];
        }
      }
      uint8_t* pixel = &rgba[(static_cast<size_t>(y) * size + x) * 4];
      for (int c = 0; c < 3; ++c) pixel[c] = static_cast<uint8_t>(std::lround(sum[c] / 16));
      // Outside the rounded square the desktop's own background shows through.
      pixel[3] = static_cast<uint8_t>(std::lround(255 * Coverage(size, x, y)));
    }
  }
  return rgba;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_icon LOGO.png OUT_DIR\n");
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
  const Lettering lettering = {&logo, first, top, end - first, bottom - top};
  for (int size : kSizes) {
    std::string path = std::string(argv[2]) + "/velmora-" + std::to_string(size) + ".png";
    if (!WriteRgbaPngFile(path, size, size, DrawIcon(lettering, size))) {
      std::fprintf(stderr, "make_icon: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
