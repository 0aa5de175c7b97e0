// Gouraud: the turning cube with depth-shaded faces, its frame loop, the polygon filler and the
// tick procedure that frames the window, fades the palette and turns the angles.
#include "parts/gouraud.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

#include "gfx/random.h"
#include "gfx/velmhigh.h"
#include "gfx/vga.h"
#include "pc/profile.h"
#include "pc/trace.h"
#include "pc/vga.h"
#include "system/tick.h"

// Bit 0 of the index picks the sign of y, bit 1 that of x and bit 2 that of z, so index 5 is (-50,
// 50, 50). GouraudFaces relies on this order.
const int16_t GouraudModel[kGouraudCorners][3] = {
    {-50, -50, -50}, {-50, 50, -50}, {50, -50, -50}, {50, 50, -50},
    {-50, -50, 50},  {-50, 50, 50},  {50, -50, 50},  {50, 50, 50},
};
// Each row walks around its face, so successive corners share a cube edge and FillQuad can trace
// them as an outline; listing them crosswise would make the outline cross itself. Rows 1 and 2, 3
// and 4, 5 and 6 are opposite faces.
const uint8_t GouraudFaces[kGouraudFaceCount][4] = {
    {1, 2, 4, 3}, {7, 8, 6, 5}, {3, 4, 8, 7}, {1, 2, 6, 5}, {2, 4, 8, 6}, {1, 3, 7, 5},
};

int16_t ClipTop = 10;
int16_t ClipBottom = 190;
Fixed ProjectionDivisor = IntToFix(11);
GouraudPoint ModelVertices[kGouraudCorners];
GouraudPoint RotatedVertices[kGouraudCorners];
ScreenPoint ScreenVertices[kGouraudCorners];
uint8_t VertexShade[kGouraudCorners];
int16_t FaceDepth[kGouraudFaceCount + 1];
int16_t FaceOrder[kGouraudFaceCount + 1];
EdgeEntry EdgeTable[kEdgeRows][2];

