// Biglogo: the five logo-zoom interludes between the parts, all drawn by one renderer that
// scales and places the title logo in 1/64-pixel steps.
#pragma once
#include <cstdint>

// The title logo: 60 rows of 320 bytes, top row first, indices 0..127 (0 is the background).
inline constexpr int kLogoWidth = 320;
inline constexpr int kLogoHeight = 60;
extern const uint8_t* const LogoBitmap;

// Interlude 4's motion, in reals: the screen row of the logo's top edge plus one, its speed in
// rows per tick (positive upward), the speed of the next rebound and the pull per tick.
// Written by BounceTick in interrupt context.
extern double LogoPos;
extern double LogoSpeed;
extern double LogoBounce;
extern double LogoGravity;

// Called by the program entry with the other module inits (and by tests to start clean): the
// motion back to its load-time zeros.
void InitBiglogo();

// Called by the part sequence with the interlude number 1..5 (only the low byte counts; any
// other number does only BeginInterlude). Returns with the interlude's tick procedure still
// installed.
void RunBiglogo(int16_t n);

// Fills all 200 rows of VirtualScreen with the logo scaled and placed by the four 16-bit
// values, in 1/64 logo pixel: per-row and per-column steps and the starts they add to.
void DrawLogoZoom(int16_t x_step, int16_t y_step, int16_t x_start, int16_t y_start);

// The common start of every interlude: NoTick, LogoPalette into WorkPalette and the DAC,
// CounterA and CounterB to 0.
void BeginInterlude();

// Two lines straight into video memory, row 65 growing from the left and row `lower_row`
// from the right, four pixels per displayed frame, colours from `top_colour` down by one per
// five pixels. Called at the end of interludes 1 and 4 to frame the next part's band.
void DrawFrameLines(uint8_t top_colour, uint16_t lower_row);

// Tick procedures, called once per tick from the timer interrupt after TickCount's increment.
void CountUpTick();   // interludes 1 and 5
void CountOddTick();  // interlude 2
void WhitenTick();    // interlude 3: also whitens the palette once CounterA is below 40
void BounceTick();    // interlude 4: the motion step, then CounterA - 1
