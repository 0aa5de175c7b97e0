// The module player's mixing speed: seconds of music mixed per second of host time, for each
// card, with the show's own module taken from the program's tail.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "main/tail_marker.h"
#include "pc/clock.h"
#include "pc/exe_image.h"
#include "pc/machine.h"
#include "pc/soundcard.h"
#include "pc/vga.h"
#include "sound/player.h"

namespace {

constexpr uint64_t kFramesPerPlay = 7'000;  // 100 s of the 188 s song

// The module's offset in the program's own file as DOS shows it, found as the show finds it.
int32_t MusicOffsetIn(const std::string& path) {
  std::vector<char> image;
  if (pc::ReadExeImage(path, &image) != 0) return -1;
  std::string bytes(image.begin(), image.end());
  std::string marker(1, '\0');
  marker.append(reinterpret_cast<const char*>(TailMarker), kTailMarkerBytes);
  size_t at = bytes.find(marker);
  if (at == std::string::npos) return -1;
  return static_cast<int32_t>(at + 1 + kTailMarkerBytes) + kTailPictureBytes;
}

void BM_PlayerMix(benchmark::State& state) {
  auto kind = static_cast<pc::SoundCardKind>(state.range(0));
  int32_t offset = MusicOffsetIn(VELMORA_EXE);
  pc::InstallSoundCard(kind);
  pc::PowerOn({.profile = nullptr, .memory_kb = 600, .exe_path = VELMORA_EXE});
  InitPlayer();
  PlayerFileName = VELMORA_EXE;
  if (offset < 0 || PlayerInit(22'050, 0, 1) != 0 || PlayerLoad(0, offset) != 0) {
    state.SkipWithError("the module does not load");
    return;
  }
  PlayerStart(0, 0);
  uint64_t frames = 0;
  for (auto _ : state) {
    pc::Spend(pc::FrameStartPs(1));  // one displayed frame: the card takes what is due
    // Start the song over before it ends, so that every frame mixes music.
    if (++frames % kFramesPerPlay == 0) {
      state.PauseTiming();
      PlayerStop();
      PlayerLoad(0, offset);
      PlayerStart(0, 0);
      state.ResumeTiming();
    }
  }
  PlayerStop();
  PlayerClose();
  pc::InstallSoundCard(pc::SoundCardKind::kNone);
  double music_s = static_cast<double>(frames) * static_cast<double>(pc::FrameStartPs(1)) /
                   static_cast<double>(pc::kPicosPerSecond);
  state.counters["music_s_per_s"] = benchmark::Counter(music_s, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlayerMix)
    ->Arg(static_cast<int>(pc::SoundCardKind::kSoundBlaster1))
    ->Arg(static_cast<int>(pc::SoundCardKind::kSoundBlasterPro))
    ->Arg(static_cast<int>(pc::SoundCardKind::kUltraSound));

}  // namespace
