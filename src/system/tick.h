// The show's clock: the handler on the user-timer interrupt (vector 1Ch) that counts ticks at
// 75 Hz and calls the current part's tick procedure through the slot TickHook.
#pragma once
#include <cstdint>

#include "pc/cpu.h"
#include "pc/profile.h"

// The tick rate StartUp programs the timer for.
inline constexpr int32_t kTickRateHz = 75;

using TickProc = void (*)();

// Ticks since the reset at the end of StartUp; written only by TickHandler and that reset.
extern int32_t TickCount;
// Called on every tick after the increment; holds NoTick when no part has its own procedure.
extern TickProc TickHook;
// Vector 1Ch as it was before HookTick.
extern pc::InterruptHandler SavedTickVector;

void NoTick();
// Interrupt entry on vector 1Ch: TickCount + 1, then TickHook.
void TickHandler();
// Point vector 1Ch at TickHandler (saving the old one) / put the old one back, each with
// interrupts disabled around the change.
void HookTick();
void UnhookTick();
bool TickHooked();

// TickHook := proc in one store; the name goes to the timeline trace.
void SetTickHook(TickProc proc, const char* name);

// The main flow's wait for a tick: passes of `pass` work (the loop's test of TickCount) until
// TickCount reaches `tick`. The passes that meet no interrupt go by at once, so the clock
// stands where the loop, pass by pass, would leave it.
void WaitUntilTick(int32_t tick, pc::Work pass);

void InitTick();
