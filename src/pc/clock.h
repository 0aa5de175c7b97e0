// The stand-in PC's one clock: integer picoseconds since power-on. The main flow moves it only
// by spending; timer interrupts and VGA frames happen at exact points of it, never in between.
#pragma once
#include <cstdint>

namespace pc {

using Picos = int64_t;
inline constexpr Picos kPicosPerSecond = 1'000'000'000'000;

namespace detail {
extern Picos now_ps;
extern Picos next_event_ps;
void RunEventsUntil(Picos target_ps);
void Reschedule();
}  // namespace detail

// The current time of the stand-in PC.
inline Picos Now() { return detail::now_ps; }

// Lets ps of machine time pass: delivers every timer interrupt (while the interrupt flag is set)
// and every frame start that falls inside. Called by every cost the machine charges.
inline void Spend(Picos ps) {
  Picos target = detail::now_ps + ps;
  if (target < detail::next_event_ps) {
    detail::now_ps = target;
  } else {
    detail::RunEventsUntil(target);
  }
}

}  // namespace pc
