// The start-up dialogue between "Marker found!" and the timer set-up: the player's version,
// the device, the silence confirmation or the module loading, the sampling-rate prompt.
#pragma once
#include <cstdint>
#include <string>

// The texts the dialogue prints for the player's results and devices.
extern const char* const InitMessages[8];  // PlayerInit results 0..7
extern const char* const LoadMessages[6];  // PlayerLoad results 0..5
extern const char* const DeviceNames[5];   // PlayerDevice 0..4
inline constexpr const char* kSilenceConfirmation = "X EPGW DL NCCOV BZCC RTCC XW NGQDZSD!";
inline constexpr uint16_t kDefaultRateHz = 11'025;

// The line typed at either prompt, at most 80 characters.
extern std::string InputLine;

// Called by the program entry with the other module inits (and by tests to start clean): no
// line typed yet.
void InitSoundDialogue();
// Called once by StartUp after "Marker found!". Ends the program itself on the failures it
// meets; otherwise returns with SilentMode set or the module loaded.
void SoundDialogue();
