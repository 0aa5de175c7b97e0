// The seek bar's thumbnails: which slot shows a tick, the pictures shrunk by the mean of each
// 4 x 4, the records the maker sends read back through a real pipe as they come in pieces, and
// the window's scaler drawing one over the picture.
#include "host/shared/thumbnail.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "host/live/window/thumbnail_feed.h"
#include "host/live/window/window_blit.h"
#include "host/shared/controls.h"
#include "system/tick.h"

namespace {

TEST(Thumbnails, EachTickIsShownByItsSecondOrItsPartsFirstFrame) {
  struct Case {
    int32_t tick;
    int slot;
  };
  int boing = PartAtTick(7250);
  const Case cases[] = {
      {0, 0},
      {74, 0},
      {75, 1},
      {7249, 96},                        // the second 1:36 begins in the part before
      {7250, ThumbnailPartSlot(boing)},  // the part begins after the second's first tick
      {7274, ThumbnailPartSlot(boing)},  //
      {7275, 97},                        // the next second begins inside the part
      {5850, 78},                        // a part that begins on a second's first tick
      {kShowLastTick, ThumbnailSeconds() - 1},
      {kShowLastTick + 500, ThumbnailSeconds() - 1},
  };
  EXPECT_EQ(ThumbnailSeconds(), kShowLastTick / kTickRateHz + 1);
  EXPECT_EQ(ThumbnailSlots(), ThumbnailSeconds() + kShowPartCount);
  for (const Case& c : cases) EXPECT_EQ(ThumbnailSlotAt(c.tick), c.slot) << "tick " << c.tick;
  EXPECT_EQ(ThumbnailCaption(4500, 6), "1:00  7/14 Plasma");
  EXPECT_EQ(ThumbnailCaption(20, -1), "0:00");
}

// The spans the page looks a tick's slot up in say what ThumbnailSlotAt says at every tick.
TEST(Thumbnails, TheSpansAreTheSlotsAlongTheShow) {
  std::vector<ThumbnailSpan> spans = ThumbnailSpans();
  ASSERT_FALSE(spans.empty());
  EXPECT_EQ(spans.front().from_tick, 0);
  size_t at = 0;
  for (int32_t tick = 0; tick <= kShowLastTick; ++tick) {
    while (at + 1 < spans.size() && spans[at + 1].from_tick <= tick) ++at;
    ASSERT_EQ(spans[at].slot, ThumbnailSlotAt(tick)) << "tick " << tick;
  }
}

// The maker's taker: a part's first mode-13h frame and the first frame at or past each second's
// first tick (one frame for several seconds when the ticks jump), text frames never; done once
// the last second's is given.
TEST(Thumbnails, TheTakerGivesEachSlotAtItsFirstFrame) {
  std::vector<uint8_t> pixels(pc::kMode13Width * pc::kMode13Height, 0), dac(pc::kDacBytes, 0);
  pc::Frame frame{};
  frame.pixels = pixels.data();
  frame.dac = dac.data();
  ThumbnailTaker taker;
  std::vector<std::pair<int, int32_t>> given;  // slot, frame tick
  auto take = [&](const ThumbnailRecord& t) { given.emplace_back(t.slot, t.frame_tick); };
  auto at = [&](int32_t tick, int part, pc::VideoMode mode = pc::VideoMode::kMode13) {
    frame.tick = tick;
    frame.mode = mode;
    return taker.OnFrame(frame, part, take);
  };
  at(0, -1, pc::VideoMode::kText);
  EXPECT_TRUE(given.empty());
  at(0, 0);
  at(1, 0);
  at(76, 0);
  at(300, 1);  // a part begins, and the seconds 2 to 4 have no frame of their own
  std::vector<std::pair<int, int32_t>> want = {{ThumbnailPartSlot(0), 0},
                                               {0, 0},
                                               {1, 76},
                                               {ThumbnailPartSlot(1), 300},
                                               {2, 300},
                                               {3, 300},
                                               {4, 300}};
  EXPECT_EQ(given, want);
  int32_t last = ThumbnailTick(ThumbnailSeconds() - 1);
  EXPECT_FALSE(at(last - 1, 1));
  EXPECT_TRUE(at(last, 1));
  EXPECT_EQ(given.back().first, ThumbnailSeconds() - 1);
}

TEST(Thumbnails, EachPixelIsTheRoundedMeanOfItsFourByFour) {
  std::vector<uint8_t> pixels(pc::kMode13Width * pc::kMode13Height, 0);
  std::vector<uint8_t> dac(pc::kDacBytes, 0);
  dac[3] = dac[4] = dac[5] = 63;  // entry 1 white (255)
  dac[6] = 21;                    // entry 2 a red of 6-bit 21 (84 in 8 bits)
  // The thumbnail's pixel (1, 0): half white, half black; (2, 0): all red; (0, 1): one white.
  for (int y = 0; y < 4; ++y) {
    for (int x = 4; x < 8; ++x) pixels[y * 320 + x] = x < 6 ? 1 : 0;
    for (int x = 8; x < 12; ++x) pixels[y * 320 + x] = 2;
  }
  pixels[5 * 320 + 3] = 1;
  std::vector<uint8_t> rgb(kThumbnailBytes);
  ScaleThumbnail(pixels.data(), dac.data(), rgb.data());
  auto at = [&](int x, int y, int c) { return rgb[(y * kThumbnailWidth + x) * 3 + c]; };
  EXPECT_EQ(at(0, 0, 0), 0);
  EXPECT_EQ(at(1, 0, 0), 128);  // 8 x 255 / 16, rounded
  EXPECT_EQ(at(1, 0, 2), 128);
  EXPECT_EQ(at(2, 0, 0), pc::DacTo8Bit(21));
  EXPECT_EQ(at(2, 0, 1), 0);
  EXPECT_EQ(at(0, 1, 1), 16);  // 255 / 16, rounded
}

// The feed reads the records from a real pipe however they are cut, keeps each in its slot
// with the part it shows, skips a record of no slot, and lets go of the pipe at its end.
TEST(Thumbnails, TheFeedKeepsEachRecordAsItComesInPieces) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
  ThumbnailFeed feed;
  feed.SetStart([&](int* fd, pid_t* pid) {
    *fd = ends[0];
    *pid = -1;
    return true;
  });
  feed.Begin();
  std::vector<uint8_t> rgb(kThumbnailBytes, 7), stream;
  auto add = [&](int slot, int part, uint8_t value) {
    rgb.assign(kThumbnailBytes, value);
    std::vector<uint8_t> record(kThumbnailRecordBytes);
    EncodeThumbnailRecord(ThumbnailRecord{slot, slot * 75, part, rgb.data()}, record.data());
    stream.insert(stream.end(), record.begin(), record.end());
  };
  add(3, 0, 30);
  add(ThumbnailSlots(), 2, 99);  // no such slot
  add(ThumbnailPartSlot(6), 6, 60);
  int part = -1;
  EXPECT_FALSE(feed.Poll());
  // The first record cut before its end: nothing yet; then the rest.
  ASSERT_EQ(write(ends[1], stream.data(), 100), 100);
  EXPECT_FALSE(feed.Poll());
  EXPECT_EQ(feed.At(3, &part), nullptr);
  EXPECT_EQ(part, -1);
  size_t rest = stream.size() - 100;
  ASSERT_EQ(write(ends[1], stream.data() + 100, rest), static_cast<ssize_t>(rest));
  close(ends[1]);
  EXPECT_TRUE(feed.Poll());
  const uint8_t* three = feed.At(3, &part);
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(part, 0);
  EXPECT_EQ(three[0], 30);
  EXPECT_EQ(three[kThumbnailBytes - 1], 30);
  const uint8_t* plasma = feed.At(ThumbnailPartSlot(6), &part);
  ASSERT_NE(plasma, nullptr);
  EXPECT_EQ(part, 6);
  EXPECT_EQ(plasma[0], 60);
  EXPECT_EQ(feed.At(4, &part), nullptr);
  EXPECT_FALSE(feed.Poll());  // at the end: the pipe is closed, nothing more comes
  EXPECT_EQ(fcntl(ends[0], F_GETFD), -1);
}

