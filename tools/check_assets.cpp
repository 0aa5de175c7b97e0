// Checks that every built asset meets the format the show relies on: the palettes' fixed
// entries, the font's cells, the logo, the opening picture, the sphere and the music module
// (which both libopenmpt and libxmp must load, and which must keep one tempo and land the
// show's cues, keep its voices apart, put the tune in front, climb to its climax and fade with
// the picture; its measurements are printed). Optionally draws a contact sheet of the art and
// renders the module to a WAV file with its levels.
// Usage: check_assets TAIL_PICTURE.bin MODULE.mod [--sheet OUT.png] [--wav OUT.wav]
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "asset_checks.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(
        stderr,
        "usage: check_assets TAIL_PICTURE.bin MODULE.mod [--sheet OUT.png] [--wav OUT.wav]\n");
    return 2;
  }
  std::vector<uint8_t> picture, module;
  if (!ReadBinaryFile(argv[1], &picture) || !ReadBinaryFile(argv[2], &module)) {
    std::fprintf(stderr, "check_assets: cannot read %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  std::vector<std::string> notes;
  std::vector<std::string> faults = CheckArt(picture, &notes);
  for (const std::string& line : notes) std::printf("%s\n", line.c_str());
  std::vector<std::string> module_faults = CheckModule(module);
  faults.insert(faults.end(), module_faults.begin(), module_faults.end());
  MusicReport report;
  std::vector<std::string> music_faults = CheckMusic(module, &report);
  for (const std::string& line : report.lines) std::printf("%s\n", line.c_str());
  faults.insert(faults.end(), music_faults.begin(), music_faults.end());
  for (int i = 3; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--sheet") == 0 && !WriteContactSheet(argv[i + 1], picture)) {
      faults.push_back(std::string("cannot write ") + argv[i + 1]);
    }
    if (std::strcmp(argv[i], "--wav") == 0) {
      ModuleLevels levels;
      if (!RenderModuleWav(module, argv[i + 1], &levels)) {
        faults.push_back(std::string("cannot render ") + argv[i + 1]);
      } else {
        std::printf("rendered %.1f s, peak %.3f, rms %.3f, %ld clipped samples\n", levels.seconds,
                    levels.peak, levels.rms, levels.clipped);
        if (levels.clipped > 0) faults.push_back("the module clips at libopenmpt's defaults");
      }
    }
  }
  for (const std::string& f : faults) std::printf("FAULT: %s\n", f.c_str());
  std::printf("%s\n", faults.empty() ? "all assets meet their formats" : "assets have faults");
  return faults.empty() ? 0 : 1;
}
