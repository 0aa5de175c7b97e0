// Live pacing against the host's monotonic clock; sleeping is done by the kernel (no spinning).
#include "host/pacer.h"

#include <time.h>

#include <cerrno>

namespace {

// One frame of the 70 Hz mode: 800 x 449 dots at 25.175 MHz.
constexpr int64_t kFrameNs = 14'268'122;

}  // namespace

int64_t WallNowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

void SleepUntilWallNs(int64_t wall_ns) {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(wall_ns / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(wall_ns % 1'000'000'000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

void Pacer::SetBearing(pc::Picos origin_ps, int64_t origin_wall_ns) {
  origin_ps_ = origin_ps;
  origin_wall_ns_ = origin_wall_ns;
  have_bearing_ = true;
}

int64_t Pacer::WallFor(pc::Picos t) const { return origin_wall_ns_ + (t - origin_ps_) / 1000; }

int64_t Pacer::LatenessNs(pc::Picos frame_ps, int64_t wall_now_ns) const {
  return wall_now_ns - WallFor(frame_ps);
}

bool Pacer::WaitForFrame(pc::Picos frame_ps) {
  int64_t now = WallNowNs();
  if (!have_bearing_) {
    SetBearing(frame_ps, now);
    return true;
  }
  int64_t late = LatenessNs(frame_ps, now);
  if (late < 0) {
    SleepUntilWallNs(WallFor(frame_ps));
    return true;
  }
  return late <= kFrameNs;
}
