// The built-in art and the tail files meet the formats the parts rely on: palettes' fixed
// entries, the font's blank and drawn cells, the logo's extent, the opening picture's indices,
// the sphere's mask and rows, and a module that libopenmpt and libxmp both play.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "gfx/assets.h"
#include "main/tail_marker.h"
#include "pc/vga.h"

namespace {

// Checks the art compiled into the program and the picture and module files byte by byte against
// fixed values and ranges. Palettes and font share kAssetBlock: three palettes fill the first 2304
// bytes and the font cells follow, both reached through small pointer helpers. The two files are
// read whole from paths given by macros. The tests share no changing state, so they can run in any
// order, but their limits fit together: the indices a picture may use match the palette entries
// checked for it.
const uint8_t* Palette(int which) { return kAssetBlock + which * pc::kDacBytes; }
// Cells are 208 bytes each, starting at code 33: 'A' (65) lies at 2304 + 32 * 208 = 8960.
const uint8_t* Cell(int code) { return kAssetBlock + 2304 + (code - 33) * 208; }

// A missing file comes back empty, so callers assert the size before they index into the bytes.
std::vector<uint8_t> Slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// EXPECT rather than ASSERT lets one run list each wrong channel; `i` in the message names the
// entry.
void ExpectEntry(const uint8_t* palette, int i, int r, int g, int b) {
  EXPECT_EQ(palette[i * 3], r) << "entry " << i;
  EXPECT_EQ(palette[i * 3 + 1], g) << "entry " << i;
  EXPECT_EQ(palette[i * 3 + 2], b) << "entry " << i;
}

TEST(Assets, PicturePaletteIsTheListedOne) {
  const uint8_t* pic = Palette(2);
  const int warm[8][3] = {{63, 54, 36}, {63, 45, 27}, {54, 36, 18}, {45, 27, 9},
                          {36, 18, 9},  {27, 9, 0},   {18, 0, 0},   {9, 0, 0}};
  for (int i = 0; i < 8; ++i) ExpectEntry(pic, 1 + i, warm[i][0], warm[i][1], warm[i][2]);
  // Seven greys in entries 9 to 15, rising in steps of 9 from 9 to 63.
  for (int i = 0; i < 7; ++i) ExpectEntry(pic, 9 + i, 9 * (i + 1), 9 * (i + 1), 9 * (i + 1));
  ExpectEntry(pic, 23, 0, 11, 20);
  ExpectEntry(pic, 144, 0, 0, 0);
  ExpectEntry(pic, 254, 0, 22, 30);
  ExpectEntry(pic, 255, 63, 63, 63);
  // Between the greys and the black at 144, entry 23 is the only one with a colour.
  for (int i = 16; i < 144; ++i) {
    if (i != 23) ExpectEntry(pic, i, 0, 0, 0);
  }
}

TEST(Assets, PlasmaPaletteMeetsItsKeysAndLogoPaletteItsBlacks) {
  struct Key {
    int i, r, g, b;
  };
  const Key keys[] = {{0, 0, 0, 0},      {23, 7, 20, 35},   {39, 40, 43, 45}, {55, 57, 52, 35},
                      {71, 58, 45, 6},   {95, 49, 26, 54},  {119, 62, 4, 35}, {135, 47, 38, 36},
                      {159, 26, 18, 31}, {167, 19, 1, 29},  {183, 38, 4, 20}, {199, 52, 22, 30},
                      {231, 27, 36, 29}, {239, 11, 27, 14}, {255, 0, 0, 0}};
  // Each channel may be off by 1. Entries between the keys get only the range check at the end of
  // this test.
  for (const Key& k : keys) {
    EXPECT_NEAR(Palette(1)[k.i * 3], k.r, 1) << k.i;
    EXPECT_NEAR(Palette(1)[k.i * 3 + 1], k.g, 1) << k.i;
    EXPECT_NEAR(Palette(1)[k.i * 3 + 2], k.b, 1) << k.i;
  }
  ExpectEntry(Palette(0), 0, 0, 0, 0);
  ExpectEntry(Palette(0), 255, 63, 63, 63);
  // The logo bitmap holds no index above 127, as its own test asserts, so the black entries here
  // lie outside what it draws with.
  for (int i = 128; i < 255; ++i) ExpectEntry(Palette(0), i, 0, 0, 0);
  // VGA DAC channels have 6 bits, so 63 is the maximum. The loop covers all three palettes.
  for (int i = 0; i < 2304; ++i) ASSERT_LE(kAssetBlock[i], 63) << "palette byte " << i;
}

TEST(Assets, FontHasGlyphsForEveryShownCharacterAndBlankCellsElsewhere) {
  for (int code = 33; code <= 104; ++code) {
    int set = 0;
    for (int i = 0; i < 208; ++i) {
      ASSERT_LE(Cell(code)[i], 2);
      set += Cell(code)[i] != 0;
    }
    // Codes 33 to 90 less these five characters leave 53 that must have a glyph. strchr would also
    // match a terminating 0, but codes start at 33. The comparison below works both ways: a drawn
    // cell that should be blank fails as well.
    bool blank = std::strchr("#%<>@", code) != nullptr || code >= 91;
    EXPECT_EQ(set == 0, blank) << "code " << code;
  }
}

TEST(Assets, LogoFillsColumns7To300AndEveryRow) {
  // Both start outside the bitmap, so an all-zero logo fails the extent checks too.
  int x0 = 320, x1 = -1;
  for (int y = 0; y < 60; ++y) {
    int in_row = 0;
    for (int x = 0; x < 320; ++x) {
      uint8_t v = kLogoBitmap[y * 320 + x];
      ASSERT_LE(v, 127);
      if (v == 0) continue;
      ++in_row, x0 = std::min(x0, x), x1 = std::max(x1, x);
    }
    EXPECT_GT(in_row, 0) << "row " << y;
  }
  // These are the extremes over all rows together; a single row needs only one set pixel.
  EXPECT_EQ(x0, 7);
  EXPECT_EQ(x1, 300);
}

TEST(Assets, SphereHasItsMaskHighlightAndTellingRows) {
  int fifteens = 0;
  for (int r = 0; r < 63; ++r) {
    for (int j = 0; j < 63; ++j) {
      uint8_t v = kSpherePicture[r * 63 + j];
      // The centre is (31, 31). In row 0, 961 + 25 = 986 still passes, so the disc spans columns
      // 26 to 36 there; in row 31 it spans all 63. Zero is kept for the outside, so even the
      // darkest inside pixel is at least 1.
      bool inside = (r - 31) * (r - 31) + (j - 31) * (j - 31) <= 986;
      ASSERT_EQ(v != 0, inside) << r << "," << j;
      ASSERT_LE(v, 15);
      if (v == 15) {
        ++fifteens;
        EXPECT_TRUE(r >= 17 && r <= 27 && j >= 20 && j <= 29) << r << "," << j;
      }
    }
  }
  EXPECT_GT(fifteens, 0);
  const uint8_t top[11] = {6, 6, 6, 7, 6, 6, 6, 6, 6, 5, 5};
  const uint8_t middle[63] = {5,  5,  6,  6,  7,  8,  8,  9,  9,  9,  10, 10, 11, 11, 11, 12,
                              12, 12, 12, 12, 13, 13, 13, 14, 13, 13, 13, 13, 13, 13, 13, 13,
                              12, 12, 12, 12, 11, 11, 11, 11, 10, 10, 10, 10, 9,  9,  8,  8,
                              8,  8,  7,  7,  6,  5,  5,  5,  4,  4,  3,  3,  2,  2,  1};
  // Rows 0 and 31 are compared whole within the mask, which pins the shading's direction: the
  // middle row peaks at 14 left of centre and falls to 1 at the right edge.
  EXPECT_EQ(0, std::memcmp(kSpherePicture + 26, top, 11));
  EXPECT_EQ(0, std::memcmp(kSpherePicture + 31 * 63, middle, 63));
  for (int j = 26; j <= 36; ++j) EXPECT_EQ(kSpherePicture[62 * 63 + j], 1);
}

TEST(Assets, TailPictureUsesOnlyItsColoursAndItsWholeRamps) {
  std::vector<uint8_t> picture = Slurp(VELMORA_TAIL_PICTURE);
  // An assert, since the loops below would say little about a missing or short file.
  ASSERT_EQ(picture.size(), static_cast<size_t>(kTailPictureBytes));
  bool used[256] = {};
  for (uint8_t v : picture) {
    // Entry 255 and the black entries 16 to 143 are barred; 23 is the coloured one among them.
    // Index 0, the greys 9 to 15, 23 and 144 are allowed but need not occur.
    ASSERT_TRUE(v <= 15 || v == 23 || (v >= 144 && v <= 254)) << int(v);
    used[v] = true;
  }
  // The warm ramp 1..8 and the teal ramp 145..254 (144 is its black) are all on show.
  for (int i = 1; i <= 8; ++i) EXPECT_TRUE(used[i]) << "warm entry " << i;
  for (int i = 145; i <= 254; ++i) EXPECT_TRUE(used[i]) << "teal entry " << i;
}

TEST(Assets, ModuleIsAnEightChannelModuleOfAbout188Seconds) {
  std::vector<uint8_t> m = Slurp(VELMORA_TAIL_MODULE);
  // The MOD header takes 1084 bytes, and the fixed offsets read below all lie inside it.
  ASSERT_GT(m.size(), 1084u);
  EXPECT_EQ(0, std::memcmp(&m[1080], "8CHN", 4));
  int patterns = 0;
  // The file stores as many patterns as the highest number in the 128-entry order table, plus one.
  for (int i = 0; i < 128; ++i) patterns = std::max(patterns, m[952 + i] + 1);
  size_t samples = 0;
  // Each 30-byte sample header gives its length as a big-endian count of 16-bit words: bytes 1, 0
  // mean 256 words, or 512 bytes.
  for (int s = 0; s < 31; ++s) samples += (m[20 + s * 30 + 22] << 8 | m[20 + s * 30 + 23]) * 2u;
  // A pattern is 64 rows of 8 channels at 4 bytes, 2048 in all. The exact match rules out both
  // missing sample data and trailing bytes.
  EXPECT_EQ(m.size(), 1084 + patterns * 2048u + samples);
  // Byte 950 is the song length in orders, here 43 to 55.
  EXPECT_NEAR(m[950], 49, 6);
  // The constructor throws on data it cannot load, which fails the test.
  openmpt::module mod(m);
  EXPECT_EQ(mod.get_num_channels(), 8);
  EXPECT_NEAR(mod.get_duration_seconds(), 188.0, 4.0);
}

TEST(Assets, LibxmpLoadsTheModule) {
  // Loading the library at run time lets the tests build without libxmp and skip where it is
  // absent.
  void* xmp = dlopen("libxmp.so.4", RTLD_NOW);
  if (xmp == nullptr) GTEST_SKIP() << "libxmp is not installed";
  using Create = void* (*)();
  using Load = int (*)(void*, const void*, long);
  using Release = void (*)(void*);
  // The casts restate libxmp's C signatures by hand, so the compiler cannot check them against the
  // library.
  auto create = reinterpret_cast<Create>(dlsym(xmp, "xmp_create_context"));
  auto load = reinterpret_cast<Load>(dlsym(xmp, "xmp_load_module_from_memory"));
  auto release = reinterpret_cast<Release>(dlsym(xmp, "xmp_release_module"));
  auto free_context = reinterpret_cast<Release>(dlsym(xmp, "xmp_free_context"));
  ASSERT_TRUE(create && load && release && free_context);
  std::vector<uint8_t> m = Slurp(VELMORA_TAIL_MODULE);
  void* ctx = create();
  EXPECT_EQ(load(ctx, m.data(), static_cast<long>(m.size())), 0);
  // The order matters: the module goes before its context, and the library last, since the
  // function pointers lead into it.
  release(ctx);
  free_context(ctx);
  dlclose(xmp);
}

}  // namespace
