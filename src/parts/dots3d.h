// Dots3d: one part of the show.
#pragma once

// Called once by the part sequence; returns when the part's time is up.
void RunDots3d();
