// Machine profiles: what operations cost on the PC being stood in for. The figures live in
// profiles.cpp; the show charges them through the Spend* calls below.
#pragma once
#include <cstdint>
#include <string_view>

#include "pc/clock.h"

namespace pc {

// Cycles one operation takes on the profile's processor.
struct CpuCycles {
  int alu;       // register arithmetic, shifts, compares
  int mem;       // a load or store to conventional memory (cache hit where there is a cache)
  int branch;    // a taken jump or loop
  int mul;       // 16/32-bit integer multiply
  int div;       // 16/32-bit integer divide
  int call;      // a near call and return
  int fpu_add;   // floating-point add or subtract (or its emulation)
  int fpu_mul;   // floating-point multiply
  int fpu_div;   // floating-point divide
  int fpu_sqrt;  // floating-point square root
  int fpu_trig;  // sine or cosine
  int fpu_int;   // conversion of a real to an integer
};

struct MachineProfile {
  std::string_view name;
  std::string_view description;
  Picos cycle_ps;  // one processor clock
  CpuCycles cycles;
  Picos video_write_ps;      // bus time per byte written to video memory
  Picos video_read_ps;       // bus time per byte read from video memory
  Picos port_ps;             // one IN or OUT on the expansion bus
  Picos memory_byte_ps;      // block moves in conventional memory, per byte
  Picos dos_call_ps;         // entering and leaving a DOS service
  int64_t disk_bytes_per_s;  // sustained file read speed through DOS and the cache
  Picos disk_seek_ps;        // positioning in a file
};

// An amount of processor work, counted in operations of each kind.
struct Work {
  int64_t alu = 0, mem = 0, branch = 0, mul = 0, div = 0, call = 0;
  int64_t fpu_add = 0, fpu_mul = 0, fpu_div = 0, fpu_sqrt = 0, fpu_trig = 0, fpu_int = 0;
};

// The built-in profiles; the first one is the default.
const MachineProfile* FindProfile(std::string_view name);
const MachineProfile* const* AllProfiles(int* count);
const MachineProfile& DefaultProfile();

namespace detail {
// Picoseconds that one operation of each kind takes on the running profile (its cycles times
// the clock), made once when the profile is set, so that charging a piece of work is a few
// multiply-adds inline, folded where the work is a constant.
struct OperationPs {
  Picos alu, mem, branch, mul, div, call, fpu_add, fpu_mul, fpu_div, fpu_sqrt, fpu_trig, fpu_int;
};
extern const MachineProfile* profile;
extern OperationPs operation_ps;
// Makes `p` the running profile (at power-on).
void SetProfile(const MachineProfile* p);
}  // namespace detail

// The profile of the running machine (set at power-on).
inline const MachineProfile& Profile() { return *detail::profile; }

// Time that `work` takes, done `times` times: its cycles times the clock, to the picosecond.
inline Picos WorkPs(const Work& w, int64_t times = 1) {
  const detail::OperationPs& o = detail::operation_ps;
  Picos once = w.alu * o.alu + w.mem * o.mem + w.branch * o.branch + w.mul * o.mul + w.div * o.div +
               w.call * o.call + w.fpu_add * o.fpu_add + w.fpu_mul * o.fpu_mul +
               w.fpu_div * o.fpu_div + w.fpu_sqrt * o.fpu_sqrt + w.fpu_trig * o.fpu_trig +
               w.fpu_int * o.fpu_int;
  return once * times;
}

inline void SpendWork(const Work& work, int64_t times = 1) { Spend(WorkPs(work, times)); }
inline void SpendCycles(int64_t cycles) { Spend(cycles * Profile().cycle_ps); }
inline void SpendVideoWrite(int64_t bytes) { Spend(bytes * Profile().video_write_ps); }
inline void SpendVideoRead(int64_t bytes) { Spend(bytes * Profile().video_read_ps); }
inline void SpendMemory(int64_t bytes) { Spend(bytes * Profile().memory_byte_ps); }

}  // namespace pc
