// Intro (not built yet: the part returns at once).
#include "parts/intro.h"

void RunIntro() {}
