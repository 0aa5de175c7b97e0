// Live pacing: the stand-in PC's clock runs ahead and the host sleeps until the wall clock
// catches up with each frame's machine time. WallNowNs is the host's one reading of the
// monotonic clock.
#pragma once
#include <cstdint>

#include "pc/clock.h"
#include "pc/vga.h"

// Nanoseconds of the host's monotonic clock.
int64_t WallNowNs();
// Sleeps until the monotonic clock reaches `wall_ns` (returns at once when it has passed).
void SleepUntilWallNs(int64_t wall_ns);

// Ctrl-Z: the wall clock goes on while the process is stopped. Installs a SIGCONT handler; after
// each continue the pacer takes a new bearing at the next frame and the audio device lines the
// music up anew, so the show goes on from where it stood instead of racing to catch up.
void CatchContinue();
// How many times the process was continued after a stop (safe from any thread).
int ContinueCount();

// Maps machine time to wall time from one bearing: machine time `origin_ps` happens at wall
// time `origin_wall_ns`. A new bearing is taken at the next frame after Rebase (after every
// keyboard line: the machine clock stands still while the program waits for one, and after a
// continue from Ctrl-Z).
class Pacer {
 public:
  // Called from the frame sink at the start of every displayed frame, before it is shown.
  // Sleeps until the frame is due; returns false when the host is behind by more than a frame,
  // so that the caller skips showing it and the show goes on at its pace.
  bool WaitForFrame(pc::Picos frame_ps);
  // Called after a keyboard line was read.
  void Rebase() { have_bearing_ = false; }
  // The wall time at which machine time `t` is due (valid once a frame has been paced).
  int64_t WallFor(pc::Picos t) const;
  bool HaveBearing() const { return have_bearing_; }

  // The pure part, on any clock (the page paces by its own): the moment frame `frame_ps` is due
  // at, a bearing taken at `wall_now_ns` when there is none, and whether the frame is shown
  // (false when `wall_now_ns` is more than a frame past that moment).
  struct Step {
    int64_t due_ns = 0;
    bool show = true;
  };
  Step StepFor(pc::Picos frame_ps, int64_t wall_now_ns);
  // How late (ns, negative = early) a frame is at `wall_now_ns`, and whether that is still in
  // time to show it.
  int64_t LatenessNs(pc::Picos frame_ps, int64_t wall_now_ns) const;
  static bool InTimeToShow(int64_t late_ns) { return late_ns <= pc::kFramePeriodNs; }
  void SetBearing(pc::Picos origin_ps, int64_t origin_wall_ns);

 private:
  bool have_bearing_ = false;
  int continues_seen_ = 0;
  pc::Picos origin_ps_ = 0;
  int64_t origin_wall_ns_ = 0;
};
