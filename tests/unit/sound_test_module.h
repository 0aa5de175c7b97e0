// A small valid eight-channel module for the sound tests: one looping square-wave sample and
// one pattern with a chord on all eight channels, played once (7.68 s at speed 6, 125 BPM).
#pragma once
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

inline std::vector<uint8_t> MakeTestModule(int orders = 1) {
  constexpr int kHeader = 1084, kPattern = 64 * 8 * 4, kSampleBytes = 64;
  std::vector<uint8_t> mod(kHeader + kPattern + kSampleBytes, 0);
  const char title[] = "sound test";
  for (size_t i = 0; i + 1 < sizeof title; ++i) mod[i] = static_cast<uint8_t>(title[i]);
  uint8_t* sample = &mod[20];  // sample 1: 32 words, volume 64, looped whole
  sample[22] = 0;
  sample[23] = kSampleBytes / 2;
  sample[25] = 64;
  sample[29] = kSampleBytes / 2;
  for (int s = 1; s < 31; ++s) mod[20 + s * 30 + 29] = 1;  // empty samples: loop length 1
  mod[950] = static_cast<uint8_t>(orders);
  mod[951] = 127;
  mod[1080] = '8', mod[1081] = 'C', mod[1082] = 'H', mod[1083] = 'N';
  static constexpr uint16_t kPeriods[8] = {428, 339, 285, 214, 428, 339, 285, 214};
  for (int ch = 0; ch < 8; ++ch) {
    uint8_t* cell = &mod[kHeader + ch * 4];
    cell[0] = static_cast<uint8_t>(kPeriods[ch] >> 8);
    cell[1] = static_cast<uint8_t>(kPeriods[ch] & 0xFF);
    cell[2] = 0x10;  // sample 1, no effect
  }
  for (int i = 0; i < kSampleBytes; ++i) {
    mod[kHeader + kPattern + i] = static_cast<uint8_t>(i < kSampleBytes / 2 ? 0x30 : 0xD0);
  }
  return mod;
}

// Writes `lead` bytes of filler and then the module, as the module sits in the executable.
inline void WriteModuleFile(const std::string& path, size_t lead,
                            const std::vector<uint8_t>& module) {
  std::ofstream out(path, std::ios::binary);
  std::string filler(lead, 'x');
  out.write(filler.data(), static_cast<std::streamsize>(filler.size()));
  out.write(reinterpret_cast<const char*>(module.data()),
            static_cast<std::streamsize>(module.size()));
}
