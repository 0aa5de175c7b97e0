// Ifs: the chaos game in Fixed arithmetic, drawn as a density image straight into video memory
// and undone point by point through the trail; at the end the trail's head becomes particles.
#include "parts/ifs.h"

#include <algorithm>
#include <cstring>

#include "gfx/random.h"
#include "gfx/velmhigh.h"
#include "gfx/vga.h"
#include "parts/particle.h"
#include "pc/profile.h"
#include "pc/vga.h"
#include "system/runtime.h"
#include "system/show_data.h"
#include "system/tick.h"

int16_t IfsSet = 3;
Fixed IfsCoefficients[kIfsMapsPerSet][kIfsValuesPerMap];
Fixed IfsPointX = 0;
Fixed IfsPointY = 0;
int16_t FractalBaseRow = 190;
int16_t* PointTrail = nullptr;
uint16_t TrailIndex = 0;

namespace {

constexpr int32_t kFlashTick = 6'100;
constexpr int32_t kSecondSetTick = 6'500;
constexpr int32_t kThirdSetTick = 6'900;
constexpr int32_t kEndTick = 7'250;
constexpr uint16_t kFirstTrailLength = 1'024;
constexpr uint16_t kTrailGrowth = 16;
constexpr int kTrailBytes = kTrailSlots * 2 * 2;
constexpr uint8_t kBackground = 128;

// The three sets of 14 maps (a, b, c, d, e, f, p); each set ends with a zero map of weight 999
// that only stops the cumulative search.
constexpr double kIfsMaps[3][kIfsMapsPerSet][kIfsValuesPerMap] = {
    {{0.824074, 0.281482, -0.212346, 0.864198, -1.88229, -0.110607, 0.787473},
     {0.088272, 0.520988, -0.463889, -0.377778, 0.78536, 8.095795, 1.212527},
     {0, 0, 0, 0, 0, 0, 999}},
    {{0, -0.5, 0.5, 0, -1.732366, 3.366182, 0.333333},
     {0.5, 0, 0, 0.5, -0.027891, 5.014877, 0.333333},
     {0, 0.5, -0.5, 0, 1.620804, 3.310401, 0.333333},
     {0, 0, 0, 0, 0, 0, 999}},
    {{0, 0, 0, 0.16, 0, 0, 0.01},
     {0.85, 0.04, -0.04, 0.85, 0, 1.6, 0.85},
     {0.2, -0.26, 0.23, 0.22, 0, 1.6, 0.07},
     {-0.15, 0.28, 0.26, 0.24, 0, 0.44, 0.07},
     {0, 0, 0, 0, 0, 0, 999}},
};

// The search's sums of the weights, maps 1..m, each added in the search's order.
// The search never passes the zero map (0-based index zero_map), whose sum is at least 999.
struct WeightSums {
  double at[3][kIfsMapsPerSet];
  int zero_map[3];
};
constexpr WeightSums BuildWeightSums() {
  WeightSums w{};
  for (int s = 0; s < 3; ++s) {
    double acc = 0;
    for (int m = 0; m < kIfsMapsPerSet; ++m) {
      acc = m == 0 ? kIfsMaps[s][0][6] : acc + kIfsMaps[s][m][6];
      w.at[s][m] = acc;
      if (kIfsMaps[s][m][6] == 999 && w.zero_map[s] == 0) w.zero_map[s] = m;
    }
  }
  return w;
}
constexpr WeightSums kWeightSums = BuildWeightSums();

// The density ramp: one point dark red, two brown, from nine on white.
constexpr uint8_t kDensityColours[9][3] = {{0, 0, 0},    {22, 0, 0},   {32, 22, 0},
                                           {36, 32, 22}, {41, 36, 32}, {42, 41, 36},
                                           {44, 43, 41}, {48, 48, 48}, {58, 55, 53}};

// One pass of the main loop besides the map choice: the slot test, the two pixel look-ups and
// read-modify-writes, four 32 x 32-bit products with their shifts, the sums, the column and
// row, the slot store, the index step and the tick tests.
constexpr pc::Work kPassWork{.alu = 32, .mem = 22, .branch = 5, .mul = 4, .call = 1};
// ChooseMap's draw: the generator step and its conversion to a real in [0, 1).
constexpr pc::Work kDrawWork{.alu = 3, .mem = 4, .mul = 1, .call = 2, .fpu_mul = 1, .fpu_int = 1};
// One step of the cumulative search: add the weight, compare, branch.
constexpr pc::Work kSearchWork{.alu = 2, .mem = 2, .branch = 1, .fpu_add = 2};
// IfsTick: the trail growth with its clamp and the sway from the sine table.
constexpr pc::Work kTickWork{.alu = 8, .mem = 6, .branch = 2};
// One pass of a wait on TickCount: load, compare, jump.
constexpr pc::Work kWaitWork{.alu = 1, .mem = 2, .branch = 1};
// One coefficient of a set: load the real, multiply, round, store.
constexpr pc::Work kCoefficientWork{.mem = 3, .fpu_mul = 1, .fpu_int = 1};
// One handed-over particle: the slot loads, three draws, the record stores.
constexpr pc::Work kHandOverWork{.alu = 12, .mem = 12, .branch = 1, .mul = 3, .call = 3};

// Costs in machine time, worked out once per machine profile.
struct IfsCosts {
  const pc::MachineProfile* profile = nullptr;
  pc::Picos pass_ps = 0, draw_ps = 0, search_ps = 0;
};
IfsCosts costs;

[[gnu::noinline]] void WorkOutCosts() {
  costs.profile = &pc::Profile();
  costs.pass_ps =
      pc::WorkPs(kPassWork) + 2 * pc::Profile().video_read_ps + 2 * pc::Profile().video_write_ps;
  costs.draw_ps = pc::WorkPs(kDrawWork);
  costs.search_ps = pc::WorkPs(kSearchWork);
}

inline const IfsCosts& Costs() {
  if (costs.profile != &pc::Profile()) WorkOutCosts();
  return costs;
}

// The video memory offset of a trail point: RowOffset[row] + column - 1, kept to 16 bits.
// A row past the table gets the value the table's rule gives it.
uint16_t PixelOffset(int16_t column, int16_t row) {
  uint16_t y = static_cast<uint16_t>(row);
  uint16_t start = y <= 1'024 ? RowOffset[y] : static_cast<uint16_t>(y * BytesPerLine);
  return static_cast<uint16_t>(start + column - 1);
}

// Rows 66 to 197 and row 199 in full, and the last pixel of rows 65 and 198; interlude 4's
// lines on rows 65 and 198 stay.
void PaintBackground() {
  uint8_t* video = pc::VideoMemory();
  std::memset(video + 21'119, kBackground, 63'359 - 21'119 + 1);
  std::memset(video + 63'679, kBackground, 63'999 - 63'679 + 1);
  pc::SpendVideoWrite((63'359 - 21'119 + 1) + (63'999 - 63'679 + 1));
}

void SetDensityColours() {
  for (int i = 0; i < 9; ++i) {
    const uint8_t* c = kDensityColours[i];
    SetDacColor(static_cast<uint8_t>(128 + i), c[0], c[1], c[2]);
  }
  SetDacColor(137, 63, 63, 63);
  for (int i = 137; i <= 152; ++i) SetDacColor(static_cast<uint8_t>(i), 63, 63, 63);
}

// The window's background dark blue for one to two frames.
void Flash() {
  SetDacColor(kBackground, 0, 0, 32);
  WaitRetraceStart();
  WaitRetraceEnd();
  WaitRetraceStart();
  WaitRetraceEnd();
  SetDacColor(kBackground, 0, 0, 0);
}

}  // namespace

void InitIfs() {
  IfsSet = 3;
  std::memset(IfsCoefficients, 0, sizeof IfsCoefficients);
  IfsPointX = 0;
  IfsPointY = 0;
  FractalBaseRow = 190;
  PointTrail = nullptr;
  TrailIndex = 0;
}

void LoadIfsSet(int s) {
  for (int j = 0; j < kIfsMapsPerSet; ++j) {
    for (int k = 0; k < kIfsValuesPerMap; ++k) {
      IfsCoefficients[j][k] = Round(kIfsMaps[s - 1][j][k] * 65'535.0);
    }
  }
  pc::SpendWork(kCoefficientWork, kIfsMapsPerSet * kIfsValuesPerMap);
}

namespace {

// The pass and its steps charge their time to `clock`: the machine's own (one pass at a time)
// or RunIfs's loop clock.

template <typename Clock>
int ChooseMapOn(Clock& clock) {
  // The search adds the weights in order until the sum reaches the draw, which the zero map's
  // weight of 999 ends within the set. No weight is negative, so the sums never fall: the map
  // found is one more than the number of sums below the draw, counted without a branch.
  const double* sums = kWeightSums.at[IfsSet - 1];
  const int below_zero_map = kWeightSums.zero_map[IfsSet - 1];
  double r = RandomReal();
  int k = 1;
  for (int m = 0; m < below_zero_map; ++m) k += r > sums[m];
  clock.Spend(Costs().draw_ps + k * Costs().search_ps);
  return k;
}

// The new point's place: its column and row, as stored in the trail slot.
struct TrailPoint {
  int16_t column, row;
};

template <typename Clock>
TrailPoint IfsStepOn(Clock& clock) {
  const Fixed* m = IfsCoefficients[ChooseMapOn(clock) - 1];
  Fixed x = IfsPointX;
  Fixed y = IfsPointY;
  Fixed nx = FixAdd(FixAdd(FixMul(x, m[0]), FixMul(y, m[1])), m[4]);
  Fixed ny = FixAdd(FixAdd(FixMul(x, m[2]), FixMul(y, m[3])), m[5]);
  IfsPointX = nx;
  IfsPointY = ny;
  // 16 pixels per unit of x from the origin column CounterA has now; 12 per unit of y, upward.
  int16_t column = static_cast<int16_t>(static_cast<uint16_t>(CounterA + (nx >> 12)));
  Fixed triple = static_cast<Fixed>(3u * static_cast<uint32_t>(ny));
  int16_t row = static_cast<int16_t>(static_cast<uint16_t>(FractalBaseRow - (triple >> 14)));
  PointTrail[2 * TrailIndex] = column;
  PointTrail[2 * TrailIndex + 1] = row;
  return {column, row};
}

template <typename Clock>
void IfsPassOn(Clock& clock) {
  uint8_t* video = pc::VideoMemory();
  int16_t* slot = PointTrail + 2 * TrailIndex;
  if (slot[0] != 0 || slot[1] != 0) --video[PixelOffset(slot[0], slot[1])];
  // The tick may move the trail's length, never its index: the point goes into this slot.
  TrailPoint point = IfsStepOn(clock);
  ++video[PixelOffset(point.column, point.row)];
  clock.Spend(Costs().pass_ps);
  // TrailLength only grows, so the index meets it exactly; >= also covers a shortened trail.
  ++TrailIndex;
  if (TrailIndex >= TrailLength) TrailIndex = 0;
  if (IfsSet == 3 && TickCount > kSecondSetTick) {
    clock.Sync();
    LoadIfsSet(2);
    clock.Resume();
    IfsSet = 2;
  }
  if (IfsSet == 2 && TickCount > kThirdSetTick) {
    clock.Sync();
    LoadIfsSet(1);
    clock.Resume();
    IfsSet = 1;
  }
}

}  // namespace

int ChooseMap() {
  pc::MachineClock clock;
  return ChooseMapOn(clock);
}

void IfsStep() {
  pc::MachineClock clock;
  IfsStepOn(clock);
}

void IfsPass() {
  pc::MachineClock clock;
  IfsPassOn(clock);
}

void IfsHandOver() {
  int m = std::min<int>(TrailLength, kParticleCount);
  // Slot numbers count from 0, particles from 1: slot 0 stays on screen as it is.
  for (int i = 1; i <= m; ++i) {
    const int16_t* slot = PointTrail + 2 * i;
    uint8_t* record = ParticleRecord(ParticlePool, i);
    WriteFixedInt(record + kParticleX, slot[0]);
    WriteFixedInt(record + kParticleY, slot[1]);
    record[kParticleLife] = static_cast<uint8_t>(128 + RandomInt(120));
    WriteFixedInt(record + kParticleVx, static_cast<int16_t>(RandomInt(5) - 2));
    WriteFixedInt(record + kParticleVy, static_cast<int16_t>(RandomInt(5) - 2));
  }
  pc::SpendWork(kHandOverWork, m);
  for (int i = m; i < TrailLength; ++i) {
    const int16_t* slot = PointTrail + 2 * i;
    PutPixel(static_cast<uint16_t>(slot[0]), static_cast<uint16_t>(slot[1]), kBackground);
  }
}

void IfsTick() {
  TrailLength = static_cast<uint16_t>(TrailLength + kTrailGrowth);
  if (TrailLength > kTrailSlots) TrailLength = kTrailSlots;
  CounterB = static_cast<int16_t>(static_cast<uint16_t>(CounterB) + 1u);
  // The low byte is CounterB mod 256 for every count this part reaches, and never leaves the
  // table.
  CounterA = static_cast<int16_t>(144 + SinTable[static_cast<uint8_t>(CounterB)] / 8);
  pc::SpendWork(kTickWork);
}

void RunIfs() {
  FractalBaseRow = 190;
  IfsSet = 3;
  PaintBackground();
  PointTrail = static_cast<int16_t*>(GetMemOrDie(kTrailBytes, "the point trail"));
  std::memset(PointTrail, 0, kTrailBytes);
  pc::SpendMemory(kTrailBytes);
  TrailIndex = 0;
  SetDensityColours();
  LoadIfsSet(3);
  CounterA = 160;
  CounterB = 0;
  // Interlude 4's tick procedure keeps moving CounterA during this wait.
  WaitUntilTick(kFlashTick + 1, kWaitWork);
  Flash();
  SetTickHook(IfsTick, "IfsTick");
  TrailLength = kFirstTrailLength;
  // Between two events a pass only charges its time, so the loop keeps the clock to itself.
  pc::LoopClock clock;
  while (TickCount < kEndTick) IfsPassOn(clock);
  clock.Sync();
  IfsHandOver();
  FreeMem(PointTrail);
  PointTrail = nullptr;
}
