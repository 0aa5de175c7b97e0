// Main: the program entry, the start-up, the part sequence and the shutdown.
#pragma once
#include <cstdint>

// The run has no sound (the device failed and the confirmation was typed).
extern bool SilentMode;
// File offsets of the appended picture and module in the program's own executable.
extern int32_t DataOffset;
extern int32_t MusicOffset;
// 2,048 particle records of 17 bytes, from StartUp to the release before the closing text.
inline constexpr int kParticleCount = 2'048;
inline constexpr int kParticleBytes = 17;
extern uint8_t* ParticlePool;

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
