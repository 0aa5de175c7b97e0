// The window's scaler against the plain way of doing the same: pre-scale the picture by whole
// pixels, then filter it linearly to the window's size; redrawing only what changed; and where
// the picture sits in the window and how big the window starts.
#include "host/live/window/window_blit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "host/live/window/window.h"
#include "host/live/window/window_gpu.h"

namespace {

struct Picture {
  int w, h;
  std::vector<uint8_t> pixels;
  std::vector<uint32_t> colours;
};

Picture RandomPicture(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  Picture p{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h), std::vector<uint32_t>(256)};
  for (uint32_t& c : p.colours) c = static_cast<uint32_t>(rng());
  // Blocks of one index with single odd pixels, like the show's pictures.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      p.pixels[y * w + x] = rng() % 7 == 0 ? rng() & 255 : ((x / 5 + y / 3) * 37) & 255;
    }
  }
  return p;
}

// Channel `c` of the picture pre-scaled by the smallest whole factor that covers w x h and
// filtered linearly, at output pixel (ox, oy).
double Reference(const Picture& p, int w, int h, int ox, int oy, int c) {
  int kx = std::max(1, (w + p.w - 1) / p.w), ky = std::max(1, (h + p.h - 1) / p.h);
  int pw = p.w * kx, ph = p.h * ky;
  auto channel = [&](int px, int py) {
    uint32_t colour = p.colours[p.pixels[(py / ky) * p.w + px / kx]];
    return static_cast<double>((colour >> (8 * c)) & 255);
  };
  auto place = [](int o, int prescaled, int out, int* left, double* frac) {
    double u = (o + 0.5) * prescaled / out - 0.5;
    *left = static_cast<int>(std::floor(u));
    *frac = u - *left;
    if (*left >= prescaled - 1) *left = prescaled - 1, *frac = 0;
  };
  int x0, y0;
  double fx, fy;
  place(ox, pw, w, &x0, &fx);
  place(oy, ph, h, &y0, &fy);
  int x1 = std::min(x0 + 1, pw - 1), y1 = std::min(y0 + 1, ph - 1);
  double top = channel(x0, y0) * (1 - fx) + channel(x1, y0) * fx;
  double bottom = channel(x0, y1) * (1 - fx) + channel(x1, y1) * fx;
  return top * (1 - fy) + bottom * fy;
}

// The target: a margin round the picture's rectangle to catch writes outside it.
struct Target {
  int w, h;
  std::vector<uint32_t> data;
  Target(int width, int height)
      : w(width), h(height), data(static_cast<size_t>(w) * h, 0xDEADBEEF) {}
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(data.data()); }
  int pitch() const { return w * 4; }
};

TEST(WindowBlit, MatchesPrescaleThenLinearFilterAtEverySize) {
  struct Case {
    int source_w, source_h, w, h;
  } cases[] = {
      {320, 200, 1280, 960},  {320, 200, 640, 480}, {320, 200, 853, 640},  {320, 200, 320, 240},
      {320, 200, 1600, 1200}, {320, 200, 100, 75},  {640, 400, 1280, 960}, {640, 400, 711, 533},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message()
                 << k.source_w << "x" << k.source_h << " -> " << k.w << "x" << k.h);
    Picture p = RandomPicture(k.source_w, k.source_h, static_cast<unsigned>(k.w * 7 + k.h));
    Target t(k.w + 6, k.h + 4);
    WindowBlit blit;
    blit.SetLayout(k.source_w, k.source_h, 3, 2, k.w, k.h);
    const std::vector<BlitRows>& rows =
        blit.Draw(p.pixels.data(), p.colours.data(), t.bytes(), t.pitch());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].top, 2);
    EXPECT_EQ(rows[0].count, k.h);
    int worst = 0;
    for (int y = 0; y < t.h; ++y) {
      for (int x = 0; x < t.w; ++x) {
        uint32_t got = t.data[y * t.w + x];
        bool inside = x >= 3 && x < 3 + k.w && y >= 2 && y < 2 + k.h;
        if (!inside) {
          ASSERT_EQ(got, 0xDEADBEEFu) << "written outside at " << x << "," << y;
          continue;
        }
        for (int c = 0; c < 4; ++c) {
          double want = Reference(p, k.w, k.h, x - 3, y - 2, c);
          worst =
              std::max(worst, static_cast<int>(std::abs(((got >> (8 * c)) & 255) - want) + 0.5));
        }
      }
    }
    EXPECT_LE(worst, 2);
  }
}

