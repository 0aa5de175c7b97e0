// Gouraud (not built yet: the part returns at once).
#include "parts/gouraud.h"

void RunGouraud() {}