// Over a 320 x 200 picture stretched to 640 x 480, an inset on the picture's rectangle
// (10, 20, 80, 50) covers the output's (20, 48) to (180, 168), each of its pixels shown
// nearest, in the target's own channel order.
TEST(Thumbnails, TheWindowsScalerDrawsTheInsetOverThePicture) {
  WindowBlit blit;
  blit.SetLayout(320, 200, 0, 0, 640, 480);
  std::vector<uint8_t> pixels(320 * 200, 0);
  std::vector<uint32_t> colours(256, 0x00102030u), target(640 * 480, 0);
  auto* bytes = reinterpret_cast<uint8_t*>(target.data());
  blit.Draw(pixels.data(), colours.data(), bytes, 640 * 4);
  std::vector<uint8_t> rgb(kThumbnailBytes);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
  PictureInset inset{rgb.data(), kThumbnailWidth, kThumbnailHeight, 10, 20, 80, 50};
  PixelLayout layout{0, 8, 16, 0xFF000000u};  // R in the low byte, opaque
  BlitRows rows = blit.DrawInset(inset, layout, bytes, 640 * 4);
  EXPECT_EQ(rows.top, 48);
  EXPECT_EQ(rows.count, 120);
  EXPECT_EQ(target[47 * 640 + 100], 0x00102030u);
  EXPECT_EQ(target[48 * 640 + 19], 0x00102030u);
  EXPECT_EQ(target[48 * 640 + 180], 0x00102030u);
  EXPECT_EQ(target[168 * 640 + 100], 0x00102030u);
  for (int y = 0; y < kThumbnailHeight; y += 7) {
    for (int x = 0; x < kThumbnailWidth; x += 9) {
      const uint8_t* p = &rgb[(y * kThumbnailWidth + x) * 3];
      uint32_t want = 0xFF000000u | p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
      int ox = 20 + 2 * x + 1, oy = 48 + (12 * y + 6) / 5;  // the middle of each pixel
      EXPECT_EQ(target[oy * 640 + ox], want) << x << "," << y;
    }
  }
}

}  // namespace
