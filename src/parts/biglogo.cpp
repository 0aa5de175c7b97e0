// Biglogo (not built yet: the interludes return at once).
#include "parts/biglogo.h"

void RunBiglogo(int16_t) {}
