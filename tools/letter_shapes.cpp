// The block letters of the logo and the opening picture, drawn with boxes, rounded boxes and
// polygons (squared shapes, rounded outer corners, diagonals where a letter needs them).
#include "letter_shapes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

// A polygon vertex in design units; y grows downward, from 0 at a letter's top to 100 at its foot.
struct Point {
  double x, y;
};

// Works by shrinking the box by r on each side, measuring to that core, then subtracting r, so r
// must not exceed half the shorter side. For the box 0,0 to 72,62 with r 22, the point (0, 0) has
// qx = qy = 22, and 31.1 - 22 leaves it 9.1 outside the rounded corner.
double RoundBox(double px, double py, double x0, double y0, double x1, double y1, double r) {
  double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  double qx = std::fabs(px - cx) - ((x1 - x0) / 2 - r);
  double qy = std::fabs(py - cy) - ((y1 - y0) / 2 - r);
  double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
  // The root is the distance outside the core; the min term takes over within it, where ox and oy
  // are both 0.
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - r;
}

double Box(double px, double py, double x0, double y0, double x1, double y1) {
  return RoundBox(px, py, x0, y0, x1, y1, 0);
}

// Signed distance to a simple polygon (any winding), the usual edge-and-crossing method.
double Polygon(double px, double py, std::initializer_list<Point> list) {
  std::vector<Point> v(list);
  // Holds the squared distance until the return, so one root serves all edges.
  double d = 1e9;
  bool inside = false;
  // j trails i and starts at the last vertex, so the closing edge is covered without repeating the
  // first point.
  for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
    double ex = v[j].x - v[i].x, ey = v[j].y - v[i].y;
    double wx = px - v[i].x, wy = py - v[i].y;
    // The clamp keeps the nearest point on the edge itself, not its extension. Neighbouring
    // vertices must differ, or this divides by zero.
    double t = std::clamp((wx * ex + wy * ey) / (ex * ex + ey * ey), 0.0, 1.0);
    double bx = wx - ex * t, by = wy - ey * t;
    d = std::min(d, bx * bx + by * by);
    // Counts an edge when py lies between its ends, lower bound included and upper excluded, so a
    // vertex level with py is not counted twice and horizontal edges never toggle.
    bool c1 = py >= v[i].y, c2 = py<v[j].y, c3 = ex * wy> ey * wx;
    if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) inside = !inside;
  }
  return inside ? -std::sqrt(d) : std::sqrt(d);
}

// Keeps what is in the shape and not in the hole. At the middle of O the shape gives -37 and the
// hole -13, so the result is 13: outside, in the counter.
double Cut(double shape, double hole) { return std::max(shape, -hole); }

double Bowl(double x, double y) {  // the closed upper bowl of P and R
  return Cut(RoundBox(x, y, 0, 0, 72, 62, 22), RoundBox(x, y, 24, 20, 48, 42, 4));
}

