// Ending (not built yet: the part returns at once).
#include "parts/ending.h"

void InitEnding() {}
void RunEnding() {}
