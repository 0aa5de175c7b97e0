// Draws the two pictures of the show into editable indexed PNGs: the VELMORA logo (320 x 60,
// chrome block letters with bevel, rim and drop shadow) and the opening picture (274 x 82,
// "TARNWICK PRESENTS" over a moonlit teal lake). Run by hand when the drawing changes; the
// PNGs in assets/ are the sources the build reads, and can be touched up in any paint program.
// Usage: draw_art ASSETS_DIR
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "asset_sources.h"
#include "letter_shapes.h"
#include "png_io.h"

namespace {

// Where a line of letters lands on the picture: pixel = offset + scale * design, with the
// letters leaning right by `lean` design units per unit of height above their middle.
struct Placement {
  LetterLine line;
  double ox, oy, sx, sy, lean;
};

double PlacedDistance(const Placement& p, double px, double py) {
  double y = (py - p.oy) / p.sy;
  double x = (px - p.ox) / p.sx - p.lean * (50 - y);
  return LineDistance(p.line, x, y) * std::min(p.sx, p.sy);
}

// Lighting of an edge pixel: +1 where the outline faces the upper left, -1 the lower right.
double EdgeLight(const Placement& p, double px, double py) {
  double gx = PlacedDistance(p, px + 0.5, py) - PlacedDistance(p, px - 0.5, py);
  double gy = PlacedDistance(p, px, py + 0.5) - PlacedDistance(p, px, py - 0.5);
  double len = std::sqrt(gx * gx + gy * gy);
  if (len < 1e-9) return 0;
  return (-gx * 0.6 - gy * 0.8) / len;
}

uint32_t Hash(int x, int y, int salt) {
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
               static_cast<uint32_t>(salt) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

// ---- the logo -----------------------------------------------------------------------------

uint8_t LogoPixel(const Placement& p, int px, int py) {
  double d = PlacedDistance(p, px + 0.5, py + 0.5);
  if (d < -2.2) {
    double t = (py + 0.5 - p.oy) / (100 * p.sy);  // 0 at the letters' top, 1 at their foot
    return static_cast<uint8_t>(1 + std::clamp(static_cast<int>(std::lround(t * 39)), 0, 39));
  }
  if (d < 0) {
    double b = EdgeLight(p, px + 0.5, py + 0.5);
    return static_cast<uint8_t>(41 + std::lround((b + 1) / 2 * 15));
  }
  if (d < 2.0) return static_cast<uint8_t>(64 - std::lround(d / 2.0 * 7));
  double s = PlacedDistance(p, px + 0.5 - 3, py + 0.5 - 3);
  if (s < 2.0)
    return static_cast<uint8_t>(std::clamp(70 - static_cast<int>(std::lround(s * 2)), 65, 72));
  return 0;
}

void RenderLogo(const Placement& p, IndexedImage* img) {
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 320; ++x) img->pixels[y * 320 + x] = LogoPixel(p, x, y);
  }
}

void Bounds(const IndexedImage& img, int* x0, int* x1, int* y0, int* y1) {
  *x0 = img.width, *x1 = -1, *y0 = img.height, *y1 = -1;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      if (img.pixels[y * img.width + x] == 0) continue;
      *x0 = std::min(*x0, x), *x1 = std::max(*x1, x), *y0 = std::min(*y0, y),
      *y1 = std::max(*y1, y);
    }
  }
}

// Scales and moves the word until its drawing fills columns 7..300 and rows 0..59 exactly.
bool DrawLogo(IndexedImage* img) {
  Placement p{{"VELMORA", 12, 30}, 9, 2, 0.46, 0.53, 0.2};
  img->width = 320, img->height = 60;
  img->pixels.assign(320 * 60, 0);
  for (int round = 0; round < 60; ++round) {
    RenderLogo(p, img);
    int x0, x1, y0, y1;
    Bounds(*img, &x0, &x1, &y0, &y1);
    if (x0 == 7 && x1 == 300 && y0 == 0 && y1 == 59) return true;
    p.sx *= 1 + (293.0 - (x1 - x0)) / 2000.0;
    p.sy *= 1 + (59.0 - (y1 - y0)) / 600.0;
    p.ox += (7 - x0) * 0.5;
    p.oy += (0 - y0) * 0.5;
  }
  return false;
}

