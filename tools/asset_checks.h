// The format checks of the show's assets behind check_assets, plus the
// contact sheet and the module render that make the art and the music easy to look at.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

bool ReadBinaryFile(const std::string& path, std::vector<uint8_t>* bytes);

// The built-in data (kAssetBlock, kLogoBitmap, kSpherePicture) and the tail picture; one line
// per fault, empty when everything holds. What the picture measures like goes to `notes`.
std::vector<std::string> CheckArt(const std::vector<uint8_t>& tail_picture,
                                  std::vector<std::string>* notes = nullptr);
// The opening picture as a picture (its indices already checked): its outer edge eased into
// the black (the outermost ring of pixels at most 1 of 63 bright, each ring inward no darker
// than the one outside it, over the first six), the moon's halo well inside (the brightest
// teals, of the halo and what it lights, 14 pixels from the sides and 8 from the top and
// bottom), and the lettering's face bands blended by ordered dithering (in at least half of
// its columns the entries step back and forth between neighbours, and none steps two).
std::vector<std::string> CheckPictureLook(const std::vector<uint8_t>& picture,
                                          const uint8_t* palette, std::vector<std::string>* notes);
// The music module: signature, channels, header, size, length, and both players load it.
std::vector<std::string> CheckModule(const std::vector<uint8_t>& module);

// What the music measures like, for the report and the checks below.
struct MusicReport {
  std::vector<std::string> lines;  // the tempo, the cues, the fade, the balance, the loudness
};
// The music as it plays against the show: the kick keeps one grid (every spacing a whole
// number of eighths), the end fades with the picture (CheckFadeOut), left and right stand
// within 1 dB overall and 1.5 dB below 120 Hz, and the score and its mix meet the checks of
// score_checks.h. One line per fault.
std::vector<std::string> CheckMusic(const std::vector<uint8_t>& module, MusicReport* report);
// The parts of CheckMusic: the kick's grid from the module's own rows; the fade and the balance
// from its render (44.1 kHz interleaved stereo, 1.0 = full scale, up to where the module ends).
std::vector<std::string> CheckKickGrid(const std::vector<uint8_t>& module, MusicReport* report);
// At least -25 dBFS at tick 13,900, where the picture starts to fade, below -60 dBFS in the last
// 250 ms before tick 14,050, no 250 ms window on the way more than 6 dB from the one before,
// no digital silence while the picture is lit, and the module ending with the show.
std::vector<std::string> CheckFadeOut(const std::vector<float>& pcm, MusicReport* report);
std::vector<std::string> CheckBalance(const std::vector<float>& pcm, MusicReport* report);

// Logo, opening picture in its three fade states, sphere, and the show's texts in the font.
bool WriteContactSheet(const std::string& path, const std::vector<uint8_t>& tail_picture);

struct ModuleLevels {
  double seconds = 0;
  double peak = 0;  // of the float mix, 1.0 = full scale
  double rms = 0;
  long clipped = 0;
};
// 44.1 kHz stereo 16-bit, libopenmpt's default settings.
bool RenderModuleWav(const std::vector<uint8_t>& module, const std::string& path,
                     ModuleLevels* levels);
