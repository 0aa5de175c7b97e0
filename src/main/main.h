// Main: the program entry, the start-up, running the part sequence and the shutdown.
#pragma once

inline constexpr const char* kProgramVersion = "0000.9800";

// The whole program: module initialisations, StartUp, the parts, shutdown, exit code 0.
[[noreturn]] void VelmoraMain();
void StartUp();
void CloseDown();
// The modules' initialisations in the program's fixed order: VelmoraMain calls it first, a test
// or a benchmark right after its power-on.
void InitModules();
// The screen the parts draw on, as StartUp leaves it: mode 13h, the row table, the linear
// plotter in the PutPixel slot.
void SetUpPartScreen();
