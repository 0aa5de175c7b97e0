// The show's spine where faults hide: the generator and rounding, number parsing, the tables,
// the plotter and row table, the fade, text drawing, the timer's port bytes, the tail search.
#include <gtest/gtest.h>

#include "show_machine.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "gfx/random.h"
#include "gfx/velmhigh.h"
#include "gfx/vga.h"
#include "main/findtail.h"
#include "main/main.h"
#include "main/sound_dialog.h"
#include "main/tail_marker.h"
#include "parts/biglogo.h"
#include "parts/boing.h"
#include "parts/dots3d.h"
#include "pc/machine.h"
#include "pc/pit.h"
#include "pc/ports.h"
#include "pc/vga.h"
#include "system/c8253.h"
#include "system/runtime.h"
#include "system/show_data.h"
#include "system/tick.h"

namespace {

// The tests call the show's functions directly and compare what they leave in globals, video
// memory and recorded port writes with values worked out beforehand. The fixture starts the
// machine before each test body, and FindTailTest then powers it on again with a scratch file as
// its executable. The text tests depend on order: FontData must point at a font and MeasureGlyphs
// must run before DrawText. The timer tests likewise set the rate and a hook before time is spent.
class SpineTest : public ::testing::Test {
 protected:
  void SetUp() override { StartShowMachine(); }
};

// The first loop relies on the seed being zero after SetUp. Each call steps it to seed *
// 134'775'813 + 1 modulo 2^32, so 0 gives 1 and 1 gives 134'775'814.
TEST_F(SpineTest, GeneratorRunsFromSeedZero) {
  const uint32_t seeds[] = {1, 134'775'814, 3'698'175'007u, 870'078'620};
  for (uint32_t s : seeds) {
    RandomInt(1);
    EXPECT_EQ(RandomSeed, s);
  }
  InitRandom();
  const uint16_t args[] = {360, 360, 2, 360, 360, 2};
  // A draw is the high half of seed * range: 134'775'814 * 360 / 2^32 is 11.3, hence 11 for the
  // second.
  const uint16_t draws[] = {0, 11, 1, 72, 98, 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(RandomInt(args[i]), draws[i]) << i;
  InitRandom();
  // The first step makes the seed 1, and 1 / 2^32 is about 2.3e-10, added here to one half. The
  // tolerance is tight enough to reject a plain 0.5.
  EXPECT_NEAR(RandomReal(), 0.5000000002, 1e-10);
  EXPECT_EQ(RandomInt(0), 0);
}

TEST_F(SpineTest, RoundingRules) {
  // Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, while Trunc drops the fraction
  // toward zero. 0.49999999999999994 is the largest double below one half: adding 0.5 and
  // truncating would turn it into 1.
  struct Case {
    double value;
    int32_t round, trunc;
  } cases[] = {{2.5, 2, 2},
               {3.5, 4, 3},
               {-2.5, -2, -2},
               {-2.7, -3, -2},
               {0.49, 0, 0},
               {0.49999999999999994, 0, 0},
               {-0.5, 0, 0},
               {1.5, 2, 1},
               {-1.5, -2, -1},
               {2'147'483'646.5, 2'147'483'646, 2'147'483'646},
               {-2'147'483'647.5, -2'147'483'648, -2'147'483'647},
               {1e-300, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(Round(c.value), c.round) << c.value;
    EXPECT_EQ(Trunc(c.value), c.trunc) << c.value;
  }
  // Over the whole range a show's value can take, at every scale: nearbyint's integer.
  uint64_t bits = 1;
  for (int i = 0; i < 200'000; ++i) {
    bits = bits * 6'364'136'223'846'793'005u + 1'442'695'040'888'963'407u;
    // The top 53 bits over 2^53 fill a double's precision exactly. The fixed starting state
    // repeats the same values on every run.
    double unit = static_cast<double>(bits >> 11) / 9'007'199'254'740'992.0;  // [0, 1)
    double value = (unit * 2 - 1) * std::ldexp(1.0, i % 32);
    if (i % 3 == 0) value = std::floor(value) + 0.5;  // the ties
    // nearbyint follows the current rounding mode, so this holds only while that is the default,
    // nearest with ties to even.
    ASSERT_EQ(Round(value), static_cast<int32_t>(std::nearbyint(value))) << value;
    ASSERT_EQ(Trunc(value), static_cast<int32_t>(std::trunc(value))) << value;
  }
}

TEST_F(SpineTest, ParseNumber) {
  // Leading blanks are accepted, but a trailing one or any stray character makes the result 0,
  // which a caller can't tell from a typed zero. Hex takes all 32 bits, so $FFFFFFFF is -1, while
  // decimals must fit a signed 32-bit value.
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {{"22050", 22'050}, {"   22050", 22'050},
               {"22050 ", 0},     {"abc", 0},
               {"", 0},           {"-", 0},
               {"+17", 17},       {"-17", -17},
               {"70000", 70'000}, {"$FF", 255},
               {"$ff", 255},      {"$FFFFFFFF", -1},
               {"$100000000", 0}, {"2147483647", 2'147'483'647},
               {"2147483648", 0}, {"-2147483648", INT32_MIN},
               {"12a", 0},        {"$", 0}};
  for (const Case& c : cases) EXPECT_EQ(ParseNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST_F(SpineTest, SineTablesMatchTheirSamples) {
  // 256 steps make a full circle around 126 with amplitude 126. The cosine is the sine 64 entries
  // ahead: cosine 0 and sine 64 are both 252.
  struct Row {
    int i, sine, cosine;
  } rows[] = {{0, 126, 252}, {1, 129, 252}, {32, 215, 215}, {64, 252, 126},
              {128, 126, 0}, {160, 37, 37}, {192, 0, 126},  {255, 123, 252}};
  for (const Row& r : rows) {
    EXPECT_EQ(SinTable[r.i], r.sine) << r.i;
    EXPECT_EQ(CosTable[r.i], r.cosine) << r.i;
  }
}

TEST_F(SpineTest, RowTableWrapsAndPlotterCorners) {
  // Offsets are y * 320 kept in 16 bits: 205 * 320 = 65'600, which wraps to 64.
  EXPECT_EQ(RowOffset[204], 65'280);
  EXPECT_EQ(RowOffset[205], 64);
  // Columns count from 1 and rows from 0, so (320, 199) lands on 199 * 320 + 319 = 63'999.
  PutPixelLinear(1, 0, 7);
  PutPixelLinear(320, 199, 9);
  EXPECT_EQ(pc::VideoMemory()[0], 7);
  EXPECT_EQ(pc::VideoMemory()[63'999], 9);
}

TEST_F(SpineTest, FadeStepMovesOneStepAtATime) {
  FadeStep();  // equal palettes: nothing moves
  for (int i = 0; i < pc::kDacBytes; ++i) ASSERT_EQ(WorkPalette[i], 0);
  TargetPalette[5] = 63;
  WorkPalette[6] = 40;
  int calls = 0;
  while (WorkPalette[5] != 63) {
    FadeStep();
    ++calls;
  }
  // Byte 5 needs 63 steps up. Byte 6 needs only 40 down and must then rest at 0 for the other 23
  // calls.
  EXPECT_EQ(calls, 63);
  EXPECT_EQ(WorkPalette[6], 0);
}

// A font of two glyphs: "A" two columns wide with a gap column before it, "B" 16 wide.
std::vector<uint8_t> TestFont() {
  // Each glyph is 13 rows of 16 bytes, 208 in all, and the 72 glyphs cover codes 33 to 104.
  std::vector<uint8_t> font(72 * 208, 0);
  uint8_t* a = &font[('A' - 33) * 208];
  a[0 * 16 + 1] = 1;
  a[12 * 16 + 2] = 2;
  uint8_t* b = &font[('B' - 33) * 208];
  for (int r = 0; r < 13; ++r) b[r * 16 + 15] = 1;
  return font;
}

TEST_F(SpineTest, GlyphWidthsAreTheRightmostUsedColumn) {
  std::vector<uint8_t> font = TestFont();
  // FontData points into this vector, which must outlive every use of the font in the test.
  FontData = font.data();
  MeasureGlyphs();
  EXPECT_EQ(GlyphWidth[' '], 7);
  EXPECT_EQ(GlyphWidth['A'], 3);
  EXPECT_EQ(GlyphWidth['B'], 16);
  EXPECT_EQ(GlyphWidth['#'], 0);
  // Codes 110 and 200 lie beyond the font's last glyph, 104, and measure 0 like an empty one.
  EXPECT_EQ(GlyphWidth[110], 0);
  EXPECT_EQ(GlyphWidth[200], 0);
}

TEST_F(SpineTest, DrawTextRevealBlanksAndLineBreaks) {
  std::vector<uint8_t> font = TestFont();
  FontData = font.data();
  MeasureGlyphs();
  ClearVirtualScreen();
  auto at = [](int x, int y) { return VirtualScreen[y * 320 + x]; };

  TextReveal = 0;
  DrawText(10, 10, "A", 5, 6, 1);
  EXPECT_EQ(at(11, 11), 0);

  TextReveal = 100;
  DrawText(10, 10, "A", 5, 6, 1);  // columns 10..12, rows 11..23
  // Font value 1 takes the first colour and 2 the second. Glyph row 0 is drawn one row below the
  // given y.
  EXPECT_EQ(at(11, 11), 5);
  EXPECT_EQ(at(12, 23), 6);

  ClearVirtualScreen();
  DrawText(0, 0, " #A", 5, 6, 2);  // blank: 7 + 2; "#": 0 + 2; "A" at pen 11
  EXPECT_EQ(at(12, 1), 5);

  ClearVirtualScreen();
  DrawText(20, 0, "A|A", 5, 6, 1);  // second line at x + spacing, 14 rows down
  EXPECT_EQ(at(21, 1), 5);
  EXPECT_EQ(at(22, 15), 5);

  ClearVirtualScreen();
  TextReveal = 2;
  // With no spacing the pens stand at 0, 3 and 6, so the glyphs' column 1 falls on x 1, 4 and 7.
  DrawText(0, 0, "AAA", 5, 6, 0);  // only two characters
  EXPECT_EQ(at(1, 1), 5);
  EXPECT_EQ(at(4, 1), 5);
  EXPECT_EQ(at(7, 1), 0);

  ClearVirtualScreen();
  TextReveal = 100;
  DrawText(304, 0, "B", 5, 6, 0);  // a 16-wide glyph at 304 just fits
  EXPECT_EQ(at(319, 1), 5);
  // A column too many would spill into the start of the next row.
  EXPECT_EQ(at(0, 2), 0);
}

TEST_F(SpineTest, BandCopiesTouchOnlyTheirRows) {
  // Every pixel holds its row number plus one, so a copied value names its source row and 0 means
  // untouched.
  for (int i = 0; i < 64'000; ++i) VirtualScreen[i] = static_cast<uint8_t>(1 + i / 320);
  std::memset(pc::VideoMemory(), 0, 64'000);
  ShowCreditsBand();
  EXPECT_EQ(pc::VideoMemory()[65 * 320 + 319], 0);
  EXPECT_EQ(pc::VideoMemory()[66 * 320], 67);
  EXPECT_EQ(pc::VideoMemory()[197 * 320 + 319], 198);
  EXPECT_EQ(pc::VideoMemory()[198 * 320], 0);
  ShowGouraudBand();
  EXPECT_EQ(pc::VideoMemory()[1 * 320], 31);  // buffer row 30 on screen row 1
  ShowDotsBand();
  EXPECT_EQ(pc::VideoMemory()[66 * 320], 41);    // buffer row 40 on screen row 66
  EXPECT_EQ(pc::VideoMemory()[184 * 320], 159);  // buffer row 158 on screen row 184
}

std::vector<std::pair<uint16_t, uint8_t>> port_writes;

TEST_F(SpineTest, TimerPortBytes) {
  port_writes.clear();
  pc::SetPortTap([](uint16_t port, uint8_t value) { port_writes.emplace_back(port, value); });
  SetTimerRate(kTickRateHz);
  RestoreTimerRate();
  pc::SetPortTap(nullptr);
  // 0x36 selects channel 0, low byte then high byte, mode 3. The divisor 0x3E25 is 15'909, or
  // 1'193'182 Hz / 75. A count of 0 stands for 65'536, the slowest rate.
  std::vector<std::pair<uint16_t, uint8_t>> expected = {{0x43, 0x36}, {0x40, 0x25}, {0x40, 0x3E},
                                                        {0x43, 0x36}, {0x40, 0},    {0x40, 0}};
  EXPECT_EQ(port_writes, expected);
  EXPECT_EQ(pc::PitDivisor(), 65'536u);
}

int32_t hook_ticks_seen = 0;
void CountingTick() { ++hook_ticks_seen; }

TEST_F(SpineTest, TicksCountAt75HzOnceHooked) {
  SetTimerRate(kTickRateHz);
  SetTickHook(NoTick, "NoTick");
  HookTick();
  pc::Spend(pc::kPicosPerSecond / 10);
  EXPECT_GT(TickCount, 0);  // ticks arrive before any part runs
  TickCount = 0;
  hook_ticks_seen = 0;
  SetTickHook(CountingTick, "CountingTick");
  // The tenth of a second before was about 7.5 tick periods, so this second runs from 7.5 to 82.5
  // and takes in ticks 8 to 82. Starting mid-period keeps the count of 75 clear of an edge.
  pc::Spend(pc::kPicosPerSecond);
  EXPECT_EQ(TickCount, 75);
  EXPECT_EQ(hook_ticks_seen, 75);
  UnhookTick();
  pc::Spend(pc::kPicosPerSecond);
  EXPECT_EQ(TickCount, 75);
}

// FindTail over files made for the purpose.
class FindTailTest : public SpineTest {
 protected:
  void TearDown() override {
    std::remove(path_.c_str());
    SpineTest::TearDown();
  }
  int32_t Scan(const std::string& bytes) {
    const std::string& path = path_;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // FindTail looks for them. Opening it also truncates the previous case's file.
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    pc::PowerOn({.profile = nullptr, .memory_kb = 600, .exe_path = path});
    VirtualScreen = nullptr;
    InitVelmhigh();
    return FindTail();
  }
  // The explicit length keeps all 13 bytes even if one of them is zero.
  static std::string Marker() { return std::string(reinterpret_cast<const char*>(TailMarker), 13); }
  std::string path_ = ::testing::TempDir() + "/findtail.bin";
};

TEST_F(FindTailTest, Cases) {
  std::string marker = Marker();
  std::string wrong = marker;
  // Only the last byte differs, so a comparison that stopped early would accept it.
  wrong[12] ^= 1;
  // A match is a zero byte followed by the 13-byte marker, and the result is the offset just past
  // it, or 0 when none is found. The search goes by blocks of 64'000 bytes: a zero at 63'999 with
  // its marker in the next block is not found, while one at 64'000 gives 64'000 + 14.
  struct Case {
    const char* what;
    std::string bytes;
    int32_t result;
  } cases[] = {
      {"empty file", "", 0},
      {"no tail", std::string(100'000, 'x'), 0},
      {"own copy behind a 1 passed over",
       std::string("ab\x01") + marker + std::string(10, 'y') + std::string(1, '\0') + marker +
           "DATA",
       3 + 13 + 10 + 14},
      {"twelve bytes right, one wrong",
       std::string(1, '\0') + wrong + std::string(1, '\0') + marker, 14 + 14},
      {"straddling two blocks", std::string(63'999, 'z') + std::string(1, '\0') + marker, 0},
      {"second block", std::string(64'000, 'z') + std::string(1, '\0') + marker, 64'014},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.bytes), c.result) << c.what;
}

}  // namespace

// The program entry puts every module with state back to its program-start values, so that the
// show run again from power-on (a jump back) starts as the first run did.
TEST(ModuleInits, InitModulesPutsEveryModuleBack) {
  // This test is outside the fixture and must start the machine itself.
  StartShowMachine();
  LogoPos = LogoSpeed = LogoBounce = LogoGravity = 3;
  BurstX = BurstY = LastBurst = 7;
  DotScale = DotCount = 9;
  DotSin[5] = 1;
  InputLine = "typed";
  SilentMode = true;
  MusicOffset = 5;
  InitModules();
  EXPECT_EQ(LogoPos + LogoSpeed + LogoBounce + LogoGravity, 0);
  // The burst starts at the middle of the 320 x 200 screen, so clearing everything to zero would
  // not restore it.
  EXPECT_EQ(BurstX, 160);
  EXPECT_EQ(BurstY, 100);
  EXPECT_EQ(LastBurst, 0);
  EXPECT_EQ(DotScale + DotCount, 0);
  EXPECT_EQ(DotSin[5], 0);
  EXPECT_EQ(InputLine, "");
  EXPECT_FALSE(SilentMode);
  EXPECT_EQ(MusicOffset, 0);
}
