// Ending: the closing text. Eight shaded spheres fly along a sine path, each into a trail
// buffer of its own that is never cleared; one trail a frame is shown doubled, the farewell
// types itself over it and the palette fades to dark.
#pragma once
#include <cstdint>

// 63 x 63 shades, 0 transparent, 1 darkest .. 15 brightest; available from InitEnding on.
extern const uint8_t* SpherePicture;
// SpherePicture on a 64 x 64 grid, 255 where transparent (values 250 and up are not drawn).
inline constexpr int kSphereTextureBytes = 4'096;
extern uint8_t SphereTexture[kSphereTextureBytes];

// Eight 160 x 100 images, taken from the heap by RunEnding and kept to the end of the program.
inline constexpr int kTrailCount = 8;
inline constexpr int kTrailBytes = 16'000;
extern uint8_t* TrailBuffers[kTrailCount];

extern const uint8_t SphereSizes[8];
extern const uint8_t SphereColourBases[8];
extern uint16_t PathPhaseX;
extern uint16_t PathPhaseY;
// Counts the part's frames; never reset by the part, so it continues from any earlier run.
extern uint16_t EndingFrame;
// 0..20, added to every sphere size.
extern uint8_t EndingGrowth;
// The earliest TickCount at which the next frame may be shown.
extern uint16_t NextFrameTick;

// The module initialisation, run by the program entry before StartUp (and by tests): makes
// SpherePicture available and puts the module's variables to their program-start values.
void InitEnding();
// The tick after which the farewell types itself over the spheres.
inline constexpr int32_t kFarewellTick = 13'200;
// The tick the closing text ends at, and with it the show.
inline constexpr int32_t kEndingEnd = 14'050;
// Called once by the part sequence as its last part; returns at TickCount kEndingEnd or later.
void RunEnding();
// Builds SphereTexture and sets the sphere families and the text colours in WorkPalette.
void PrepareEnding();
// SphereTexture scaled to size x size pixels into a trail buffer, transparent texels skipped.
void DrawSphere(int16_t x, int16_t y, uint8_t size, uint8_t colour_base, uint8_t* target);
// A trail buffer enlarged twice both ways into VirtualScreen (with its slight diagonal shear).
void ShowDoubled(const uint8_t* source);
// One animation frame of RunEnding's loop, from the frame count to ShowScreen (no pacing, no
// fade); also driven by the benchmark.
void DrawEndingFrame();
// One step of the closing fade over all of WorkPalette; a byte never goes below 1 (0 stays 0).
void FadeEndingPalette();
