// The three machine profiles and their figures. Cycle counts are the processor manufacturers'
// published instruction timings (typical case); bus figures are typical measured throughput of
// such machines' video cards and disks as reported by period benchmarks.
#include <array>

#include "pc/profile.h"

namespace pc {
namespace {

constexpr MachineProfile k486Dx2{
    .name = "486dx2-66",
    .description = "486DX2-66 with a local-bus VGA card",
    .cycle_ps = 15'000,  // 66.67 MHz internal clock
    .cycles =
        {
            .alu = 1,         // 486: register ALU ops in one clock
            .mem = 1,         // 486: load/store hitting the 8 KB on-chip cache
            .branch = 3,      // 486: taken jump 3 clocks
            .mul = 13,        // 486: IMUL 13..42 clocks, small operands near the low end
            .div = 27,        // 486: IDIV r16 27 clocks
            .call = 8,        // 486: CALL 3 + RET 5
            .fpu_add = 10,    // 486: FADD 8..20
            .fpu_mul = 16,    // 486: FMUL 16
            .fpu_div = 73,    // 486: FDIV 73
            .fpu_sqrt = 85,   // 486: FSQRT 83..87
            .fpu_trig = 300,  // 486: FSIN 257..354
            .fpu_int = 30,    // 486: FISTP 29..34
        },
    .video_write_ps = 40'000,        // VL-bus VGA: about 25 MB/s for byte and dword writes
    .video_read_ps = 100'000,        // VL-bus VGA: reads about 10 MB/s
    .port_ps = 400'000,              // OUT/IN to the card's registers: about 0.4 us
    .memory_byte_ps = 25'000,        // REP MOVSD in main memory: about 40 MB/s
    .dos_call_ps = 40'000'000,       // INT 21h entry, dispatch and return: about 40 us
    .disk_bytes_per_s = 1'000'000,   // IDE disk behind SMARTDRV: about 1 MB/s sustained
    .disk_seek_ps = 12'000'000'000,  // average seek of a 1993 IDE disk: 12 ms
};

constexpr MachineProfile k386Sx{
    .name = "386sx16",
    .description = "386SX-16 with a 387SX and an 8-bit ISA VGA card",
    .cycle_ps = 62'500,  // 16 MHz
    .cycles =
        {
            .alu = 2,         // 386: register ALU ops 2 clocks
            .mem = 4,         // 386SX: 16-bit external bus, no cache, one wait state
            .branch = 8,      // 386: taken jump 7 + m clocks
            .mul = 22,        // 386: IMUL r16 9..22
            .div = 27,        // 386: IDIV r16 27
            .call = 17,       // 386: CALL 7 + m, RET 10 + m
            .fpu_add = 30,    // 387SX: FADD 23..34
            .fpu_mul = 46,    // 387SX: FMUL 29..57
            .fpu_div = 91,    // 387SX: FDIV 88..91
            .fpu_sqrt = 125,  // 387SX: FSQRT 122..129
            .fpu_trig = 450,  // 387SX: FSIN 122..771
            .fpu_int = 84,    // 387SX: FISTP 80..90
        },
    .video_write_ps = 1'000'000,     // 8-bit ISA VGA: about 1 MB/s with wait states
    .video_read_ps = 1'100'000,      // 8-bit ISA VGA reads: slightly slower than writes
    .port_ps = 1'500'000,            // IN/OUT across the ISA bus at 8 MHz: about 1.5 us
    .memory_byte_ps = 125'000,       // REP MOVSW over the 16-bit bus: about 8 MB/s
    .dos_call_ps = 150'000'000,      // INT 21h on a 16 MHz processor: about 150 us
    .disk_bytes_per_s = 400'000,     // MFM/early IDE disk: about 400 KB/s
    .disk_seek_ps = 28'000'000'000,  // average seek of a 1989 disk: 28 ms
};

constexpr MachineProfile kPentium{
    .name = "pentium133",
    .description = "Pentium 133 with a PCI VGA card",
    .cycle_ps = 7'500,  // 133 MHz
    .cycles =
        {
            .alu = 1,        // Pentium: 1 clock (often paired)
            .mem = 1,        // Pentium: L1 hit
            .branch = 1,     // Pentium: predicted branch 1 clock
            .mul = 10,       // Pentium: IMUL 10..11
            .div = 25,       // Pentium: IDIV r16 25
            .call = 3,       // Pentium: CALL 1 + RET 2
            .fpu_add = 3,    // Pentium: FADD 3 (pipelined)
            .fpu_mul = 3,    // Pentium: FMUL 3
            .fpu_div = 39,   // Pentium: FDIV 39
            .fpu_sqrt = 70,  // Pentium: FSQRT 70
            .fpu_trig = 90,  // Pentium: FSIN 65..100
            .fpu_int = 6,    // Pentium: FISTP 6
        },
    .video_write_ps = 15'000,       // PCI VGA with posted writes: about 65 MB/s
    .video_read_ps = 60'000,        // PCI VGA reads: about 16 MB/s
    .port_ps = 300'000,             // I/O cycle to the card: about 0.3 us
    .memory_byte_ps = 8'000,        // EDO main memory block moves: about 120 MB/s
    .dos_call_ps = 10'000'000,      // INT 21h at 133 MHz: about 10 us
    .disk_bytes_per_s = 4'000'000,  // EIDE disk: about 4 MB/s
    .disk_seek_ps = 9'000'000'000,  // average seek of a 1996 disk: 9 ms
};

constexpr std::array<const MachineProfile*, 3> kProfiles{&k486Dx2, &k386Sx, &kPentium};

constexpr detail::OperationPs OperationPsOf(const MachineProfile& p) {
  const CpuCycles& c = p.cycles;
  const Picos t = p.cycle_ps;
  return {c.alu * t,     c.mem * t,      c.branch * t,   c.mul * t,
          c.div * t,     c.call * t,     c.fpu_add * t,  c.fpu_mul * t,
          c.fpu_div * t, c.fpu_sqrt * t, c.fpu_trig * t, c.fpu_int * t};
}

}  // namespace

namespace detail {
const MachineProfile* profile = &k486Dx2;
OperationPs operation_ps = OperationPsOf(k486Dx2);

void SetProfile(const MachineProfile* p) {
  profile = p;
  operation_ps = OperationPsOf(*p);
}
}  // namespace detail

const MachineProfile* FindProfile(std::string_view name) {
  for (const MachineProfile* p : kProfiles) {
    if (p->name == name) return p;
  }
  return nullptr;
}

const MachineProfile* const* AllProfiles(int* count) {
  *count = static_cast<int>(kProfiles.size());
  return kProfiles.data();
}

const MachineProfile& DefaultProfile() { return k486Dx2; }

}  // namespace pc