namespace {

constexpr int32_t kGouraudEnd = 4'310;
constexpr int32_t kCaptionFrom = 3'650;
constexpr int32_t kLinesUntil = 3'200;
// Must stay below kLinesUntil, because GouraudTick tests it inside the branch for the growing
// lines.
constexpr int32_t kFadeInUntil = 2'800;
constexpr int32_t kEraseAt = 4'000;
constexpr int32_t kFadeOutAfter = 4'200;
constexpr const char* kCaption = "..||||||||A GOURAUD SHADED CUBE";

// WorkPalette bytes 383..767: the blue of entry 127 and entries 128..255; the zeroed targets
// stop before entry 255 so the caption's white keeps its target.
constexpr int kRampFirstByte = 383;
constexpr int kRampEndByte = pc::kDacBytes;
constexpr int kZeroedTargetEnd = 765;
// The pen runs from 1 to 320 and rests at 321, which stops the plotting.
constexpr int16_t kPenEnd = 321;
constexpr int kBottomLineBase = 43'839;  // row 137, one before column 0

// 0.075 as the nearest value with a 64-bit mantissa m, m x 2^-67 (2^63 <= m < 2^64):
// m is 3 x 2^64 / 5 rounded to nearest.
using Wide = unsigned __int128;
constexpr int kShadeExponent = 67;
constexpr uint64_t ShadeMantissa() {
  Wide scaled = static_cast<Wide>(3) << 64;
  Wide q = scaled / 5;
  Wide r = scaled % 5;
  if (2 * r > 5) ++q;
  return static_cast<uint64_t>(q);
}
constexpr uint64_t kShadeMantissa = ShadeMantissa();
static_assert(kShadeMantissa >> 63 == 1);

// Costs of the frame's steps: twelve sines and cosines with twelve products per corner; the
// shade, two perspective divisions and two scale divisions per corner; the face keys; an
// edge's set-up and each of its rows; a filled row; a span's set-up and each of its pixels.
constexpr pc::Work kRotateCornerWork{
    .alu = 42, .mem = 12, .mul = 12, .call = 12, .fpu_mul = 24, .fpu_trig = 12, .fpu_int = 12};
constexpr pc::Work kProjectCornerWork{
    .alu = 14, .mem = 10, .mul = 4, .div = 4, .fpu_add = 1, .fpu_mul = 1, .fpu_int = 1};
constexpr pc::Work kFaceKeyWork{.alu = 8, .mem = 7, .branch = 1};
constexpr pc::Work kSortStepWork{.alu = 4, .mem = 4, .branch = 2};
constexpr pc::Work kEdgeSetUpWork{.alu = 12, .mem = 6, .div = 2, .call = 1};
constexpr pc::Work kEdgeRowWork{.alu = 4, .mem = 3, .branch = 1};
constexpr pc::Work kQuadRowWork{.alu = 4, .mem = 4, .branch = 2};
constexpr pc::Work kSpanSetUpWork{.alu = 10, .mem = 4, .div = 1, .call = 1};
constexpr pc::Work kSpanPixelWork{.alu = 2, .mem = 1, .branch = 1};
constexpr pc::Work kTickWork{.alu = 12, .mem = 8, .branch = 5};
constexpr pc::Work kPaletteByteWork{.alu = 2, .mem = 2, .branch = 2};

int BitLength(Wide v) {
  int n = 0;
  while (v != 0) {
    v >>= 1;
    ++n;
  }
  return n;
}

// v x 2^-shift rounded to an integer, to nearest, ties to even.
Wide RoundShift(Wide v, int shift) {
  if (shift <= 0) return v;
  Wide q = v >> shift;
  Wide rest = v - (q << shift);
  Wide half = static_cast<Wide>(1) << (shift - 1);
  // A remainder of exactly half goes up only when q is odd: 3 shifted by 1 gives 2, and 5 shifted
  // by 1 also gives 2.
  if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  return q;
}

// Both frame lines at the pen: row 0 from the right, row 137 from the left.
void PlotFrameLines(uint8_t colour) {
  uint8_t* video = pc::VideoMemory();
  // CounterA must be 1..320: 1 writes offsets 319 and 43,840, and 320 writes offsets 0 and 44,159,
  // the far ends of the two rows.
  video[320 - CounterA] = colour;
  video[kBottomLineBase + CounterA] = colour;
  pc::SpendVideoWrite(2);
}

}  // namespace

void BuildModelVertices() {
  for (int k = 0; k < kGouraudCorners; ++k) {
    ModelVertices[k] = {IntToFix(GouraudModel[k][0] * 10), IntToFix(GouraudModel[k][1] * 10),
                        IntToFix(GouraudModel[k][2] * 10)};
  }
  pc::SpendWork({.alu = 6, .mem = 6, .mul = 3}, kGouraudCorners);
}

void InitGouraud() {
  ClipTop = 10;
  ClipBottom = 190;
  ProjectionDivisor = IntToFix(11);
  std::memset(ModelVertices, 0, sizeof ModelVertices);
  std::memset(RotatedVertices, 0, sizeof RotatedVertices);
  std::memset(ScreenVertices, 0, sizeof ScreenVertices);
  std::memset(VertexShade, 0, sizeof VertexShade);
  std::memset(FaceDepth, 0, sizeof FaceDepth);
  std::memset(FaceOrder, 0, sizeof FaceOrder);
  std::memset(EdgeTable, 0, sizeof EdgeTable);
}

