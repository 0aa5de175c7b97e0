// Credits (not built yet: the part returns at once).
#include "parts/credits.h"

void RunCredits() {}
