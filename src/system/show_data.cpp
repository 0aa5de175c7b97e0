// The shared data, at its program-start values.
#include "system/show_data.h"

bool SilentMode = false;
int32_t DataOffset = 0;
int32_t MusicOffset = 0;
uint8_t* ParticlePool = nullptr;

void InitShowData() {
  SilentMode = false;
  DataOffset = 0;
  MusicOffset = 0;
  ParticlePool = nullptr;
}
