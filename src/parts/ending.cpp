// Ending: the sphere trails, the typed farewell and the fade to dark, timed by TickCount and
// paced to one frame every second tick.
#include "parts/ending.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <string_view>

#include "gfx/assets.h"
#include "gfx/random.h"
#include "gfx/velmhigh.h"
#include "gfx/vga.h"
#include "pc/profile.h"
#include "pc/trace.h"
#include "system/runtime.h"
#include "system/tick.h"

const uint8_t* SpherePicture = nullptr;
uint8_t SphereTexture[kSphereTextureBytes];
uint8_t* TrailBuffers[kTrailCount] = {};
const uint8_t SphereSizes[8] = {15, 10, 7, 5, 4, 5, 7, 10};
const uint8_t SphereColourBases[8] = {0, 0, 32, 32, 48, 48, 16, 16};
uint16_t PathPhaseX = 0;
uint16_t PathPhaseY = 0;
uint16_t EndingFrame = 0;
uint8_t EndingGrowth = 0;
uint16_t NextFrameTick = 0;

namespace {

constexpr int kPictureSide = 63;
constexpr int kTextureSide = 64;
constexpr uint8_t kTransparent = 255;
constexpr uint8_t kFirstTransparent = 250;
constexpr int kTrailWidth = 160;

constexpr int32_t kAnimationAfter = 11'555;
constexpr int32_t kFadeAfter = 13'900;

constexpr std::string_view FarewellText =
    "                                         |||     THAT'S ALL FOLKS!|      |      |     |     "
    "||| GOODBYE AND GOODNIGHT.";
static_assert(FarewellText.size() == 118);

// One pass of a wait on TickCount: load, compare, jump.
constexpr pc::Work kWaitPassWork{.alu = 1, .mem = 1, .branch = 1};
// One texel of DrawSphere: step the coordinate, fetch, test, add the base, store.
constexpr pc::Work kTexelWork{.alu = 4, .mem = 2, .branch = 1};
constexpr pc::Work kSphereRowWork{.alu = 4, .mem = 1, .branch = 1, .mul = 1};
// One source byte of ShowDoubled: a load and four stores with their address sums.
constexpr pc::Work kDoubledByteWork{.alu = 5, .mem = 5, .branch = 1};
// One sphere's place on the path: two sines, their products and roundings, the table look-ups.
constexpr pc::Work kPathWork{
    .alu = 14, .mem = 8, .call = 1, .fpu_mul = 4, .fpu_trig = 2, .fpu_int = 2};
constexpr pc::Work kFadeByteWork{.alu = 4, .mem = 2, .branch = 2};

void WaitForTick(int32_t first_tick) { WaitUntilTick(first_tick, kWaitPassWork); }

void MakeTrailBuffers() {
  for (uint8_t*& buffer : TrailBuffers) {
    buffer = static_cast<uint8_t*>(GetMemOrDie(kTrailBytes, "a sphere trail"));
    std::memset(buffer, 0, kTrailBytes);
    pc::SpendWork({.alu = 1, .mem = 1, .branch = 1}, kTrailBytes / 4);
  }
}

// The eight spheres of one frame, one behind the other on the path; sphere k goes to trail
// k mod 8, its size and colour family shifted along the chain by the frame count.
void DrawSphereChain() {
  constexpr double k_phase = std::numbers::pi / 32768;
  for (int k = 1; k <= 8; ++k) {
    PathPhaseX = static_cast<uint16_t>(PathPhaseX + 121);
    PathPhaseY = static_cast<uint16_t>(PathPhaseY + 100);
    int16_t x = static_cast<int16_t>(80 + Round(60 * std::sin(PathPhaseX * k_phase)));
    int16_t y = static_cast<int16_t>(50 + Round(32 * std::sin(PathPhaseY * k_phase)));
    uint8_t size = static_cast<uint8_t>(
        SphereSizes[static_cast<uint16_t>(EndingFrame + 5 - k) % 8] + EndingGrowth);
    uint8_t base = SphereColourBases[static_cast<uint16_t>(EndingFrame + 1 - k) % 8];
    pc::SpendWork(kPathWork);
    DrawSphere(x, y, size, base, TrailBuffers[k % 8]);
  }
}

}  // namespace

void InitEnding() {
  SpherePicture = kSpherePicture;
  std::memset(SphereTexture, 0, sizeof SphereTexture);
  for (uint8_t*& buffer : TrailBuffers) buffer = nullptr;
  PathPhaseX = 0;
  PathPhaseY = 0;
  EndingFrame = 0;
  EndingGrowth = 0;
  NextFrameTick = 0;
}

void RunEnding() {
  ClearVirtualScreen();
  ShowScreen();
  PrepareEnding();
  UploadPalette();
  MakeTrailBuffers();
  PathPhaseX = 0;
  PathPhaseY = 0;
  EndingGrowth = 0;
  TextReveal = 0;

  WaitForTick(kAnimationAfter + 1);
  while (TickCount < kEndingEnd) {
    DrawEndingFrame();
    pc::CountFrameDrawn();
    WaitForTick(NextFrameTick);
    if (TickCount > kFadeAfter) {
      FadeEndingPalette();
      UploadPalette();
    }
    NextFrameTick = static_cast<uint16_t>(TickCount + 2);
  }
}

