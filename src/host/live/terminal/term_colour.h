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

// What a colour (0xRRGGBB) is written as: the colour itself in 24-bit, else the number of the
// nearest palette entry (0..255, or 0..15 in SGR order). Two colours with the same code look
// the same on that terminal, so a cell whose code did not change need not be written again.
uint32_t TermColourCode(TermColours colours, uint32_t rgb);
// Appends `value` (0 or more) in decimal, as escape sequences want their numbers.
void AppendNumber(std::string* out, int value);
// Appends the SGR parameters (no ESC [ and no m) that set the foreground (or the background)
// to a code from TermColourCode.
void AppendCodeParams(std::string* out, TermColours colours, bool background, uint32_t code);
// The same for a colour: its nearest on the terminal.
void AppendColourParams(std::string* out, TermColours colours, bool background, uint32_t rgb);
