// Dots3d: the dot sphere. 1,253 random points on a sphere spin about three axes and are drawn
// in perspective as small blobs over a dark disc, in the band between interlude 1's lines.
#pragma once
#include <cstdint>

inline constexpr int kDotTableSize = 721;  // half-degree steps, entry 720 = entry 0
inline constexpr int kSpherePointCount = 1'253;
inline constexpr int16_t kSphereRadius = 60;
inline constexpr int16_t DotDistance = 500;  // added to z before the perspective division

// sin and cos of i x pi / 360 for i = 0..720, in single precision.
extern float DotSin[kDotTableSize];
extern float DotCos[kDotTableSize];

struct SpherePoint {
  int16_t x, y, z;
};
extern SpherePoint SpherePoints[kSpherePointCount];

// Driven by DotsTick, read by the frame loop.
extern uint16_t DotScale;   // perspective scale
extern uint16_t DotCount;   // index of the last point drawn, at most 1,253
extern int16_t DotCentreX;  // sphere centre in VirtualScreen
extern int16_t DotCentreY;
extern uint16_t DiscRadius;

// Called once by the part sequence after logo interlude 1; returns at the first frame end at
// or after tick 2400 with DotsTick still installed (it goes on turning and fading).
void RunDots3d();

// Set-up steps of RunDots3d, also used by tests: the two tables, and the points built from
// the next 3 x 1,253 draws of the generator.
void BuildDotTables();
void BuildSpherePoints();

// One frame of the loop: clear, disc, points 0..DotCount (at most the last point), the caption
// from tick 1901, and the band to the screen.
void DrawDotsFrame();

// Rotates point i by the current angles, projects it and plots its blob.
void DrawSpherePoint(int i);

// Fills a disc of colour 128, radius DiscRadius, around the centre into VirtualScreen: one
// span per row, taken from the first outline point that reaches the row; row 0 never.
void DrawDisc();

// VirtualScreen (x, y) := colour and its four neighbours := colour - 1, each only where it
// lies inside the 320 x 200 frame.
void PlotBlob(int16_t x, int16_t y, uint8_t colour);

// The tick procedure, called once per tick from the timer interrupt: turns the angles, grows
// the disc, scale and point count, moves the centre, and from tick 2321 fades the upper half
// of the palette.
void DotsTick();

// Called by the program entry with the other module inits (and by tests to start clean): the
// module's variables back to their program-start values.
void InitDots3d();
