// The window scaler's cost per frame at the default 1280 x 960 picture: every row changed (a
// new picture or a colour fade), a tenth of the rows changed, and nothing changed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "host/live/window/window_blit.h"

namespace {

void BM_WindowBlit(benchmark::State& state) {
  const int changed_rows = static_cast<int>(state.range(0));
  std::vector<uint8_t> pixels(320 * 200);
  std::vector<uint32_t> colours(256);
  for (int i = 0; i < 256; ++i) colours[i] = static_cast<uint32_t>(i * 0x010203);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + i / 320);
  std::vector<uint32_t> target(1280 * 960);
  WindowBlit blit;
  blit.SetLayout(320, 200, 0, 0, 1280, 960);
  blit.Draw(pixels.data(), colours.data(), reinterpret_cast<uint8_t*>(target.data()), 1280 * 4);
  uint8_t frame = 0;
  for (auto _ : state) {
    ++frame;
    for (int y = 0; y < changed_rows; ++y) pixels[y * 320 + frame % 320] ^= 0x5A;
    auto& rows = blit.Draw(pixels.data(), colours.data(), reinterpret_cast<uint8_t*>(target.data()),
                           1280 * 4);
    benchmark::DoNotOptimize(rows.data());
  }
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WindowBlit)->Arg(200)->Arg(20)->Arg(0);

}  // namespace
