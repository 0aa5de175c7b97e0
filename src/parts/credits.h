// Credits: the typed heading and credit pages beside a 160 x 100 window in which two sweeping
// lines are smeared and faded by a time-driven schedule of small image kernels.
#pragma once
#include <cstdint>

// The window's image and the decay kernels' copy of it: 160 columns x 100 rows, row by row.
// Taken from the heap by RunCredits and given back when it returns; nullptr otherwise.
inline constexpr int kCreditsImageBytes = 16'000;
extern uint8_t* CreditsImage;
extern uint8_t* CreditsScratch;

// Advanced by CreditsTick; KernelClock picks the kernel, the angles move the lines, and
// RevealDivider halves the rate once more on its way to TextReveal.
extern int32_t KernelClock;
extern uint8_t SweepAngleX;
extern uint8_t SweepAngleY;
extern uint16_t RevealDivider;
// The page being typed (1..3) and the TextReveal at its last drawing.
extern uint8_t CreditsPage;
extern uint16_t LastReveal;

// Called once by the part sequence; returns when TickCount reaches 11,376.
void RunCredits();
// The tick procedure, installed by RunCredits and left in TickHook when it returns.
void CreditsTick();
// One frame of the window: the two lines, the kernel of the moment, the copy to VirtualScreen.
void StepCreditsImage();
// Clears VirtualScreen, types at most `reveal` characters of the heading, draws the frame.
void DrawCreditsHeading(uint16_t reveal);
// A line into CreditsImage, both ends plotted; x counts from 1, y from 0.
void DrawImageLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);
// CreditsImage into VirtualScreen as a 160 x 100 block starting at `offset`, each byte + 129.
void PlaceImage(uint16_t offset);

// The kernels: one in-place pass each over CreditsImage, lowest byte first.
void BlurRise();
void BlurSmooth();
void BlurCross();
void BlurCrossEven();
void Decay4();
void Decay8();
void Decay16();
void Decay32();

// Called by the program entry with the other module inits (and by tests to start clean): the
// module's variables back to their program-start values.
void InitCredits();
