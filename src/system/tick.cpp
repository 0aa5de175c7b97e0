// TickHandler and its installation on vector 1Ch.
#include "system/tick.h"

#include "pc/clock.h"
#include "pc/profile.h"
#include "pc/trace.h"

int32_t TickCount = 0;
TickProc TickHook = NoTick;
pc::InterruptHandler SavedTickVector = nullptr;

namespace {
constexpr uint8_t kUserTimerVector = 0x1C;
bool hooked = false;
// Saving and restoring the interrupted flow's registers and loading the data segment.
constexpr pc::Work kHandlerWork{.alu = 12, .mem = 24, .call = 2};
}  // namespace

void InitTick() {
  pc::WatchTickCount(&TickCount);
  TickCount = 0;
  TickHook = NoTick;
  SavedTickVector = nullptr;
  hooked = false;
}

void NoTick() {}

void TickHandler() {
  pc::SpendWork(kHandlerWork);
  // The addition is done unsigned so that after 2,147,483,647 the count wraps to the negative end;
  // a signed overflow would be undefined.
  TickCount = static_cast<int32_t>(static_cast<uint32_t>(TickCount) + 1u);
  TickHook();
}

void HookTick() {
  pc::Cli();
  // Hooking must not be repeated without UnhookTick between: the second call would save
  // TickHandler itself and lose the earlier vector.
  SavedTickVector = pc::GetIntVec(kUserTimerVector);
  pc::SetIntVec(kUserTimerVector, TickHandler);
  hooked = true;
  pc::Sti();
}

void UnhookTick() {
  pc::Cli();
  pc::SetIntVec(kUserTimerVector, SavedTickVector);
  hooked = false;
  pc::Sti();
}

bool TickHooked() { return hooked; }

void SetTickHook(TickProc proc, const char* name) {
  TickHook = proc;
  pc::Trace("tick", name);
}

void WaitUntilTick(int32_t tick, pc::Work pass) {
  const pc::Picos pass_ps = pc::WorkPs(pass);
  // A tick already reached returns at once and spends no time. Otherwise the body has to move the
  // machine's clock on, since TickCount changes only when the handler runs.
  while (TickCount < tick) {
    pc::SkipIdlePasses(pass_ps);
    pc::Spend(pass_ps);
  }
}
