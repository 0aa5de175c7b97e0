// Boing (not built yet: the part returns at once).
#include "parts/boing.h"

void RunBoing() {}