// ---- the opening picture ----------------------------------------------------------------

constexpr int kW = 274, kH = 82, kHorizon = 55;
// The moon rises behind the far ridge, right of "PRESENTS", its halo well inside the strip.
constexpr double kMoonX = 243, kMoonY = 37, kMoonR = 6.5;
// How far in from the strip's sides and from its top and bottom the scene eases into black.
constexpr double kEaseX = 18, kEaseY = 7;

// A 4 x 4 ordered-dither threshold in (0, 1): where a level lies between two entries, the
// share of pixels that take the upper one is its fraction.
double Bayer(int x, int y) {
  static const int kMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return (kMatrix[y & 3][x & 3] + 0.5) / 16;
}

// An entry of a ramp for a level between two of its steps, by ordered dithering.
int Dithered(double level, int x, int y) {
  double whole = std::floor(level);
  return static_cast<int>(whole) + (level - whole > Bayer(x, y) ? 1 : 0);
}

// Bands of a ramp: each entry holds flat for most of its band and blends into the next by
// ordered dithering over the last `blend` of it.
int Banded(double level, double blend, int x, int y) {
  double whole = std::floor(level),
         into = std::clamp((level - whole - (1 - blend)) / blend, 0.0, 1.0);
  return static_cast<int>(whole) + (into > Bayer(x, y) ? 1 : 0);
}

// 1 well inside the strip, falling smoothly to 0 at its outer edge.
double EdgeEase(double x, double y) {
  auto ease = [](double d) {
    double u = std::clamp(d, 0.0, 1.0);
    return u * u * (3 - 2 * u);
  };
  return ease(std::min(x, kW - x) / kEaseX) * ease(std::min(y, kH - y) / kEaseY);
}

uint8_t Teal(double level) {  // 0 = black .. 110 = the brightest teal
  return static_cast<uint8_t>(144 + std::clamp(static_cast<int>(std::lround(level)), 0, 110));
}

// The teal level an entry of the scene shows at (the shore's dark blue and the greys of the
// moon and stars as the teal they stand nearest), for easing it toward black.
double LevelOf(uint8_t index) {
  if (index >= 144) return index - 144;
  if (index == 23) return 70;
  return 40 + (index - 9) * 10;
}

double FarRidge(double x) {
  return 43 + 5 * std::sin(x * 0.043 + 1.0) + 3 * std::sin(x * 0.11) + 1.5 * std::sin(x * 0.29);
}
double NearRidge(double x) {
  return 50 + 3 * std::sin(x * 0.065 + 2.0) + 2 * std::sin(x * 0.17 + 0.5);
}

// The sky brightens toward the horizon; around the moon a halo runs up to the brightest teal
// at the disc's edge and fades within about two radii.
double SkyLevel(double x, double y) {
  double t = std::clamp(y / kHorizon, 0.0, 1.0);
  double r = std::hypot(x - kMoonX, (y - kMoonY) * 1.2);
  double glow = 22 * std::exp(-r / 7.5) + 56 * std::exp(-std::max(0.0, r - kMoonR) / 4);
  return 14 + 74 * std::pow(t, 1.7) + glow;
}

// How much moonlight falls on a ridge's crest at column x: most under the moon, little far off.
double Moonlight(double x) { return std::exp(-std::fabs(x - kMoonX) / 55); }

// A pine of the left shore: trunk foot at (cx, foot), `h` rows tall.
bool InPine(double x, double y, double cx, double foot, double h) {
  double top = foot - h;
  if (y < top || y > foot) return false;
  double u = (y - top) / h;
  double tiers = std::fmod(u * 4, 1.0);
  double half = (0.15 + 0.85 * u) * h * 0.22 * (0.55 + 0.45 * tiers);
  return std::fabs(x - cx) <= half || (u > 0.9 && std::fabs(x - cx) < 1.2);
}

bool InShore(double x, double y) {
  double shore = 70 + 0.06 * x + 2 * std::sin(x * 0.2);
  if (x < 70 && y >= shore) return true;
  return InPine(x, y, 12, 74, 36) || InPine(x, y, 25, 75, 27) || InPine(x, y, 40, 76, 20) ||
         InPine(x, y, 4, 73, 30) || InPine(x, y, 53, 77, 13);
}

