// The module player: plays the tracker module in the background on the installed sound card.
// These are the operations and variables the program exchanges with it.
#pragma once
#include <cstdint>
#include <string>

// Set by the player's module initialisation: "MMMM.mmmm", upper-case hex version words.
extern std::string PlayerVersion;
// Valid after PlayerInit: 0 SB 1.x, 1 SB 2.x, 2 SB Pro, 3 UltraSound, 4 none found.
extern uint8_t PlayerDevice;
// The file PlayerLoad reads; written by the program.
extern std::string PlayerFileName;

// The player's module initialisation, run by the program entry before StartUp.
void InitPlayer();
// 0: the device is ready. 1..7: the codes of the dialogue's InitMessages.
uint8_t PlayerInit(uint16_t rate_hz, uint8_t option1, uint8_t option2);
// Reads one module from PlayerFileName at `offset`. 0: loaded; 1..5: LoadMessages.
uint8_t PlayerLoad(uint8_t option, int32_t offset);
void PlayerStart(uint8_t option1, uint8_t option2);
void PlayerStop();
void PlayerClose();
