// The module player (no sound card support yet: every device reports "none found").
#include "sound/player.h"

#include "pc/trace.h"

std::string PlayerVersion;
uint8_t PlayerDevice = 4;
std::string PlayerFileName;

void InitPlayer() {
  PlayerVersion = "0001.0000";
  PlayerDevice = 4;
  PlayerFileName.clear();
}

uint8_t PlayerInit(uint16_t /*rate_hz*/, uint8_t /*option1*/, uint8_t /*option2*/) {
  pc::Trace("player", "PlayerInit");
  PlayerDevice = 4;
  return 4;
}

uint8_t PlayerLoad(uint8_t /*option*/, int32_t /*offset*/) {
  pc::Trace("player", "PlayerLoad");
  return 5;
}

void PlayerStart(uint8_t, uint8_t) { pc::Trace("player", "PlayerStart"); }
void PlayerStop() { pc::Trace("player", "PlayerStop"); }
void PlayerClose() { pc::Trace("player", "PlayerClose"); }