uint8_t Moon(double x, double y) {
  double dx = (x - kMoonX) / kMoonR, dy = (y - kMoonY) / kMoonR;
  double lit = 0.55 - 0.45 * dx - 0.25 * dy;
  double crater = std::sin(x * 1.3) * std::sin(y * 1.1) > 0.55 ? 1 : 0;
  return static_cast<uint8_t>(
      std::clamp(static_cast<int>(std::lround(11 + lit * 4 - crater)), 11, 15));
}

uint8_t SkyOrLand(double x, double y, int ix, int iy) {
  if (y >= NearRidge(x)) {
    double below = y - NearRidge(x);
    if (below < 1.0 && x > 120) return Teal(30 + 80 * Moonlight(x));  // the moonlit crest
    if (below < 2.0 && x > 120) return Teal(18 + 40 * Moonlight(x));
    return Teal(7 + below * 0.8);
  }
  if (y >= FarRidge(x)) {
    if (y < FarRidge(x) + 1.0 && x > 170) return Teal(40 + 50 * Moonlight(x));
    return 23;
  }
  if (std::hypot(x - kMoonX, y - kMoonY) <= kMoonR) return Moon(x, y);  // above the far ridge
  double level = SkyLevel(x, y);
  uint32_t h = Hash(ix, iy, 7);
  if (level < 62 && h % 61 == 0)
    return static_cast<uint8_t>(9 + (h >> 8) % 3 + ((h >> 12) % 9 == 0 ? 2 : 0));
  return Teal(level);
}

uint8_t Water(double x, double y, int ix, int iy) {
  double depth = y - kHorizon;
  double wave = 1.8 * std::sin(y * 1.7 + x * 0.06) + 0.8 * std::sin(x * 0.31 - y * 0.9);
  double my = 2 * kHorizon - y - 1;
  double streak = 3 + depth * 0.5;
  bool lit_row = std::sin(y * 2.3 + std::sin(x * 0.13) * 2) > -0.2;
  if (std::fabs(x + wave - kMoonX) < streak && lit_row) {
    return static_cast<uint8_t>(
        10 + std::clamp(static_cast<int>(3 - depth / 9 - (Hash(ix, iy, 3) % 3 == 0)), 0, 3));
  }
  // Ripple crests beside the moon's streak catch its light in the brightest teals.
  double off = std::fabs(x + wave - kMoonX) - streak;
  if (off >= 0 && off < 9 && std::sin(y * 3.1 + x * 0.02) > 0.6) {
    return Teal(110 - off * 4 - depth * 0.9 - static_cast<double>(Hash(ix, iy, 5) % 7));
  }
  uint8_t above = SkyOrLand(x + wave, my, ix, iy);
  double level;
  if (above == 23)
    level = 24;
  else if (above >= 144)
    level = (above - 144) * 0.62;
  else
    level = 40;  // the moon and stars soften into the ripples
  if (std::sin(y * 3.1 + x * 0.02) > 0.7) level += 6;
  return Teal(level - depth * 0.4);
}

uint8_t LitScene(int ix, int iy) {
  double x = ix + 0.5, y = iy + 0.5;
  if (InShore(x, y)) {
    if (!InShore(x - 1, y - 1)) return Teal(16);  // the edge that faces the sky
    return Teal(InShore(x + 2, y + 2) && InShore(x - 2, y + 2) ? 0
                : InShore(x + 1, y + 1)                        ? 1
                                                               : 3);  // the shore's darkest core
  }
  return iy < kHorizon ? SkyOrLand(x, y, ix, iy) : Water(x, y, ix, iy);
}

// The scene eased into the black around it: toward the strip's edges every entry gives way to
// the teal of its brightness, dimmed and dithered down to black at the edge itself.
uint8_t Scene(int ix, int iy) {
  uint8_t lit = LitScene(ix, iy);
  double ease = EdgeEase(ix + 0.5, iy + 0.5);
  if (ease >= 1) return lit;
  return static_cast<uint8_t>(144 + std::clamp(Dithered(LevelOf(lit) * ease, ix, iy), 0, 110));
}

