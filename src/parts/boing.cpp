// Boing: one frame per retrace start; every record erased, moved, bounced and replotted, or,
// when free, erased and perhaps relaunched.
#include "parts/boing.h"

#include "gfx/random.h"
#include "gfx/vga.h"
#include "parts/particle.h"
#include "pc/profile.h"
#include "pc/trace.h"
#include "system/show_data.h"
#include "system/tick.h"

int16_t BurstX = 160;
int16_t BurstY = 100;
int16_t LastBurst = 0;

namespace {

constexpr int32_t kEndTick = 8'500;
constexpr int32_t kFadeTick = 8'380;
constexpr int16_t kBurstFirst = 7'300;
constexpr int16_t kBurstLast = 7'850;
constexpr int16_t kFountainFirst = 7'851;
constexpr int16_t kFountainLast = 9'000;
constexpr int16_t kFloorRow = 197;
constexpr int16_t kCeilingRow = 66;
constexpr int16_t kRightColumn = 319;
constexpr int16_t kLeftColumn = 1;
constexpr uint8_t kBackground = 128;
constexpr Fixed kThreeQuarters = 49'152;
constexpr Fixed kHalf = 32'768;
// WorkPalette bytes the fade lowers: the blue of entry 127 and entries 128 to 191.
constexpr int kFadeFirstByte = 383;
constexpr int kFadeLastByte = 575;

// A live record: the life test, the four fields loaded and stored, gravity, the move, the row
// and column tests and the colour.
constexpr pc::Work kLiveWork{.alu = 12, .mem = 12, .branch = 5};
// A bounce off the floor or ceiling, or off a wall: the undo and the products.
constexpr pc::Work kBounceWork{.alu = 4, .mem = 2, .branch = 1, .mul = 1};
// A free record: the life test and the two tests of the tick's low word.
constexpr pc::Work kFreeWork{.alu = 5, .mem = 3, .branch = 3};
// A relaunch besides its draws: the stores into the record.
constexpr pc::Work kRelaunchWork{.alu = 8, .mem = 10, .branch = 2};
// One draw of the generator with its scaling.
constexpr pc::Work kDrawWork{.alu = 4, .mem = 2, .mul = 2, .call = 1};
// BoingTick per record: load life, test, add and store.
constexpr pc::Work kAgeWork{.alu = 2, .mem = 2, .branch = 1};
// BoingTick per faded byte: load, test, subtract, store.
constexpr pc::Work kFadeByteWork{.alu = 2, .mem = 2, .branch = 1};

struct BoingCosts {
  const pc::MachineProfile* profile = nullptr;
  pc::Picos live_ps = 0, bounce_ps = 0, free_ps = 0, relaunch_ps = 0, draw_ps = 0;
};
BoingCosts costs;

[[gnu::noinline]] void WorkOutCosts() {
  costs.profile = &pc::Profile();
  costs.live_ps = pc::WorkPs(kLiveWork);
  costs.bounce_ps = pc::WorkPs(kBounceWork);
  costs.free_ps = pc::WorkPs(kFreeWork);
  costs.relaunch_ps = pc::WorkPs(kRelaunchWork);
  costs.draw_ps = pc::WorkPs(kDrawWork);
}

inline const BoingCosts& Costs() {
  if (costs.profile != &pc::Profile()) WorkOutCosts();
  return costs;
}

// A frame's steps charge their time to `clock`: BoingFrame's loop clock.
template <typename Clock>
uint16_t Draw(Clock& clock, uint16_t n) {
  clock.Spend(Costs().draw_ps);
  return RandomInt(n);
}

Fixed Negate(Fixed v) { return static_cast<Fixed>(0u - static_cast<uint32_t>(v)); }

template <typename Clock>
void Plot(Clock& clock, const uint8_t* record, uint8_t colour) {
  PutPixelOn(clock, static_cast<uint16_t>(FixInt(ReadFixed(record + kParticleX))),
             static_cast<uint16_t>(FixInt(ReadFixed(record + kParticleY))), colour);
}

template <typename Clock>
void LiveStep(Clock& clock, uint8_t* record) {
  Plot(clock, record, kBackground);
  Fixed x = ReadFixed(record + kParticleX);
  Fixed y = ReadFixed(record + kParticleY);
  Fixed vx = ReadFixed(record + kParticleVx);
  Fixed vy = FixAdd(ReadFixed(record + kParticleVy), kGravity);
  pc::Picos spent = Costs().live_ps;
  y = FixAdd(y, vy);
  if (FixInt(y) > kFloorRow || FixInt(y) < kCeilingRow) {
    y = FixSub(y, vy);
    vy = Negate(FixMul(vy, kThreeQuarters));
    vx = FixMul(vx, kHalf);
    if (FixInt(y) > kFloorRow) record[kParticleLife] = 0;
    spent += Costs().bounce_ps;
  }
  x = FixAdd(x, vx);
  if (FixInt(x) > kRightColumn || FixInt(x) < kLeftColumn) {
    x = FixSub(x, vx);
    vx = Negate(FixMul(vx, kHalf));
    spent += Costs().bounce_ps;
  }
  WriteFixed(record + kParticleX, x);
  WriteFixed(record + kParticleY, y);
  WriteFixed(record + kParticleVx, vx);
  WriteFixed(record + kParticleVy, vy);
  clock.Spend(spent);
  // life read again: the tick may have freed the particle since the test. The tick changes
  // nothing else of a record, so the place is the one just stored.
  PutPixelOn(clock, static_cast<uint16_t>(FixInt(x)), static_cast<uint16_t>(FixInt(y)),
             static_cast<uint8_t>(65 + record[kParticleLife] / 2));
}

// Phase 1: from the burst point, which the first free particle moves after LastBurst + 4.
template <typename Clock>
void Burst(Clock& clock, uint8_t* record, int16_t t) {
  if (static_cast<int32_t>(LastBurst) + 4 < TickCount) {
    LastBurst = t;
    BurstX = static_cast<int16_t>(Draw(clock, 260) + 30);
    BurstY = static_cast<int16_t>(Draw(clock, 60) + 80);
  }
  WriteFixedInt(record + kParticleX, BurstX);
  WriteFixedInt(record + kParticleY, BurstY);
  Fixed vx = 0;
  Fixed vy = 0;
  while (vx == 0) vx = (static_cast<int32_t>(Draw(clock, 65'535)) - 32'768) * 3;
  while (vy == 0) vy = -3 * static_cast<int32_t>(Draw(clock, 65'535));
  WriteFixed(record + kParticleVx, vx);
  WriteFixed(record + kParticleVy, vy);
  record[kParticleLife] = static_cast<uint8_t>(168 + Draw(clock, 62));
}

// Phase 2: from the bottom centre, upward.
template <typename Clock>
void Fountain(Clock& clock, uint8_t* record) {
  WriteFixedInt(record + kParticleX, 160);
  WriteFixedInt(record + kParticleY, 190);
  Fixed vx = 0;
  while (vx == 0) vx = (static_cast<int32_t>(Draw(clock, 65'535)) - 32'768) * 5;
  Fixed vy = -4 * (static_cast<int32_t>(Draw(clock, 65'535)) + 65'535);
  WriteFixed(record + kParticleVx, vx);
  WriteFixed(record + kParticleVy, vy);
  record[kParticleLife] = static_cast<uint8_t>(128 + Draw(clock, 64));
}

template <typename Clock>
void FreeStep(Clock& clock, uint8_t* record) {
  Plot(clock, record, kBackground);
  clock.Spend(Costs().free_ps);
  int16_t t = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(TickCount)));
  if (t >= kBurstFirst && t <= kBurstLast) {
    Burst(clock, record, t);
    clock.Spend(Costs().relaunch_ps);
  } else if (t >= kFountainFirst && t <= kFountainLast) {
    Fountain(clock, record);
    clock.Spend(Costs().relaunch_ps);
  }
}

}  // namespace

void ResetBurst() {
  BurstX = 160;
  BurstY = 100;
  LastBurst = 0;
}

void InitBoing() { ResetBurst(); }

void BoingFrame() {
  // Between two events a record's steps only charge their time, so the frame keeps the clock
  // to itself.
  pc::LoopClock clock;
  for (int i = 1; i <= kParticleCount; ++i) {
    uint8_t* record = ParticleRecord(ParticlePool, i);
    if (record[kParticleLife] != 0) {
      LiveStep(clock, record);
    } else {
      FreeStep(clock, record);
    }
  }
  clock.Sync();
}

void BoingTick() {
  if (TickCount % 2 == 0) return;
  for (int i = 1; i <= kParticleCount; ++i) {
    uint8_t* life = ParticleRecord(ParticlePool, i) + kParticleLife;
    if (*life != 0) *life = static_cast<uint8_t>(*life + 1);
  }
  pc::SpendWork(kAgeWork, kParticleCount);
  if (TickCount > kFadeTick) {
    for (int i = kFadeFirstByte; i <= kFadeLastByte; ++i) {
      if (WorkPalette[i] > 0) --WorkPalette[i];
    }
    pc::SpendWork(kFadeByteWork, kFadeLastByte - kFadeFirstByte + 1);
    UploadPalette();
  }
}

void RunBoing() {
  SetTickHook(BoingTick, "BoingTick");
  ResetBurst();
  // The particle ramp: pale cyan at 129 down to black at 192.
  for (int i = 0; i <= 63; ++i) {
    SetWorkColor(static_cast<uint8_t>(129 + i), static_cast<uint8_t>((63 - i) / 2),
                 static_cast<uint8_t>(63 - i), static_cast<uint8_t>(63 - i));
  }
  UploadPalette();
  while (TickCount < kEndTick) {
    WaitRetraceStart();
    BoingFrame();
    pc::CountFrameDrawn();
  }
}
