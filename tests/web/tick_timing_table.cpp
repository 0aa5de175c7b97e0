// Writes the music clock's choices for a table of cases as JSON, for the test that holds the
// page's port of the clock to this one: for each card rate, 3,000 ticks whose tempo changes as
// a module's does (runs of ticks at one tempo, then another), and for every tick the mixing
// rate's frames, the pitch factor and the card samples' choices (how many, their sum, the
// first and the last).
#include <cstdint>
#include <cstdio>

#include "sound/tick_timing.h"

namespace {

constexpr int kRates[] = {4000, 8000, 11025, 11111, 15625, 22222, 44100, 45454};
constexpr int kTicks = 3000;

// A fixed walk of tempos from 32 to 255 BPM: a new one after every 1 to 48 ticks.
struct Tempos {
  uint32_t state = 12345;
  int tempo = 125;
  int left = 0;
  int Next() {
    if (left-- <= 0) {
      state = state * 1103515245u + 12345u;
      tempo = 32 + static_cast<int>((state >> 8) % 224);
      left = 1 + static_cast<int>((state >> 20) % 48);
    }
    return tempo;
  }
};

}  // namespace

int main() {
  std::printf("[\n");
  bool first_case = true;
  for (int rate : kRates) {
    sound::TickTiming timing;
    timing.SetCardRate(rate);
    int mix_rate = sound::MixRateFor(rate);
    Tempos tempos;
    std::printf("%s{\"rate\": %d, \"mixRate\": %d, \"ticks\": [\n", first_case ? "" : ",\n", rate,
                mix_rate);
    first_case = false;
    for (int t = 0; t < kTicks; ++t) {
      int tempo = tempos.Next();
      size_t frames = sound::MixerTickFrames(mix_rate, tempo);
      timing.BeginTick(tempo, frames);
      uint64_t count = 0, sum = 0;
      size_t first = 0, last = 0;
      while (timing.InTick()) {
        size_t choice = timing.TakeSample();
        if (count == 0) first = choice;
        last = choice;
        sum += choice;
        ++count;
      }
      std::printf("%s[%d, %zu, %.17g, %llu, %llu, %zu, %zu]", t == 0 ? "" : ",\n", tempo, frames,
                  sound::MixerPitchFactor(mix_rate, tempo), static_cast<unsigned long long>(count),
                  static_cast<unsigned long long>(sum), first, last);
    }
    std::printf("]}");
  }
  std::printf("\n]\n");
  return 0;
}
