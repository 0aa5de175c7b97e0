// The opening picture: where the picture lands and that it is drawn in the dark, the
// monochrome colours and the pacing of the fades, and the timing with an unreadable picture.
#include <gtest/gtest.h>

#include "show_machine.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "gfx/random.h"
#include "gfx/velmhigh.h"
#include "gfx/vga.h"
#include "parts/intro.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/sinks.h"
#include "pc/trace.h"
#include "pc/vga.h"
#include "system/c8253.h"
#include "system/show_data.h"
#include "system/tick.h"

namespace {

constexpr int kJunkBytes = 1'000;  // stands for the program's own bytes before the tail

// Every displayed frame: its tick, the DAC, and the picture rectangle's state.
struct Shot {
  int32_t tick;
  std::array<uint8_t, pc::kDacBytes> dac;
  bool drawn;          // the first and last picture pixels are on screen
  bool outside_clear;  // nothing is written outside the picture's rectangle
  bool any_pixel;      // some pixel is not colour 0
};

class ShotSink : public pc::FrameSink {
 public:
  void OnFrame(const pc::Frame& f) override {
    if (f.mode != pc::VideoMode::kMode13) return;
    Shot s{f.tick, {}, false, true, false};
    std::memcpy(s.dac.data(), f.dac, pc::kDacBytes);
    s.drawn = f.pixels[60 * 320 + 23] == expect_first && f.pixels[141 * 320 + 296] == expect_last;
    for (int y = 0; y < 200 && s.outside_clear; ++y) {
      for (int x = 0; x < 320; ++x) {
        bool inside = x >= 23 && x <= 296 && y >= 60 && y <= 141;
        if (f.pixels[y * 320 + x] != 0) s.any_pixel = true;
        if (!inside && f.pixels[y * 320 + x] != 0) {
          s.outside_clear = false;
          break;
        }
      }
    }
    shots.push_back(s);
  }
  uint8_t expect_first = 0, expect_last = 0;
  std::vector<Shot> shots;
};

class IntroTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One file a test: tests run side by side, each in a process of its own.
    exe_path = ::testing::TempDir() + "intro_test_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin";
    picture.resize(kPictureBytes);
    for (int i = 0; i < kPictureBytes; ++i) picture[i] = static_cast<uint8_t>(1 + i % 250);
    std::ofstream out(exe_path, std::ios::binary);
    std::vector<char> junk(kJunkBytes, static_cast<char>(0xEE));
    out.write(junk.data(), kJunkBytes);
    out.write(reinterpret_cast<const char*>(picture.data()), kPictureBytes);
  }
  void TearDown() override {
    pc::RemoveFrameSink(&sink);
    if (TickHooked()) UnhookTick();
    std::remove(exe_path.c_str());
  }

  void PowerUp(const std::string& path) {
    StartShowMachine({.exe_path = path});
    SetTestPalette();
    DataOffset = kJunkBytes;
    SetTimerRate(kTickRateHz);
    HookTick();
    TickCount = 0;
    sink.expect_first = picture[0];
    sink.expect_last = picture[kPictureBytes - 1];
    pc::AddFrameSink(&sink);
  }

  // The picture's palette as the art gives it.
  void SetTestPalette() {
    palette.fill(0);
    const uint8_t warm[8][3] = {{63, 54, 36}, {63, 45, 27}, {54, 36, 18}, {45, 27, 9},
                                {36, 18, 9},  {27, 9, 0},   {18, 0, 0},   {9, 0, 0}};
    for (int i = 0; i < 8; ++i) std::memcpy(&palette[(1 + i) * 3], warm[i], 3);
    for (int i = 9; i <= 15; ++i) {
      uint8_t g = static_cast<uint8_t>(9 * (i - 8));
      palette[i * 3] = palette[i * 3 + 1] = palette[i * 3 + 2] = g;
    }
    palette[23 * 3 + 1] = 11;
    palette[23 * 3 + 2] = 20;
    for (int i = 144; i <= 254; ++i) {
      palette[i * 3 + 1] = static_cast<uint8_t>(22 * (i - 144) / 110);
      palette[i * 3 + 2] = static_cast<uint8_t>(30 * (i - 144) / 110);
    }
    palette[255 * 3] = palette[255 * 3 + 1] = palette[255 * 3 + 2] = 63;
    PicturePalette = palette.data();
  }

  static std::array<uint8_t, 3> Entry(const Shot& s, int i) {
    return {s.dac[i * 3], s.dac[i * 3 + 1], s.dac[i * 3 + 2]};
  }

  std::string exe_path;
  std::vector<uint8_t> picture;
  std::array<uint8_t, pc::kDacBytes> palette;
  ShotSink sink;
};

