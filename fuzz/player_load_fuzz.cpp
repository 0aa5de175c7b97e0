// PlayerLoad on arbitrary bytes behind the marker and the picture, with a Sound Blaster Pro in
// the machine: answers one of its codes, plays a moment of whatever it loaded, and gives every
// byte of the heap back on PlayerClose. An input whose first byte is odd is laid over a small
// eight-channel module instead, so that the mutations reach the module's own fields.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "main/tail_marker.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/soundcard.h"
#include "scratch_file.h"
#include "sound/player.h"

namespace {

constexpr size_t kMemoryKb = 600;
constexpr int32_t kMusicOffset = 1 + kTailMarkerBytes + kTailPictureBytes;

// An eight-channel 31-sample module: one sample of 64 bytes, one pattern with a note on each
// channel, an order list of one entry.
std::vector<uint8_t> SmallModule() {
  constexpr size_t kSampleHeaders = 20, kSongLength = 950, kOrders = 952, kSignature = 1'080;
  constexpr size_t kPattern = 1'084, kPatternBytes = 64 * 8 * 4, kSampleBytes = 64;
  std::vector<uint8_t> mod(kPattern + kPatternBytes + kSampleBytes, 0);
  uint8_t* sample = &mod[kSampleHeaders];
  sample[22] = 0;  // length in words, big-endian
  sample[23] = kSampleBytes / 2;
  sample[25] = 64;  // volume
  sample[29] = 1;   // repeat length of one word: no loop
  mod[kSongLength] = 1;
  mod[kSongLength + 1] = 127;
  mod[kOrders] = 0;
  std::copy_n("8CHN", 4, &mod[kSignature]);
  for (int channel = 0; channel < 8; ++channel) {
    uint8_t* note = &mod[kPattern + channel * 4];
    note[0] = 0x10 | 0x01;  // sample 1, period 0x1AC (C-2)
    note[1] = 0xAC;
  }
  for (size_t i = 0; i < kSampleBytes; ++i) {
    mod[kPattern + kPatternBytes + i] = static_cast<uint8_t>(i < 32 ? 0x40 : 0xC0);
  }
  return mod;
}

std::vector<uint8_t> ModuleBytes(const uint8_t* data, size_t size) {
  if (size == 0 || (data[0] & 1) == 0) return std::vector<uint8_t>(data, data + size);
  static const std::vector<uint8_t> small = SmallModule();
  std::vector<uint8_t> mod = small;
  if (size - 1 > mod.size()) mod.resize(size - 1, 0);
  for (size_t i = 1; i < size; ++i) mod[i - 1] ^= data[i];
  return mod;
}

bool WriteTail(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::vector<uint8_t> head(kMusicOffset, 0);
  for (int i = 0; i < kTailMarkerBytes; ++i) head[1 + i] = TailMarker[i];
  bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
            std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string& path = FuzzScratchFile("player-load");
  std::vector<uint8_t> module = ModuleBytes(data, size);
  if (!WriteTail(path, module.data(), module.size())) return 0;
  pc::InstallSoundCard(pc::SoundCardKind::kSoundBlasterPro);
  pc::PowerOn({.profile = nullptr, .memory_kb = kMemoryKb, .exe_path = path});
  InitPlayer();
  PlayerFileName = path;
  if (PlayerInit(11'025, 0, 1) != 0) __builtin_trap();
  uint8_t r = PlayerLoad(0, kMusicOffset);
  if (r > 5) __builtin_trap();
  if (r == 0) {
    // A moment of the song, mixed the way the card's interrupt asks for it.
    PlayerStart(0, 0);
    int16_t samples[2 * 512];
    pc::PullSoundCard(samples, 512);
    PlayerStop();
  }
  PlayerClose();
  if (pc::DosHeapFree() != kMemoryKb * 1'024) __builtin_trap();
  return 0;
}