// Letters start at x = 0 and must end at the width LetterWidth gives. std::min joins parts, Cut
// opens them.
double Distance(char c, double x, double y) {
  switch (c) {
    case 'V':
      return Polygon(x, y, {{0, 0}, {24, 0}, {37, 62}, {50, 0}, {74, 0}, {50, 100}, {24, 100}});
    case 'E':
      return Polygon(x, y,
                     {{0, 0},
                      {70, 0},
                      {70, 22},
                      {24, 22},
                      {24, 39},
                      {60, 39},
                      {60, 61},
                      {24, 61},
                      {24, 78},
                      {70, 78},
                      {70, 100},
                      {0, 100}});
    case 'L':
      return Polygon(x, y, {{0, 0}, {24, 0}, {24, 78}, {66, 78}, {66, 100}, {0, 100}});
    case 'M':
      return Polygon(x, y,
                     {{0, 0},
                      {24, 0},
                      {45, 38},
                      {66, 0},
                      {90, 0},
                      {90, 100},
                      {66, 100},
                      {66, 48},
                      {45, 84},
                      {24, 48},
                      {24, 100},
                      {0, 100}});
    case 'W':
      return Polygon(x, y,
                     {{0, 0},
                      {24, 0},
                      {24, 52},
                      {45, 16},
                      {66, 52},
                      {66, 0},
                      {90, 0},
                      {90, 100},
                      {66, 100},
                      {45, 62},
                      {24, 100},
                      {0, 100}});
    case 'N':
      return Polygon(x, y,
                     {{0, 0},
                      {24, 0},
                      {50, 50},
                      {50, 0},
                      {74, 0},
                      {74, 100},
                      {50, 100},
                      {24, 50},
                      {24, 100},
                      {0, 100}});
    case 'T':
      return Polygon(
          x, y, {{0, 0}, {74, 0}, {74, 22}, {49, 22}, {49, 100}, {25, 100}, {25, 22}, {0, 22}});
    case 'I':
      return Box(x, y, 0, 0, 24, 100);
    case 'O':
      return Cut(RoundBox(x, y, 0, 0, 74, 100, 26), RoundBox(x, y, 24, 22, 50, 78, 6));
    case 'C':
      // The hole runs past the right side at 72, which opens the C.
      return Cut(RoundBox(x, y, 0, 0, 72, 100, 26), RoundBox(x, y, 24, 22, 96, 78, 6));
    case 'A':
      // This hole passes the foot at 100 to part the legs; the bar is what remains between 42 and
      // 62.
      return Cut(Cut(RoundBox(x, y, 0, 0, 74, 100, 26), RoundBox(x, y, 24, 22, 50, 42, 6)),
                 Box(x, y, 24, 62, 50, 120));
    case 'P':
      // The stem also squares off the bowl's rounded left corners.
      return std::min(Bowl(x, y), Box(x, y, 0, 0, 24, 100));
    case 'R':
      return std::min({Bowl(x, y), Box(x, y, 0, 0, 24, 100),
                       Polygon(x, y, {{28, 54}, {54, 54}, {76, 100}, {50, 100}})});
    case 'K':
      return std::min({Box(x, y, 0, 0, 24, 100),
                       Polygon(x, y, {{24, 36}, {50, 0}, {76, 0}, {38, 58}, {24, 58}}),
                       Polygon(x, y, {{32, 44}, {56, 44}, {78, 100}, {52, 100}})});
    case 'S':
      // Both halves share the bar from 39 to 61; the upper opens to the right, the lower to the
      // left.
      return std::min(Cut(RoundBox(x, y, 0, 0, 72, 61, 20), Box(x, y, 24, 22, 90, 39)),
                      Cut(RoundBox(x, y, 0, 39, 72, 100, 20), Box(x, y, -20, 61, 48, 78)));
    default:
      // So large that an unknown letter never wins the minimum in LineDistance.
      return 1e9;
  }
}

}  // namespace

double LetterWidth(char letter) {
  switch (letter) {
    case 'M':
    case 'W':
      return 90;
    case 'I':
      return 24;
    case 'L':
      return 66;
    case 'E':
      return 70;
    case 'C':
    case 'P':
    case 'S':
      return 72;
    case 'R':
      return 76;
    case 'K':
      return 78;
    case 'V':
    case 'N':
    case 'T':
    case 'O':
    case 'A':
      return 74;
    default:
      return 0;
  }
}

double LetterDistance(char letter, double x, double y) { return Distance(letter, x, y); }

// TARNWICK with gap 14 is 562 of letters plus 7 gaps, 660 units.
double LineWidth(const LetterLine& line) {
  double w = 0;
  size_t n = std::strlen(line.text);
  for (size_t i = 0; i < n; ++i) {
    w += line.text[i] == ' ' ? line.blank : LetterWidth(line.text[i]);
    if (i + 1 < n) w += line.gap;
  }
  return w;
}

// Text without any drawable letter gives 1e9.
double LineDistance(const LetterLine& line, double x, double y) {
  double d = 1e9, pen = 0;
  for (const char* p = line.text; *p != '\0'; ++p) {
    if (*p == ' ') {
      // Must advance as LineWidth counts, or centred text would shift.
      pen += line.blank + line.gap;
      continue;
    }
    // Subtracting pen moves the point into the letter's own coordinates.
    d = std::min(d, Distance(*p, x - pen, y));
    pen += LetterWidth(*p) + line.gap;
  }
  return d;
}