TEST_F(IntroTest, PictureIsDrawnInTheDarkAndOnlyInItsRectangle) {
  PowerUp(exe_path);
  RunIntro();
  ASSERT_FALSE(sink.shots.empty());
  int dark_drawn = 0;
  for (const Shot& s : sink.shots) {
    if (s.tick >= 900) break;  // the end clears the screen
    EXPECT_TRUE(s.outside_clear) << "tick " << s.tick;
    if (s.tick < 53 && s.any_pixel) {
      dark_drawn += s.drawn;
      for (int i = 0; i < pc::kDacBytes; ++i)
        ASSERT_EQ(s.dac[i], 0) << "tick " << s.tick << " byte " << i;
    }
    if (s.tick >= 53) {
      EXPECT_TRUE(s.drawn) << "tick " << s.tick;
    }
  }
  EXPECT_GT(dark_drawn, 30);
}

TEST_F(IntroTest, MonochromePhaseAndFadePacing) {
  PowerUp(exe_path);
  RunIntro();
  // The frames on which entry 15 changes: one step per three frames in the fade-in, then one
  // per two frames toward its real colour.
  // Counted from the blacked-out start, not from the start-up colours.
  size_t first = 0;
  while (first < sink.shots.size() && !sink.shots[first].any_pixel) ++first;
  std::vector<size_t> changes;
  for (size_t i = first + 1; i < sink.shots.size(); ++i) {
    if (Entry(sink.shots[i], 15) != Entry(sink.shots[i - 1], 15)) changes.push_back(i);
  }
  ASSERT_GE(changes.size(), 23u + 40u);
  EXPECT_GE(sink.shots[changes[0]].tick, 53);
  for (int k = 1; k < 23; ++k) EXPECT_EQ(changes[k] - changes[k - 1], 3u) << k;
  const Shot& plateau = sink.shots[changes[22]];
  EXPECT_EQ(Entry(plateau, 15), (std::array<uint8_t, 3>{11, 11, 23}));
  EXPECT_EQ(Entry(plateau, 1), (std::array<uint8_t, 3>{9, 9, 19}));
  for (int k = 24; k < 23 + 40; ++k) EXPECT_EQ(changes[k] - changes[k - 1], 2u) << k;

  // Entry 23 holds at (4, 2, 2) and the teal ramp stays black until the hold at tick 550.
  for (const Shot& s : sink.shots) {
    if (!s.drawn) continue;  // the start-up colours before the part blacks them out
    if (s.tick >= 540) break;
    EXPECT_LE(s.dac[23 * 3], 4);
    EXPECT_EQ(Entry(s, 254), (std::array<uint8_t, 3>{0, 0, 0})) << "tick " << s.tick;
  }
  bool teal_seen = false, white_seen = false;
  for (const Shot& s : sink.shots) {
    teal_seen |= Entry(s, 254) == std::array<uint8_t, 3>{0, 22, 30};
    white_seen |= Entry(s, 15) == std::array<uint8_t, 3>{63, 63, 63};
  }
  EXPECT_TRUE(teal_seen);
  EXPECT_TRUE(white_seen);
}

TEST_F(IntroTest, UnreadablePictureShowsNothingAndKeepsTheTiming) {
  PowerUp(::testing::TempDir() + "no_such_program.exe");
  size_t heap_before = pc::DosHeapFree();
  RunIntro();
  EXPECT_GE(TickCount, 925);
  EXPECT_LE(TickCount, 945);
  EXPECT_EQ(pc::DosHeapFree(), heap_before);
  for (const Shot& s : sink.shots) {
    ASSERT_FALSE(s.any_pixel) << "tick " << s.tick;
  }
  const uint8_t* video = pc::VideoMemory();
  for (int i = 0; i < 64'000; ++i) ASSERT_EQ(video[i], 0) << i;
}

TEST_F(IntroTest, LeavesEverythingBlackWithNoTick) {
  PowerUp(exe_path);
  RunIntro();
  EXPECT_EQ(TickHook, NoTick);
  EXPECT_TRUE(pc::InterruptsEnabled());
  for (int i = 0; i < 1536; ++i) ASSERT_EQ(Palettes[i], 0) << i;
  for (int i = 0; i < 64'000; ++i) {
    ASSERT_EQ(pc::VideoMemory()[i], 0) << i;
    ASSERT_EQ(VirtualScreen[i], 0) << i;
  }
}

}  // namespace
