// Live pacing: the bearing after Ctrl-Z and the audio device's pulls lined up with the pictures.
#include <gtest/gtest.h>
#include <signal.h>

#include "host/live/audio_out.h"
#include "host/shared/pacer.h"
#include "pc/vga.h"

namespace {

constexpr int kRate = 44'100;
constexpr int64_t kLatencyNs = 1024 * 1'000'000'000LL / kRate;  // one 1,024-frame buffer

TEST(AudioAlignmentTest, SkipsWhatALatePullMissedAndHoldsAnEarlyOneBack) {
  struct Case {
    const char* what;
    int64_t wall_ns;  // the pull's time, the anchor at 1 s
    int64_t pulled;
    int64_t skip, hold;
  } cases[] = {
      // A pull made a buffer before the anchor is heard at it: nothing to correct.
      {"on time", 1'000'000'000 - kLatencyNs, 0, 0, 0},
      // Within half a buffer: the device's own jitter.
      {"jitter", 1'000'000'000 - kLatencyNs + 10'000'000, 0, 0, 0},
      // The first pull of a device that started 235 ms late: the music is taken on to where
      // the pictures are.
      {"stalled", 1'235'000'000 - kLatencyNs, 0, 10'363, 0},
      // A start half a second ahead of the pictures: a whole buffer of silence, then again.
      {"early", 500'000'000 - kLatencyNs, 0, 0, 1024},
      // A device that fell behind later on.
      {"behind", 2'000'000'000 - kLatencyNs, 30'000, 14'100, 0},
      {"ahead", 2'000'000'000 - kLatencyNs, 44'100 + 800, 0, 800},
  };
  for (const Case& c : cases) {
    AudioAlignment a{1'000'000'000, c.pulled};
    int64_t skip = -1, hold = -1;
    a.Correction(c.wall_ns, kLatencyNs, kRate, 1024, &skip, &hold);
    EXPECT_EQ(skip, c.skip) << c.what;
    EXPECT_EQ(hold, c.hold) << c.what;
  }
}

TEST(PacerTest, TakesANewBearingAfterAContinueInsteadOfRacing) {
  CatchContinue();
  Pacer pacer;
  int64_t now = WallNowNs();
  // Stopped for ten seconds: every frame due in that time is late.
  pacer.SetBearing(0, now - 10'000'000'000);
  pc::Picos frame_ps = 1'000'000'000'000;  // 1 s of machine time
  EXPECT_FALSE(pacer.WaitForFrame(frame_ps));
  int before = ContinueCount();
  raise(SIGCONT);
  EXPECT_EQ(ContinueCount(), before + 1);
  EXPECT_TRUE(pacer.WaitForFrame(frame_ps));
  // The frame after it is due one frame later, not ten seconds ago.
  int64_t late = pacer.LatenessNs(frame_ps + pc::kFramePeriodNs * 1000, WallNowNs());
  EXPECT_LT(late, 0);
  EXPECT_GT(late, -20'000'000);
}

}  // namespace
