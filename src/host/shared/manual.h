// The manual page velmora(6), made from the option table and the exit codes at build time.
#pragma once
#include <string>

// The whole page in roff (man macros).
std::string ManualPage();
