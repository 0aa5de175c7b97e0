// Dots3d: set-up, the frame loop with its rotation and projection, the disc behind the points,
// and DotsTick, which drives the motion and the final fade.
#include "parts/dots3d.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "gfx/random.h"
#include "gfx/velmhigh.h"
#include "gfx/vga.h"
#include "pc/profile.h"
#include "pc/trace.h"
#include "pc/vga.h"
#include "system/tick.h"

float DotSin[kDotTableSize];
float DotCos[kDotTableSize];
SpherePoint SpherePoints[kSpherePointCount];
uint16_t DotScale = 0;
uint16_t DotCount = 0;
int16_t DotCentreX = 0;
int16_t DotCentreY = 0;
uint16_t DiscRadius = 0;

namespace {

constexpr uint16_t kAngleSteps = 720;
constexpr uint8_t kBandColour = 128;
constexpr int kBandFirstRow = 66;
constexpr int kBandRows = 119;
constexpr const char* kCaption = "PLIM..  |||||||1253 OMEGA-FILLED PLOPS !!";

// One point: six table loads, three rotations and the projection in reals (14 multiplies,
// 8 adds, 2 divides, 8 conversions to integers), the colour tests and the call of PlotBlob.
constexpr pc::Work kPointWork{.alu = 10,
                              .mem = 16,
                              .branch = 4,
                              .call = 1,
                              .fpu_add = 8,
                              .fpu_mul = 14,
                              .fpu_div = 2,
                              .fpu_int = 8};
// PlotBlob: five clipped stores.
constexpr pc::Work kBlobWork{.alu = 14, .mem = 5, .branch = 10, .call = 1};
// One outline point of the disc: two table loads, two multiplies, two adds, two conversions.
constexpr pc::Work kOutlineWork{
    .alu = 4, .mem = 6, .branch = 2, .fpu_add = 2, .fpu_mul = 2, .fpu_int = 2};
// One span of the disc looked at: the row test, the flag, the clamp, the length.
constexpr pc::Work kSpanWork{.alu = 6, .mem = 6, .branch = 4};
// Clearing or filling memory 4 bytes at a time.
constexpr pc::Work kFillUnitWork{.alu = 1, .mem = 1, .branch = 1};
// One table entry: sine and cosine of the angle, stored as singles.
constexpr pc::Work kTableEntryWork{.mem = 2, .branch = 1, .fpu_mul = 1, .fpu_trig = 2};
// One point built: three draws, the spherical formula with its square root, three roundings.
constexpr pc::Work kBuildPointWork{.alu = 20,
                                   .mem = 12,
                                   .branch = 2,
                                   .mul = 3,
                                   .call = 3,
                                   .fpu_add = 4,
                                   .fpu_mul = 7,
                                   .fpu_sqrt = 1,
                                   .fpu_int = 3};
// DotsTick's counters and angles.
constexpr pc::Work kTickWork{.alu = 14, .mem = 12, .branch = 8};
// One palette byte of the fade: load, test, decrement, store.
constexpr pc::Work kFadeByteWork{.alu = 2, .mem = 2, .branch = 1};
// A pass of the loop that waits for a tick.
constexpr pc::Work kTickPollWork{.alu = 2, .mem = 1, .branch = 1};

// The disc's work tables.
int16_t outline_column[720];
int16_t outline_row[720];
int16_t span_start[360];
int16_t span_end[360];
uint8_t row_filled[200];

int16_t Nearest(double value) { return static_cast<int16_t>(Round(value)); }

uint16_t NextAngle(uint16_t angle) {
  angle = static_cast<uint16_t>(angle + 1);
  return angle >= kAngleSteps ? 0 : angle;
}

void SetDotColours() {
  static const uint8_t kColours[][4] = {{128, 0, 0, 0},    {129, 5, 21, 5},   {130, 16, 63, 16},
                                        {131, 2, 8, 12},   {132, 12, 28, 32}, {133, 21, 5, 5},
                                        {134, 63, 16, 16}, {135, 12, 2, 12},  {136, 32, 12, 32},
                                        {137, 5, 5, 21},   {138, 16, 16, 63}, {139, 2, 2, 12},
                                        {140, 12, 12, 32}, {254, 42, 42, 42}, {255, 63, 63, 63}};
  for (const auto& c : kColours) SetWorkColor(c[0], c[1], c[2], c[3]);
  UploadPalette();
}

// Bytes first..last of WorkPalette down by one where above 0.
void FadeBytes(int first, int last) {
  for (int i = first; i <= last; ++i) {
    if (WorkPalette[i] > 0) --WorkPalette[i];
  }
  pc::SpendWork(kFadeByteWork, last - first + 1);
}

// From tick 2321 the points, the disc, the caption and the frame lines fade out; the logo's
// colours below entry 127 are left alone.
void FadeUpperPalette() {
  FadeBytes(386, 428);
  if ((TickCount & 1) != 0) {
    FadeBytes(383, 385);
    FadeBytes(429, 431);
    UploadPalette();
  }
  FadeBytes(433, 767);
}

void ClearBand() {
  std::memset(pc::VideoMemory() + RowOffset[kBandFirstRow], kBandColour, kBandRows * 320);
  pc::SpendWork(kFillUnitWork, kBandRows * 320 / 4);
  pc::SpendVideoWrite(kBandRows * 320);
}

// The band shows bright blue for about two displayed frames.
void Flash() {
  SetDacColor(kBandColour, 16, 16, 63);
  WaitRetraceStart();
  WaitRetraceEnd();
  WaitRetraceStart();
  WaitRetraceEnd();
  WaitRetraceStart();
  SetDacColor(kBandColour, 0, 0, 0);
  WaitRetraceEnd();
}

}  // namespace

