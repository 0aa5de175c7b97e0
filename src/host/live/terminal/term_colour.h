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
// The same with an ordered dither for the 16 colours: a colour between two of them is shown
// as a pattern of both, the share of each by the threshold `threshold16` (0..15, from the
// cell's place in a 4 x 4 pattern); the other depths ignore it.
uint32_t TermColourCodeDithered(TermColours colours, uint32_t rgb, int threshold16);
// The 4 x 4 ordered dither's threshold at (x, y): 0..15.
int DitherThreshold(int x, int y);
// The SGR colour number (0..15) of a text attribute's colour 0..15 on a 16-colour terminal: the
// text screen's colours are the terminal's own (blue is blue whatever its shade in the DAC).
uint32_t SixteenCodeOfTextColour(int colour);
// Whether `fd` is a terminal that shows colour: TERM set, not empty and not "dumb".
bool IsColourTerminal(int fd);
// Appends `value` (0 or more) in decimal, as escape sequences want their numbers.
void AppendNumber(std::string* out, int value);
// Appends the SGR parameters (no ESC [ and no m) that set the foreground (or the background)
// to a code from TermColourCode.
void AppendCodeParams(std::string* out, TermColours colours, bool background, uint32_t code);
// The same for a colour: its nearest on the terminal.
void AppendColourParams(std::string* out, TermColours colours, bool background, uint32_t rgb);
