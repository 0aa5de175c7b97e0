// Plasma: a full-screen mosaic of 45 x 28 interlocking checkered diamonds, each cell's colour a
// sum of sines and cosines of its place and three phases, cycling through PlasmaPalette.
#pragma once
#include <cstdint>

inline constexpr int kPlasmaColumns = 45;
inline constexpr int kPlasmaRows = 28;
inline constexpr int kDiamondPixels = 49;

// Advanced only by PlasmaTick; 0 at program start.
extern uint16_t PlasmaPhaseA;
extern uint16_t PlasmaPhaseB;
extern uint16_t PlasmaPhaseC;
// The frame's copy of the three phases (a, b, t), taken once at the start of each frame.
extern uint16_t PlasmaFrameA;
extern uint16_t PlasmaFrameB;
extern uint16_t PlasmaFrameT;

// Called once by the part sequence after logo interlude 3; returns at the first frame end at
// or after tick 5,850, with the screen black and PlasmaTick still installed.
void RunPlasma();
// The tick procedure: the phases, the fade from white onto the targets, the fade to black,
// and the upload of WorkPalette on every tick.
void PlasmaTick();
// One frame into VirtualScreen: the phases copied, then every cell row by row, left to right.
void DrawPlasmaFrame();
// One frame of RunPlasma's loop: DrawPlasmaFrame, the screen copy, the clear for the next.
void PlasmaFrame();
// The colour (0..255) of cell (i, j), i = 1..45, j = 1..28, for the frame's a, b and t.
uint8_t PlasmaValue(int16_t i, int16_t j);
// The 49 pixels of cell (i, j) around VirtualScreen pixel (7i - 2, 7j - 2).
void DrawDiamondCell(int16_t i, int16_t j, uint8_t colour);

// Called by the program entry with the other module inits (and by tests to start clean): the
// module's variables back to their program-start values.
void InitPlasma();