void DrawDotsFrame() {
  ClearVirtualScreen();
  DrawDisc();
  uint16_t count = DotCount;
  int last = count < kSpherePointCount - 1 ? count : kSpherePointCount - 1;
  // Each point spends its own time, so a tick inside the frame moves the points after it.
  pc::Picos point_ps = pc::WorkPs(kPointWork) + pc::WorkPs(kBlobWork);
  for (int i = 0; i <= last; ++i) {
    DrawSpherePoint(i);
    pc::Spend(point_ps);
  }
  if (TickCount > 1900) {
    TextReveal = static_cast<uint16_t>((TickCount - 1900) / 8);
    DrawText(20, 44, kCaption, 255, 254, 1);
  }
  ShowDotsBand();
}

void InitDots3d() {
  std::memset(DotSin, 0, sizeof DotSin);
  std::memset(DotCos, 0, sizeof DotCos);
  std::memset(SpherePoints, 0, sizeof SpherePoints);
  DotScale = DotCount = DiscRadius = 0;
  DotCentreX = DotCentreY = 0;
}

void BuildDotTables() {
  for (int i = 0; i < kDotTableSize; ++i) {
    double angle = i * std::numbers::pi / 360;
    DotSin[i] = static_cast<float>(std::sin(angle));
    DotCos[i] = static_cast<float>(std::cos(angle));
  }
  pc::SpendWork(kTableEntryWork, kDotTableSize);
}

// theta and phi cover only half a turn, so the cloud thickens toward the poles of the x-axis.
void BuildSpherePoints() {
  const double r = kSphereRadius;
  for (int i = 0; i < kSpherePointCount; ++i) {
    uint16_t theta = RandomInt(360);
    uint16_t phi = RandomInt(360);
    int side = RandomInt(2) * 2 - 1;
    double x = r * DotCos[theta];
    double y = r * DotSin[theta] * DotCos[phi];
    double z = side * std::sqrt(std::fabs(r * r - x * x - y * y));
    SpherePoints[i] = {Nearest(x), Nearest(y), Nearest(z)};
    pc::SpendWork(kBuildPointWork);
  }
}

void DrawSpherePoint(int i) {
  const SpherePoint& p = SpherePoints[i];
  double sa = DotSin[AngleA], ca = DotCos[AngleA];
  double sb = DotSin[AngleB], cb = DotCos[AngleB];
  double sc = DotSin[AngleC], cc = DotCos[AngleC];
  int16_t x1 = Nearest(p.x * ca - p.y * sa);
  int16_t y1 = Nearest(p.x * sa + p.y * ca);
  int16_t x2 = Nearest(x1 * cb + p.z * sb);
  int16_t z1 = Nearest(-x1 * sb + p.z * cb);
  int16_t y2 = Nearest(y1 * cc - z1 * sc);
  int16_t z2 = Nearest(y1 * sc + z1 * cc);
  double depth = z2 + DotDistance;
  int16_t column = Nearest(DotScale * (x2 / depth) + DotCentreX);
  int16_t row = Nearest(DotScale * (y2 / depth) + DotCentreY);
  uint8_t colour = z2 > 0 ? 132 : 130;
  if (i < 64) colour = static_cast<uint8_t>(colour - 4);
  if (i < 256) colour = static_cast<uint8_t>(colour + 8);
  PlotBlob(column, row, colour);
}