// The share of a pixel's 4 x 4 points that lie inside `d` of the big line's outline.
double Coverage(const Placement& p, int ix, int iy, double d) {
  int in = 0;
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) in += PlacedDistance(p, ix + (i + 0.5) / 4, iy + (j + 0.5) / 4) < d;
  }
  return in / 16.0;
}

// The lettering over the scene; returns 0 where the scene shows through.
uint8_t Lettering(const Placement& big, const Placement& small, int ix, int iy, uint8_t scene) {
  double x = ix + 0.5, y = iy + 0.5;
  double d = PlacedDistance(big, x, y);
  // The face runs down the warm ramp from its lightest to entry 6 in bands, each blended into
  // the next by ordered dithering; the bevel and rim on the side away from the moon take its
  // two darkest reds, the side toward it the greys.
  if (d < -1.4) {
    double t = std::clamp((y - big.oy) / (100 * big.sy), 0.0, 1.0);
    return static_cast<uint8_t>(std::clamp(Banded(1 + t * 5.6, 0.6, ix, iy), 1, 6));
  }
  double light = EdgeLight(big, x, y);
  uint8_t bevel = light > 0.35 ? 15 : light > -0.2 ? 13 : 7, rim = light < -0.3 ? 8 : 9;
  // Where the bevel's edge crosses a pixel (the stair-steps of a slanted stroke), the grey
  // between the bevel's and the rim's by the share of the pixel the bevel covers.
  if (d > -1.0 && d < 1.0) {
    double c = Coverage(big, ix, iy, 0);
    if (bevel != 7 && rim == 9) return static_cast<uint8_t>(9 + std::lround(c * (bevel - 9)));
    return c >= 0.5 ? 7 : 8;
  }
  if (d < 0) return bevel;
  // The rim's outer edge, likewise: rim where it covers half the pixel.
  if (d < 2.3 && Coverage(big, ix, iy, 1.3) >= 0.5) return rim;
  double s = PlacedDistance(small, x, y);
  if (s < -0.8) {
    // PRESENTS, small, keeps three flat bands of grey.
    return static_cast<uint8_t>(
        14 - std::clamp(static_cast<int>((y - small.oy) / (100 * small.sy) * 3), 0, 2));
  }
  if (s < 0) return 15;
  if (s < 1.0) return 9;
  double shadow = PlacedDistance(big, x - 3, y - 3);
  if (shadow < 1.0 && scene >= 144) return Teal((scene - 144) * 0.35);
  return 0;
}

void DrawPicture(IndexedImage* img) {
  img->width = kW, img->height = kH;
  img->pixels.assign(kW * kH, 0);
  LetterLine big_line{"TARNWICK", 14, 30};
  LetterLine small_line{"PRESENTS", 34, 30};
  Placement big{big_line, 0, 6, 0.30, 0.30, 0.12};
  big.ox = (kW - LineWidth(big_line) * big.sx) / 2;
  Placement small{small_line, 0, 43, 0.15, 0.11, 0.0};
  small.ox = (kW - LineWidth(small_line) * small.sx) / 2;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint8_t scene = Scene(x, y);
      uint8_t letter = Lettering(big, small, x, y, scene);
      img->pixels[y * kW + x] = letter != 0 ? letter : scene;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: draw_art ASSETS_DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  std::string error;
  std::vector<uint8_t> logo_palette, picture_palette;
  if (!ReadPaletteText(dir + "/logo_palette.txt", &logo_palette, &error) ||
      !ReadPaletteText(dir + "/picture_palette.txt", &picture_palette, &error)) {
    std::fprintf(stderr, "draw_art: %s\n", error.c_str());
    return 1;
  }
  IndexedImage logo, picture;
  if (!DrawLogo(&logo))
    std::fprintf(stderr, "draw_art: the logo does not fit columns 7..300 exactly\n");
  logo.palette = DacToPng(logo_palette.data());
  DrawPicture(&picture);
  picture.palette = DacToPng(picture_palette.data());
  if (!WriteIndexedPngFile(dir + "/logo.png", logo) ||
      !WriteIndexedPngFile(dir + "/picture.png", picture)) {
    std::fprintf(stderr, "draw_art: cannot write the PNGs\n");
    return 1;
  }
  return 0;
}
