// Dots3d (not built yet: the part returns at once).
#include "parts/dots3d.h"

void RunDots3d() {}
