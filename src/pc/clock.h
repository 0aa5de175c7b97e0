// The stand-in PC's one clock: integer picoseconds since power-on. The main flow moves it only
// by spending; timer interrupts and VGA frames happen at exact points of it, never in between.
#pragma once
#include <cstdint>
#include <limits>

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

// The clock as a tight loop keeps it: a copy that Spend moves alone while no event falls due,
// so that a loop charging many small costs keeps it in a register. When an event is due the
// machine clock is set from the copy and the cost is spent there, exactly as Spend spends it;
// the copy then follows the machine clock again. Only for code between whose charges nothing
// reads the clock or schedules an event but Spend itself: anything else is bracketed by
// Sync() and Resume().
class LoopClock {
 public:
  LoopClock() { Resume(); }
  void Spend(Picos ps) {
    Picos target = now_ps_ + ps;
    if (target < next_event_ps_) {
      now_ps_ = target;
      return;
    }
    detail::now_ps = now_ps_;
    detail::RunEventsUntil(target);
    Resume();
  }
  // The copy: where the machine clock stands as far as the loop's charges go.
  Picos Now() const { return now_ps_; }
  // The machine clock set from the copy, before code that reads or moves the clock itself.
  void Sync() const { detail::now_ps = now_ps_; }
  // The copy taken from the machine clock again, after such code.
  void Resume() {
    now_ps_ = detail::now_ps;
    next_event_ps_ = detail::next_event_ps;
  }

 private:
  Picos now_ps_;
  Picos next_event_ps_;
};

// The machine clock itself behind LoopClock's calls, for the same code run one step at a time.
struct MachineClock {
  void Spend(Picos ps) { pc::Spend(ps); }
  void Sync() const {}
  void Resume() {}
};

inline constexpr Picos kNoChange = std::numeric_limits<Picos>::max();

// For a polling loop that has just found nothing: lets go by at once every further pass of
// `pass_ps` that would end before the next event (a timer interrupt, a frame start) and before
// `change_ps`, the first moment at which what the loop reads could read differently. Between
// events nothing in the machine moves but the clock, so each of those passes would find the
// same nothing and only spend its time; the clock ends exactly where the loop, pass by pass,
// would stand after them, and the pass that meets the event is left to be spent as usual.
// A loop that reads only what an interrupt can change (TickCount) passes kNoChange.
inline void SkipIdlePasses(Picos pass_ps, Picos change_ps = kNoChange) {
  Picos limit = detail::next_event_ps < change_ps ? detail::next_event_ps : change_ps;
  Picos room_ps = limit - 1 - detail::now_ps;  // every pass must end strictly before the limit
  if (pass_ps > 0 && room_ps >= pass_ps) detail::now_ps += room_ps / pass_ps * pass_ps;
}

}  // namespace pc