TEST(WindowBlit, WholeMultiplesCopyPixelsWithoutBlending) {
  Picture p = RandomPicture(320, 200, 5);
  Target t(1280, 800);
  WindowBlit blit;
  blit.SetLayout(320, 200, 0, 0, 1280, 800);
  blit.Draw(p.pixels.data(), p.colours.data(), t.bytes(), t.pitch());
  for (int y = 0; y < 800; ++y) {
    for (int x = 0; x < 1280; ++x) {
      ASSERT_EQ(t.data[y * 1280 + x], p.colours[p.pixels[(y / 4) * 320 + x / 4]]) << x << "," << y;
    }
  }
  // The filter's edge rows at 4:3 blend only neighbouring source rows.
  BlitAxis down = BuildBlitAxis(200, 960);
  for (int o = 0; o < 960; ++o) {
    EXPECT_LE(down.second[o] - down.first[o], 1);
    EXPECT_LE(down.weight[o], 256);
  }
}

TEST(WindowBlit, RedrawsOnlyTheRowsThatChanged) {
  Picture p = RandomPicture(320, 200, 9);
  Target t(1280, 960);
  WindowBlit blit;
  blit.SetLayout(320, 200, 0, 0, 1280, 960);
  blit.Draw(p.pixels.data(), p.colours.data(), t.bytes(), t.pitch());
  EXPECT_TRUE(blit.Draw(p.pixels.data(), p.colours.data(), t.bytes(), t.pitch()).empty());

  // One source row changed: only its output rows and the blended rows beside it.
  p.pixels[100 * 320 + 17] ^= 0x55;
  std::vector<BlitRows> rows = blit.Draw(p.pixels.data(), p.colours.data(), t.bytes(), t.pitch());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_GE(rows[0].top, 100 * 960 / 200 - 1);
  EXPECT_LE(rows[0].top + rows[0].count, 101 * 960 / 200 + 1);
  Target fresh(1280, 960);
  WindowBlit again;
  again.SetLayout(320, 200, 0, 0, 1280, 960);
  again.Draw(p.pixels.data(), p.colours.data(), fresh.bytes(), fresh.pitch());
  EXPECT_EQ(t.data, fresh.data);

  // A colour changed: every row; a lost target: every row again.
  p.colours[0] ^= 0x00FFFFFF;
  rows = blit.Draw(p.pixels.data(), p.colours.data(), t.bytes(), t.pitch());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].count, 960);
  blit.Invalidate();
  rows = blit.Draw(p.pixels.data(), p.colours.data(), t.bytes(), t.pitch());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].count, 960);
}

TEST(WindowBlit, BlendsEachChannelOnItsOwn) {
  EXPECT_EQ(BlendPixel(0xFF00FF00u, 0x00FF00FFu, 0), 0xFF00FF00u);
  EXPECT_EQ(BlendPixel(0xFF00FF00u, 0x00FF00FFu, 256), 0x00FF00FFu);
  EXPECT_EQ(BlendPixel(0xFF00FF00u, 0x00FF00FFu, 128), 0x80808080u);
  EXPECT_EQ(BlendPixel(0x00000000u, 0x0A0B0C0Du, 64), 0x03030303u);
  // A colour mixed with itself stays exact, so areas of one colour keep it.
  EXPECT_EQ(BlendPixel(0xFFFFFFFFu, 0xFFFFFFFFu, 77), 0xFFFFFFFFu);
  EXPECT_EQ(BlendPixel(0x12345678u, 0x12345678u, 200), 0x12345678u);
}

TEST(WindowLayout, LetterboxesAtFourToThreeAndSizesByTheDesktop) {
  SDL_Rect r = PictureRect(1000, 600);
  EXPECT_EQ(r.w, 800);
  EXPECT_EQ(r.h, 600);
  EXPECT_EQ(r.x, 100);
  EXPECT_EQ(r.y, 0);
  r = PictureRect(640, 800);
  EXPECT_EQ(r.w, 640);
  EXPECT_EQ(r.h, 480);
  EXPECT_EQ(r.y, 160);
  int w = 0, h = 0;
  DefaultWindowSize(0, 1280, 1024, &w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 960);
  DefaultWindowSize(0, 1920, 1050, &w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 960);
  DefaultWindowSize(3, 1280, 1024, &w, &h);
  EXPECT_EQ(w, 960);
  EXPECT_EQ(h, 720);
}

// The renderers that draw with the processor are left to the window's own scaler.
TEST(GpuScale, SoftwareRasterizersAreNoGpu) {
  EXPECT_TRUE(RasterizesInSoftware("llvmpipe (LLVM 15.0.6, 256 bits)"));
  EXPECT_TRUE(RasterizesInSoftware("softpipe"));
  EXPECT_TRUE(RasterizesInSoftware("Mesa X11 swrast"));
  EXPECT_FALSE(RasterizesInSoftware("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"));
  EXPECT_FALSE(RasterizesInSoftware("AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)"));
  EXPECT_FALSE(RasterizesInSoftware(nullptr));  // not OpenGL: the renderer's own flags decide
}

}  // namespace