void DrawEndingFrame() {
  EndingFrame = static_cast<uint16_t>(EndingFrame + 1);
  if (EndingFrame % 16 == 15 && EndingGrowth < 20) ++EndingGrowth;
  DrawSphereChain();
  ShowDoubled(TrailBuffers[EndingFrame % 8]);
  if (TickCount > kFarewellTick)
    TextReveal = static_cast<uint16_t>((TickCount - kFarewellTick) / 4);
  DrawText(5, 5, FarewellText, 255, 254, 1);
  ShowScreen();
}

void FadeEndingPalette() {
  for (int i = 0; i < pc::kDacBytes; ++i) {
    uint8_t v = WorkPalette[i];
    uint8_t d = static_cast<uint8_t>(v / 32 + 1);
    if (v > d) WorkPalette[i] = static_cast<uint8_t>(v - d);
  }
  pc::SpendWork(kFadeByteWork, pc::kDacBytes);
}

void PrepareEnding() {
  std::memset(SphereTexture, kTransparent, sizeof SphereTexture);
  for (int r = 0; r < kPictureSide; ++r) {
    for (int j = 0; j < kPictureSide; ++j) {
      uint8_t shade = SpherePicture[kPictureSide * r + j];
      if (shade != 0) SphereTexture[kTextureSide * r + j] = shade;
    }
  }
  pc::SpendWork({.alu = 2, .mem = 2, .branch = 2}, kPictureSide * kPictureSide);

  for (int i = 1; i <= 16; ++i) {
    uint8_t a = static_cast<uint8_t>(4 * i - 1);
    uint8_t q = static_cast<uint8_t>(i * i / 4);
    SetWorkColor(static_cast<uint8_t>(i), a, q, q);
  }
  for (int i = 1; i <= 16; ++i) {
    uint8_t a = static_cast<uint8_t>(4 * i - 1);
    uint8_t q = static_cast<uint8_t>(i * i / 4);
    SetWorkColor(static_cast<uint8_t>(48 + i), q, q, a);
    SetWorkColor(static_cast<uint8_t>(32 + i), q, a, q);
    SetWorkColor(static_cast<uint8_t>(16 + i), a, a, q);
  }
  SetWorkColor(255, 63, 63, 63);
  SetWorkColor(254, 42, 42, 42);
  pc::SpendWork({.alu = 8, .mem = 6, .branch = 1}, 64);
}

void DrawSphere(int16_t x, int16_t y, uint8_t size, uint8_t colour_base, uint8_t* target) {
  uint16_t step = static_cast<uint16_t>(16383u / size);
  int h = size / 2;
  int top = y - h;
  int left = x + h - size;
  for (int r = 1; r <= size; ++r) {
    uint16_t v = static_cast<uint16_t>(r * step);
    const uint8_t* texture_row = SphereTexture + kTextureSide * (v >> 8);
    int row_start = kTrailWidth * (top + r) + left;
    for (int n = 1; n <= size; ++n) {
      uint16_t u = static_cast<uint16_t>(n * step);
      uint8_t t = texture_row[u >> 8];
      if (t >= kFirstTransparent) continue;
      int at = row_start + n;
      // The path keeps every opaque texel inside the buffer; a stray one is dropped.
      if (at >= 0 && at < kTrailBytes) target[at] = static_cast<uint8_t>((t + colour_base) % 64);
    }
  }
  pc::SpendWork(kSphereRowWork, size);
  pc::SpendWork(kTexelWork, static_cast<int64_t>(size) * size);
}

// Source pixel (p, n) lands at four places around (2p, 2n + 2); writes that would fall above
// the start of VirtualScreen (the upper two of source row 0) are not made. Worked row by row
// with the same result: row 2p takes source row p on its odd columns from 3 and row p + 1 on
// its even columns from 2; row 2p + 1 takes row p on its odd columns and row p + 1 on its even
// ones, except where the last pixel of a source row lands over the first's (the next row's
// first two columns), as it did when the writes went pixel by pixel. Columns 0 and 1 of the
// even rows are left as they are.
void ShowDoubled(const uint8_t* source) {
  uint8_t* __restrict screen = VirtualScreen;
  constexpr int kLast = kTrailWidth - 1;
  for (int p = 0; p <= 98; ++p) {
    const uint8_t* __restrict here = source + kTrailWidth * p + 1;
    const uint8_t* __restrict below = here + kTrailWidth;
    uint8_t* __restrict even_row = screen + 640 * p;
    uint8_t* __restrict odd_row = even_row + 320;
    if (p < 98) {
      for (int n = 0; n < kLast; ++n) {
        even_row[2 * n + 2] = below[n];
        even_row[2 * n + 3] = here[n];
      }
      for (int n = 0; n < kTrailWidth; ++n) {
        odd_row[2 * n] = below[n];
        odd_row[2 * n + 1] = here[n];
      }
      odd_row[0] = below[kLast];
    } else {
      for (int n = 0; n < kLast; ++n) even_row[2 * n + 3] = here[n];
      for (int n = 0; n < kTrailWidth; ++n) odd_row[2 * n + 1] = here[n];
    }
    odd_row[1] = here[kLast];
  }
  pc::SpendWork(kDoubledByteWork, 99 * kTrailWidth);
}
