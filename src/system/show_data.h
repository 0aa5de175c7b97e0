// The data the program's start-up sets and the parts share: where the tail's picture and
// module lie, whether the run is silent, and the particle pool.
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

// Called by the program entry with the other module inits (and by tests to start clean): the
// program-start values above.
void InitShowData();
