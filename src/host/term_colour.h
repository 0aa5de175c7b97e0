// Colours on a terminal as the terminal announces it can show them: 24-bit where COLORTERM says
// so, else the 256-colour palette where TERM names it, else the 16 standard colours.
#pragma once
#include <cstdint>
#include <string>

enum class TermColours : uint8_t { k16, k256, kTrue };

// From the environment's COLORTERM and TERM (either may be null).
TermColours ChooseTermColours(const char* colorterm, const char* term);
// From this process's environment.
TermColours TermColoursHere();

// Appends the SGR parameters (no ESC [ and no m) that set the foreground (or the background)
// to the nearest colour the terminal has to `rgb` (0xRRGGBB).
void AppendColourParams(std::string* out, TermColours colours, bool background, uint32_t rgb);