// 65,536 steps make a full turn, so 16,384 is a quarter turn and yields 65,536, which is 1.0 as
// Fixed.
Fixed FixSin(uint16_t angle) {
  return Trunc(std::sin(angle * 2 * std::numbers::pi / 65'536) * 65'536);
}

Fixed FixCos(uint16_t angle) {
  return Trunc(std::cos(angle * 2 * std::numbers::pi / 65'536) * 65'536);
}

// 127 + Round((840 - zi) x 0.075): the product as the coprocessor forms it in extended
// precision (the exact product rounded to a 64-bit mantissa, ties to even), then rounded to
// an integer, ties to even. Done in integers so every host gets the same shades.
uint8_t DepthShade(int16_t zi) {
  // Turned corners lie within about 866 of the centre, so the result stays within about 125..255
  // and fits the byte. A corner at depth 0 gets 127 + 63 = 190.
  int32_t n = 840 - zi;
  Wide product = static_cast<Wide>(n < 0 ? -n : n) * kShadeMantissa;
  int excess = BitLength(product) - 64;
  // Both roundings are needed. For zi = 780, n is 60 and the product lies 24 units above exactly
  // 4.5; dropping its 6 excess bits removes those 24, the tie then goes to the even 4, and the
  // shade is 131. Rounding just once would give 132.
  if (excess > 0) product = RoundShift(product, excess) << excess;
  int32_t rounded = static_cast<int32_t>(RoundShift(product, kShadeExponent));
  if (n < 0) rounded = -rounded;
  return static_cast<uint8_t>(127 + rounded);
}

// Starting the targets as a copy of WorkPalette keeps the entries outside the ramp unchanged
// during the fade-in, since a byte moves only while it is below its target.
void SetUpGouraudPalette() {
  std::memcpy(TargetPalette, WorkPalette, pc::kDacBytes);
  for (int i = 0; i <= 126; ++i) {
    double t = i / 126.0;
    double t3 = t * t * t;
    // Red follows the fifth power, green the fourth and blue the third, so dark shades are bluish
    // and the top is white. Halfway, at i = 63, entry 191 becomes (2, 4, 8). The last step writes
    // entry 254, which the caption's grey replaces below.
    SetTargetColor(static_cast<uint8_t>(128 + i), static_cast<uint8_t>(Round(63 * t3 * t * t)),
                   static_cast<uint8_t>(Round(63 * t3 * t)), static_cast<uint8_t>(Round(63 * t3)));
  }
  pc::SpendMemory(pc::kDacBytes);
  pc::SpendWork({.alu = 6, .mem = 4, .branch = 1, .fpu_mul = 8, .fpu_div = 1, .fpu_int = 3}, 127);
  // The caption's two colours go into both palettes, so they have nothing left to fade and appear
  // with the first upload.
  SetWorkColor(255, 63, 63, 63);
  SetWorkColor(254, 42, 42, 42);
  SetTargetColor(255, 63, 63, 63);
  SetTargetColor(254, 42, 42, 42);
  // The pen and the targets have to be ready before the hook goes in, because GouraudTick uses
  // both.
  CounterA = 1;
  SetTickHook(GouraudTick, "GouraudTick");
}

// The angles are read at every use: a tick between two corners turns the later ones further.
void RotateModel() {
  for (int k = 0; k < kGouraudCorners; ++k) {
    const GouraudPoint& v = ModelVertices[k];
    // Three plane rotations in a fixed order: about y by AngleB, about z by AngleC, about x by
    // AngleA. Each takes the previous one's results, and swapping them would change the motion.
    // With AngleB at a quarter turn, (500, 0, 0) goes to (0, 0, 500).
    Fixed x1 = FixSub(FixMul(FixCos(AngleB), v.x), FixMul(FixSin(AngleB), v.z));
    Fixed z1 = FixAdd(FixMul(FixSin(AngleB), v.x), FixMul(FixCos(AngleB), v.z));
    Fixed x2 = FixAdd(FixMul(FixCos(AngleC), x1), FixMul(FixSin(AngleC), v.y));
    Fixed y2 = FixSub(FixMul(FixCos(AngleC), v.y), FixMul(FixSin(AngleC), x1));
    Fixed z3 = FixSub(FixMul(FixCos(AngleA), z1), FixMul(FixSin(AngleA), y2));
    Fixed y3 = FixAdd(FixMul(FixSin(AngleA), z1), FixMul(FixCos(AngleA), y2));
    RotatedVertices[k] = {x2, y3, z3};
    // Time is charged corner by corner, not once after the loop as in ProjectModel, so that ticks
    // can fall between corners.
    pc::SpendWork(kRotateCornerWork);
  }
}

void ProjectModel() {
  for (int k = 0; k < kGouraudCorners; ++k) {
    const GouraudPoint& v = RotatedVertices[k];
    int16_t zi = FixInt(v.z);
    VertexShade[k] = DepthShade(zi);
    // The eye sits 2,048 in front of the cube's centre. As zi stays above about -867, the divisor
    // is always positive.
    int32_t depth = zi + 2048;
    // The product needs 64 bits: 500 as Fixed times 2,048 is far beyond 32. For x = 500, a corner
    // at z = -500 has depth 1,548, giving 661.5, then 60.1 after the division by 11, hence column
    // 220; at z = 500 it lands on column 196.
    Fixed px = static_cast<Fixed>(static_cast<int64_t>(v.x) * 2048 / depth);
    Fixed py = static_cast<Fixed>(static_cast<int64_t>(v.y) * 2048 / depth);
    Fixed sx = static_cast<Fixed>(static_cast<int64_t>(px) * 65'536 / ProjectionDivisor);
    Fixed sy = static_cast<Fixed>(static_cast<int64_t>(py) * 65'536 / ProjectionDivisor);
    ScreenVertices[k] = {static_cast<int16_t>(160 + FixInt(sx)),
                         static_cast<int16_t>(100 + FixInt(sy))};
  }
  pc::SpendWork(kProjectCornerWork, kGouraudCorners);
}

void DrawFaces() {
  for (int f = 1; f <= kGouraudFaceCount; ++f) {
    int16_t sum = 0;
    for (uint8_t corner : GouraudFaces[f - 1]) {
      sum = static_cast<int16_t>(sum + FixInt(RotatedVertices[corner - 1].z));
    }
    // The key is the mean depth of the four corners. The sum stays near ±2,000 at most, well
    // inside 16 bits.
    FaceDepth[f] = static_cast<int16_t>(sum >> 2);
    FaceOrder[f] = static_cast<int16_t>(f);
  }
  pc::SpendWork(kFaceKeyWork, kGouraudFaceCount);
  SortFaces(1, kGouraudFaceCount);
  // Opposite faces have opposite mean depths, so the three smallest keys hold one face of each
  // pair, and the other three are hidden behind them. Drawing from the third to the first lets a
  // nearer face cover a farther one.
  for (int k = 3; k >= 1; --k) {
    const uint8_t* c = GouraudFaces[FaceOrder[k] - 1];
    const ScreenPoint* p[4];
    for (int m = 0; m < 4; ++m) p[m] = &ScreenVertices[c[m] - 1];
    FillQuad(p[0]->column, p[0]->row, p[1]->column, p[1]->row, p[2]->column, p[2]->row,
             p[3]->column, p[3]->row, VertexShade[c[0] - 1], VertexShade[c[1] - 1],
             VertexShade[c[2] - 1], VertexShade[c[3] - 1]);
  }
}

void SortFaces(int16_t lo, int16_t hi) {
  int16_t i = lo;
  int16_t j = hi;
  // The pivot is kept by value because the swaps may move its entry. With keys -300, 300, 400,
  // -400, -100, 100 the pivot is 400; it changes places with the 100, the scans cross at i = 6 and
  // j = 5, and entries 1..5 are sorted next.
  int16_t pivot = FaceDepth[(lo + hi) / 2];
  int64_t steps = 0;
  do {
    while (FaceDepth[i] < pivot) ++i, ++steps;
    while (pivot < FaceDepth[j]) --j, ++steps;
    // Equal keys are swapped too, so both indices advance and the loop ends even when all keys
    // match.
    if (i <= j) {
      std::swap(FaceDepth[i], FaceDepth[j]);
      std::swap(FaceOrder[i], FaceOrder[j]);
      ++i;
      --j;
    }
    ++steps;
  } while (i <= j);
  pc::SpendWork(kSortStepWork, steps);
  if (lo < j) SortFaces(lo, j);
  if (i < hi) SortFaces(i, hi);
}

void FillQuad(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, int16_t x4,
              int16_t y4, uint8_t c1, uint8_t c2, uint8_t c3, uint8_t c4) {
  // Only the rows read back are clipped here; TraceEdge still records the edges outside the
  // window.
  int16_t top = std::max(std::min({y1, y2, y3, y4}), ClipTop);
  if (top > ClipBottom) return;
  int16_t bottom = std::min(std::max({y1, y2, y3, y4}), ClipBottom);
  if (bottom < ClipTop) return;
  // Going round the outline, downward edges fill side 0 and upward edges side 1. A convex outline
  // crosses a row once each way, so both sides of the row get an entry.
  TraceEdge(x1, y1, x2, y2, c1, c2);
  TraceEdge(x2, y2, x3, y3, c2, c3);
  TraceEdge(x3, y3, x4, y4, c3, c4);
  TraceEdge(x4, y4, x1, y1, c4, c1);
  for (int16_t row = top; row <= bottom; ++row) {
    const EdgeEntry& s0 = EdgeTable[row][0];
    const EdgeEntry& s1 = EdgeTable[row][1];
    if (s0.column == s1.column) continue;
    // Which side is the left one depends on the direction the face winds on screen, so the ends
    // are ordered here, and the colours change places with the columns.
    if (s1.column < s0.column) {
      ShadedSpan(s1.column, s0.column, row, s1.colour, s0.colour);
    } else {
      ShadedSpan(s0.column, s1.column, row, s0.colour, s1.colour);
    }
  }
  pc::SpendWork(kQuadRowWork, bottom - top + 1);
}

void TraceEdge(int16_t xa, int16_t ya, int16_t xb, int16_t yb, uint8_t ca, uint8_t cb) {
  // A level edge has no rows to step through and would divide by zero; its neighbours supply the
  // ends of that row.
  if (ya == yb) return;
  int side = 0;
  if (ya > yb) {
    std::swap(xa, xb);
    std::swap(ya, yb);
    std::swap(ca, cb);
    side = 1;
  }
  int32_t rows = yb - ya;
  // Column and colour run in 16.16 fixed point, unsigned so that negative columns wrap and come
  // back intact in the upper half. From column 100 to 110 over 3 rows the step is 218,453 and the
  // columns are 100, 103, 106, 109.
  uint32_t x = static_cast<uint32_t>(xa) << 16;
  int32_t xstep = static_cast<int32_t>(static_cast<uint32_t>(xb - xa) << 16) / rows;
  uint32_t colour = static_cast<uint32_t>(ca) << 16;
  int32_t colourstep = static_cast<int32_t>(static_cast<uint32_t>(cb - ca) << 16) / rows;
  for (int32_t row = ya; row <= yb; ++row) {
    // Rows outside the table are skipped but still stepped, so the edge enters the table at the
    // right column.
    if (row >= 0 && row < kEdgeRows) {
      EdgeTable[row][side] = {static_cast<int16_t>(x >> 16), static_cast<uint8_t>(colour >> 16)};
    }
    x += static_cast<uint32_t>(xstep);
    colour += static_cast<uint32_t>(colourstep);
  }
  pc::SpendWork(kEdgeSetUpWork);
  pc::SpendWork(kEdgeRowWork, rows + 1);
}

void ShadedSpan(int16_t xfrom, int16_t xto, int16_t row, uint8_t cfrom, uint8_t cto) {
  if (xfrom < 0) xfrom = 0;
  if (xto > 319) xto = 319;
  if (xfrom >= xto) return;
  // Rows outside the frame would land outside VirtualScreen; FillQuad never asks for them.
  if (row < 0 || row > 199) return;
  int16_t n = static_cast<int16_t>(xto - xfrom);
  uint16_t acc = static_cast<uint16_t>(cfrom << 8);
  // The 8.8 difference fits 16 bits while the shades are less than 128 apart. Corners of one face
  // differ in depth by at most its diagonal, about 1,414, or some 106 shades.
  int16_t difference = static_cast<int16_t>(static_cast<uint16_t>((cto - cfrom) * 256));
  // The early return guarantees n is at least 1. From shade 130 to 190 over 20 pixels the step is
  // 768, three shades a pixel, and the last pixel gets 187.
  int16_t step = static_cast<int16_t>(difference / n);
  uint8_t* pixel = VirtualScreen + RowOffset[row] + xfrom;
  // The accumulator steps in 16 bits, wrapping.
  const uint16_t step_bits = static_cast<uint16_t>(step);
  for (int k = 0; k < n; ++k) {
    pixel[k] = static_cast<uint8_t>(acc >> 8);
    acc = static_cast<uint16_t>(acc + step_bits);
  }
  pc::SpendWork(kSpanSetUpWork);
  pc::SpendWork(kSpanPixelWork, n);
}

void GouraudTick() {
  pc::SpendWork(kTickWork);
  // The angles wrap at 65,536, so full turns take 2,048, 1,024 and 512 ticks for B, A and C.
  AngleB = static_cast<uint16_t>(AngleB + 32);
  AngleA = static_cast<uint16_t>(AngleA + 64);
  AngleC = static_cast<uint16_t>(AngleC + 128);
  bool odd = (TickCount & 1) != 0;
  if (TickCount < kLinesUntil) {
    if (CounterA < kPenEnd) {
      // The colour falls from 253 to 173 along the line. These are ramp entries, so the lines
      // brighten with the palette fade.
      PlotFrameLines(static_cast<uint8_t>(253 - CounterA / 4));
      CounterA = static_cast<int16_t>(CounterA + 1);
    }
    if (TickCount < kFadeInUntil && odd) {
      for (int i = kRampFirstByte; i < kRampEndByte; ++i) {
        // Components reach 63 at most, so with one step every second tick the fade is complete
        // after 126 ticks.
        if (WorkPalette[i] < TargetPalette[i]) ++WorkPalette[i];
      }
      pc::SpendWork(kPaletteByteWork, kRampEndByte - kRampFirstByte);
      UploadPalette();
    }
  }
  // The pen restarts at this one tick; a range test would reset it repeatedly and the erasing
  // would never advance.
  if (TickCount == kEraseAt) {
    std::memset(TargetPalette + kRampFirstByte, 0, kZeroedTargetEnd - kRampFirstByte);
    CounterA = 1;
  }
  if (TickCount > kEraseAt) {
    if (CounterA < kPenEnd) {
      PlotFrameLines(0);
      CounterA = static_cast<int16_t>(CounterA + 1);
    }
    if (TickCount > kFadeOutAfter && odd) {
      for (int i = kRampFirstByte; i < kRampEndByte; ++i) {
        // This counts down to zero without consulting TargetPalette, so the caption's white in
        // entry 255 fades as well.
        if (WorkPalette[i] > 0) --WorkPalette[i];
      }
      pc::SpendWork(kPaletteByteWork, kRampEndByte - kRampFirstByte);
      UploadPalette();
    }
  }
}

void GouraudFrame() {
  RotateModel();
  ProjectModel();
  ClearVirtualScreen();
  DrawFaces();
  if (TickCount > kCaptionFrom) {
    // Rises by one every eight ticks: 0 at tick 3,651, 1 at 3,658.
    TextReveal = static_cast<uint16_t>((TickCount - kCaptionFrom) / 8);
    // Drawn after the faces, so the text lies over the cube.
    DrawText(10, 36, kCaption, 255, 254, 1);
  }
  ShowGouraudBand();
}

void RunGouraud() {
  ClipTop = 10;
  ClipBottom = 190;
  ProjectionDivisor = IntToFix(11);
  TextReveal = 0;
  BuildModelVertices();
  SetUpGouraudPalette();
  while (TickCount < kGouraudEnd) {
    GouraudFrame();
    pc::CountFrameDrawn();
  }
  // Leaves an empty band on the screen in place of the last cube.
  ClearVirtualScreen();
  ShowGouraudBand();
}
