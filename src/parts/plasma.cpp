// Plasma (not built yet: the part returns at once).
#include "parts/plasma.h"

void RunPlasma() {}
