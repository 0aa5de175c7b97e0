// The event loop behind Spend: timer interrupts and frame starts in time order.
#include "pc/clock.h"

#include <algorithm>

#include "pc/pit.h"
#include "pc/vga.h"

namespace pc::detail {

Picos now_ps = 0;
Picos next_event_ps = 0;

void Reschedule() { next_event_ps = std::min(timer_next_ps, frame_next_ps); }

void RunEventsUntil(Picos target_ps) {
  for (;;) {
    Picos next = std::min(timer_next_ps, frame_next_ps);
    if (next > target_ps) break;
    if (now_ps < next) now_ps = next;
    // A frame and a timer interrupt at the same instant: the frame first, so a tick's
    // palette change shows in the next frame as on the PC.
    if (frame_next_ps <= timer_next_ps) {
      FrameEvent();
    } else {
      TimerEvent();
    }
  }
  // A handler that ran inside may have spent past the target already.
  if (now_ps < target_ps) now_ps = target_ps;
  Reschedule();
}

}  // namespace pc::detail
