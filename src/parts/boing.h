// Boing: the particles that Ifs handed over fall and bounce inside the window under gravity,
// age into darker colours, and are relaunched in bursts and then as a fountain.
#pragma once
#include <cstdint>

#include "gfx/fixpoint.h"

// Added to vy every frame: 0.2561 pixels per frame per frame.
inline constexpr Fixed kGravity = 16'786;

// The point phase-1 relaunches start from, and the low 16 bits of TickCount when it was last
// chosen; set by RunBoing on entry.
extern int16_t BurstX;
extern int16_t BurstY;
extern int16_t LastBurst;

// Called by the program entry with the other module inits (and by tests to start clean): the
// burst point as ResetBurst leaves it.
void InitBoing();
// Called once by the part sequence; returns when TickCount has reached 8,500.
void RunBoing();
// The tick procedure: ages every live particle on odd ticks, fades the ramp after 8,380.
void BoingTick();

// The steps of RunBoing, also driven by tests and the benchmark.
// The burst point back to (160, 100), LastBurst to 0.
void ResetBurst();
// One frame: the live or free step for every record of ParticlePool, in record order.
void BoingFrame();
