// The format checks of the show's assets behind check_assets, plus the
// contact sheet and the module render that make the art and the music easy to look at.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

bool ReadBinaryFile(const std::string& path, std::vector<uint8_t>* bytes);

// The built-in data (kAssetBlock, kLogoBitmap, kSpherePicture) and the tail picture; one line
// per fault, empty when everything holds.
std::vector<std::string> CheckArt(const std::vector<uint8_t>& tail_picture);
// The music module: signature, channels, header, size, length, and both players load it.
std::vector<std::string> CheckModule(const std::vector<uint8_t>& module);

// Logo, opening picture in its three fade states, sphere, and the show's texts in the font.
bool WriteContactSheet(const std::string& path, const std::vector<uint8_t>& tail_picture);

struct ModuleLevels {
  double seconds = 0;
  double peak = 0;  // of the float mix, 1.0 = full scale
  double rms = 0;
  long clipped = 0;
};
// 44.1 kHz stereo 16-bit, libopenmpt's default settings.
bool RenderModuleWav(const std::vector<uint8_t>& module, const std::string& path, ModuleLevels* levels);
