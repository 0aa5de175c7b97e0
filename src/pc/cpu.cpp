// The interrupt flag, the vector table and the one-deep hold of the timer interrupt, as the
// 8259 interrupt controller keeps a request pending while the processor has interrupts off.
#include "pc/cpu.h"

#include <array>

#include "pc/clock.h"
#include "pc/cpu_internal.h"
#include "pc/profile.h"

namespace pc {
namespace {

bool interrupt_flag = true;
bool irq0_pending = false;
std::array<InterruptHandler, 256> vectors{};

void Deliver(uint8_t vector) {
  // A request that came in while the handler ran is taken right after its IRET.
  do {
    irq0_pending = false;
    InterruptHandler handler = vectors[vector];
    interrupt_flag = false;
    if (handler != nullptr) handler();
    interrupt_flag = true;  // IRET restores the flag
  } while (irq0_pending);
}

}  // namespace

void Cli() { interrupt_flag = false; }

void Sti() {
  interrupt_flag = true;
  if (irq0_pending) {
    irq0_pending = false;
    Deliver(0x08);
  }
}

bool InterruptsEnabled() { return interrupt_flag; }

InterruptHandler GetIntVec(uint8_t vector) {
  Spend(Profile().dos_call_ps);
  return vectors[vector];
}

void SetIntVec(uint8_t vector, InterruptHandler handler) {
  Spend(Profile().dos_call_ps);
  vectors[vector] = handler;
}

void RaiseIrq0() {
  if (interrupt_flag) {
    Deliver(0x08);
  } else {
    irq0_pending = true;
  }
}

void CallVector(uint8_t vector) {
  InterruptHandler handler = vectors[vector];
  if (handler != nullptr) handler();
}

namespace detail {
void ResetCpu(InterruptHandler int08, InterruptHandler int1c) {
  interrupt_flag = true;
  irq0_pending = false;
  vectors.fill(nullptr);
  vectors[0x08] = int08;
  vectors[0x1C] = int1c;
}
}  // namespace detail

}  // namespace pc
