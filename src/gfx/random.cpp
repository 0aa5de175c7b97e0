// The generator: a 32-bit linear congruence, as the runtime's Random.
#include "gfx/random.h"

#include <cmath>

// Each draw advances one shared seed and then scales it into the wanted range, so the order of
// calls decides every result.
uint32_t RandomSeed = 0;

namespace {
void NextSeed() { RandomSeed = RandomSeed * 134'775'813u + 1u; }
}  // namespace

void InitRandom() { RandomSeed = 0; }

uint16_t RandomInt(uint16_t n) {
  NextSeed();
  return static_cast<uint16_t>((static_cast<uint64_t>(RandomSeed) * n) >> 32);
}

double RandomReal() {
  NextSeed();
  // Flipping the top bit first turns seed 1 into just over 0.5.
  return static_cast<double>(RandomSeed ^ 0x8000'0000u) / 4294967296.0;
}

int32_t Round(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

int32_t Trunc(double value) { return static_cast<int32_t>(std::trunc(value)); }
