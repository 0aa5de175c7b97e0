// Velmhigh: what the parts share above the adapter. The off-screen frame and its copies to
// video memory, the built-in palettes and font, proportional text with a typewriter limit,
// the sine tables, and the variables that several parts and their tick procedures share.
#pragma once
#include <cstdint>
#include <string_view>

#include "pc/vga.h"

// 320 x 200, one palette index per byte, the layout of video memory in mode 13h.
inline constexpr int kScreenBytes = pc::kMode13Width * pc::kMode13Height;
extern uint8_t* VirtualScreen;

// The asset data block, addressable from the initialisation on.
extern const uint8_t* LogoPalette;     // 768 bytes
extern const uint8_t* PlasmaPalette;   // 768 bytes
extern const uint8_t* PicturePalette;  // 768 bytes
extern const uint8_t* FontData;        // 72 cells of 13 rows x 16 bytes, codes 33..104

// Pixel widths of the glyphs for codes 32..122; every other code is 0 wide.
extern uint8_t GlyphWidth[256];
// The most characters DrawText processes of one text (raised by parts to type texts out).
extern uint16_t TextReveal;

// 126 x sin (or cos) of i x pi / 128, plus 126, rounded: 0..252, a turn in 256 steps.
extern uint8_t SinTable[256];
extern uint8_t CosTable[256];

// Shared by several parts and their tick procedures; each part gives them its meaning.
extern int16_t CounterA;
extern int16_t CounterB;
extern uint16_t AngleA;
extern uint16_t AngleB;
extern uint16_t AngleC;
extern uint16_t TrailLength;

// The module initialisation, called once by the program entry before StartUp (and by tests):
// TextReveal := 100, the assets, VirtualScreen (not cleared), MeasureGlyphs, the sine tables.
void InitVelmhigh();
void MeasureGlyphs();

// Two-colour proportional text into VirtualScreen; "|" breaks the line, a blank advances
// 7 pixels; at most TextReveal characters of the text are processed.
void DrawText(int16_t x, int16_t y, std::string_view text, uint8_t colour1, uint8_t colour2,
              int16_t spacing);

// Copies to video memory and the clear; none waits for the retrace.
void ShowScreen();       // rows 0..199 to rows 0..199
void ShowGouraudBand();  // rows 30..165 to rows 1..136
void ShowDotsBand();     // rows 40..158 to rows 66..184
void ShowCreditsBand();  // rows 66..197 to rows 66..197
void ClearVirtualScreen();