void PlotBlob(int16_t x, int16_t y, uint8_t colour) {
  auto plot = [](int px, int py, uint8_t c) {
    if (px >= 0 && px < 320 && py >= 0 && py < 200) VirtualScreen[py * 320 + px] = c;
  };
  uint8_t arm = static_cast<uint8_t>(colour - 1);
  plot(x, y, colour);
  plot(x - 1, y, arm);
  plot(x + 1, y, arm);
  plot(x, y - 1, arm);
  plot(x, y + 1, arm);
}

void DrawDisc() {
  // The outline is worked out in full precision from the single-precision tables: a product
  // taken in single precision can land on a half and round the other way.
  const double radius = DiscRadius;
  uint16_t k = 540;  // the top of the circle
  for (int n = 0; n < 720; ++n) {
    if (k == 720) k = 0;
    outline_column[n] = Nearest(radius * DotCos[k] + DotCentreX);
    outline_row[n] = Nearest(radius * DotSin[k] + DotCentreY);
    ++k;
  }
  // Ends from the right side; starts from the left side at the mirrored row, which by the
  // circle's symmetry is the left edge of the same row.
  for (int n = 0; n < 360; ++n) {
    span_end[n] = outline_column[n];
    span_start[n] = outline_column[n + 360];
  }
  std::memset(row_filled, 0, sizeof row_filled);
  int64_t filled = 0;
  for (int n = 0; n < 360; ++n) {
    int16_t y = outline_row[n];
    if (y <= 0 || y >= 200 || row_filled[y]) continue;
    if (span_start[n] < 0 || span_start[n] > 320) span_start[n] = 0;
    int length = span_end[n] - span_start[n];
    if (length > 0) {
      // The end is not clipped; a span running past the frame's last byte is cut there.
      int offset = y * 320 + span_start[n];
      if (offset + length > kScreenBytes) length = kScreenBytes - offset;
      std::memset(VirtualScreen + offset, kBandColour, static_cast<size_t>(length));
      filled += length;
    }
    row_filled[y] = 1;
  }
  pc::SpendWork(kOutlineWork, 720);
  pc::SpendWork(kSpanWork, 360);
  pc::SpendWork(kFillUnitWork, 50 + filled / 4);
}

void DotsTick() {
  AngleB = NextAngle(AngleB);
  if (AngleB & 1) {
    AngleC = NextAngle(AngleC);
    if (AngleC & 1) {
      AngleA = NextAngle(AngleA);
      if (AngleA & 1) DiscRadius = static_cast<uint16_t>(DiscRadius + 1);
    }
  }
  DotScale = static_cast<uint16_t>(DotScale + 1);
  if (DotCount < kSpherePointCount) ++DotCount;
  if ((DotScale & 1) && DotCentreX < 159) {
    ++DotCentreX;
    if (DotCentreX & 1) ++DotCentreY;
  }
  pc::SpendWork(kTickWork);
  if (TickCount > 2320) FadeUpperPalette();
}

void RunDots3d() {
  SetDotColours();
  BuildDotTables();
  SetTickHook(DotsTick, "DotsTick");
  AngleA = AngleB = AngleC = 0;
  BuildSpherePoints();
  ClearBand();
  WaitUntilTick(1445, kTickPollWork);
  Flash();

  SetWorkColor(kBandColour, 8, 8, 16);
  ClearVirtualScreen();
  ShowDotsBand();
  UploadPalette();
  // The angles are not reset: they have been turning since DotsTick went in.
  DotCount = 1;
  DotScale = 10;
  DotCentreX = 39;
  DotCentreY = 40;
  DiscRadius = 1;
  TextReveal = 0;

  do {
    DrawDotsFrame();
    pc::CountFrameDrawn();
  } while (TickCount < 2400);
  ClearVirtualScreen();
  ShowDotsBand();
}
