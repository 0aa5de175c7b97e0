// Ifs: three iterated-function-system figures grown point by point as a density cloud in video
// memory, swaying with the tick, whose last points become the particles of Boing.
#pragma once
#include <cstdint>

#include "gfx/fixpoint.h"

inline constexpr int kIfsMapsPerSet = 14;
inline constexpr int kIfsValuesPerMap = 7;  // a, b, c, d, e, f, p
inline constexpr int kTrailSlots = 8'192;

// The set in use (3, then 2, then 1) and its maps as Fixed, [map - 1][value - 1].
extern int16_t IfsSet;
extern Fixed IfsCoefficients[kIfsMapsPerSet][kIfsValuesPerMap];
// The current point; (0, 0) at program start and never reset, not even between sets.
extern Fixed IfsPointX;
extern Fixed IfsPointY;
// The screen row of fractal y = 0.
extern int16_t FractalBaseRow;
// The ring of the most recent points: per slot (column 1-based, row); (0, 0) never held a
// point. Allocated by RunIfs for the main loop only.
extern int16_t* PointTrail;
// The slot written next, 0 .. TrailLength - 1.
extern uint16_t TrailIndex;

// Called once by the part sequence; returns when TickCount has reached 7,250.
void RunIfs();
// The tick procedure from the flash on: grows the trail and sways the origin (CounterA).
void IfsTick();

// The steps of RunIfs, also driven one by one by tests and the benchmark.
// Fills IfsCoefficients from set s (1 .. 3).
void LoadIfsSet(int s);
// One draw: the map (1 .. 14) whose cumulative weight first reaches it.
int ChooseMap();
// Moves IfsPoint by a chosen map and stores its pixel into the slot at TrailIndex.
void IfsStep();
// One pass of the main loop: the leaving point off, a new point on, the set switches.
void IfsPass();
// The end of the part: the first trail slots become particles, the rest are painted over.
void IfsHandOver();

// Called by the program entry with the other module inits (and by tests to start clean): the
// module's variables back to their program-start values.
void InitIfs();
