// Ifs (not built yet: the part returns at once).
#include "parts/ifs.h"

void RunIfs() {}
