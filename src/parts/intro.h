// Intro: the opening picture. Loads the picture appended to the program's own file, draws it
// while every colour is black, and shows it by palette fades alone.
#pragma once
#include <cstdint>

// The appended picture: 82 rows of 274 bytes, top row first, one palette index per pixel.
inline constexpr int kPictureWidth = 274;
inline constexpr int kPictureHeight = 82;
inline constexpr int kPictureBytes = kPictureWidth * kPictureHeight;

// Called once by the part sequence right after start-up; returns at about tick 935 with the
// screen, VirtualScreen and both palettes all 0 and NoTick installed.
void RunIntro();
