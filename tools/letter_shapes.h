// Block letters as signed distance fields, for drawing the logo and the opening picture's
// lettering: each letter is a union of parts, each part one shape minus some holes, in a
// design space 100 units tall. Negative distances are inside the letter.
#pragma once

// Width of a letter in design units (0 for a letter the set does not have).
double LetterWidth(char letter);
// Distance from design point (x, y) to the letter's outline, in design units.
double LetterDistance(char letter, double x, double y);

// A line of letters: `gap` design units between letters, a blank is `blank` wide.
struct LetterLine {
  const char* text;
  double gap;
  double blank;
};
double LineWidth(const LetterLine& line);
// Distance to the nearest letter of the line; the line starts at x = 0.
double LineDistance(const LetterLine& line, double x, double y);
