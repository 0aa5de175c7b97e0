// The generator's seed; its draws are inline in random.h.
#include "gfx/random.h"

// Each draw advances one shared seed and then scales it into the wanted range, so the order of
// calls decides every result.
uint32_t RandomSeed = 0;

void InitRandom() { RandomSeed = 0; }
