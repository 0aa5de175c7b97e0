// Live pacing against the host's monotonic clock; sleeping is done by the kernel (no spinning).
#include "host/shared/pacer.h"

#include <signal.h>
#include <time.h>

#include <atomic>
#include <cerrno>

namespace {

// Paces the show by mapping machine time to the monotonic clock from one bearing. WaitForFrame
// reads the clock, drops the bearing if the process was continued since its last call, lets
// StepFor work out the due moment, and sleeps until then. The signal handler shares only this
// counter with the rest.
std::atomic<int> continues{0};
static_assert(std::atomic<int>::is_always_lock_free, "the SIGCONT handler stores it");

void OnContinue(int) { continues.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

void CatchContinue() {
  struct sigaction action {};
  action.sa_handler = OnContinue;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &action, nullptr);
}

int ContinueCount() { return continues.load(std::memory_order_relaxed); }

int64_t WallNowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

void SleepUntilWallNs(int64_t wall_ns) {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(wall_ns / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(wall_ns % 1'000'000'000);
  // The deadline is absolute, so going back to sleep after a signal does not lengthen the wait.
  // SA_RESTART does not resume this call, hence the loop.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

void Pacer::SetBearing(pc::Picos origin_ps, int64_t origin_wall_ns) {
  origin_ps_ = origin_ps;
  origin_wall_ns_ = origin_wall_ns;
  have_bearing_ = true;
}

// Picoseconds over 1000 are nanoseconds: 5'000'000 ps past the origin is due 5'000 ns after it.
int64_t Pacer::WallFor(pc::Picos t) const { return origin_wall_ns_ + (t - origin_ps_) / 1000; }

int64_t Pacer::LatenessNs(pc::Picos frame_ps, int64_t wall_now_ns) const {
  return wall_now_ns - WallFor(frame_ps);
}

Pacer::Step Pacer::StepFor(pc::Picos frame_ps, int64_t wall_now_ns) {
  // The frame that sets the bearing is due at once, with lateness 0, so it is shown.
  if (!have_bearing_) SetBearing(frame_ps, wall_now_ns);
  Step step;
  step.due_ns = WallFor(frame_ps);
  step.show = InTimeToShow(wall_now_ns - step.due_ns);
  return step;
}

bool Pacer::WaitForFrame(pc::Picos frame_ps) {
  int64_t now = WallNowNs();
  if (int count = ContinueCount(); count != continues_seen_) {
    continues_seen_ = count;
    have_bearing_ = false;  // stopped by Ctrl-Z: the time it stood still is not made up
  }
  Step step = StepFor(frame_ps, now);
  if (step.due_ns > now) SleepUntilWallNs(step.due_ns);
  return step.show;
}
