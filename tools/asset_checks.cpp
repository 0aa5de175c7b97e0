// The checks behind check_assets: each one names the asset and the rule that fails.
#include "asset_checks.h"

#include <xmp.h>
#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "arrangement_checks.h"
#include "gfx/assets.h"
#include "main/tail_marker.h"
#include "music_measures.h"
#include "score_checks.h"
#include "sphere_shading.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The block holds three palettes of 768 bytes (256 entries of three components) end to end, then
// the font at 2304. These offsets depend on that order.
const uint8_t* LogoPalette() { return kAssetBlock; }
const uint8_t* PlasmaPalette() { return kAssetBlock + 768; }
const uint8_t* PicturePalette() { return kAssetBlock + 1536; }
const uint8_t* FontData() { return kAssetBlock + 2304; }

struct Key {
  int index, r, g, b;
};
// Corners of the plasma's colour ramp, with components from 0 to 63. The indices must rise
// strictly, because CheckPalettes divides by the distance between neighbours, and they run from 0
// to 255 so that every entry is covered.
constexpr Key kPlasmaKeys[] = {
    {0, 0, 0, 0},     {23, 7, 20, 35},   {39, 40, 43, 45},  {55, 57, 52, 35},  {71, 58, 45, 6},
    {95, 49, 26, 54}, {119, 62, 4, 35},  {135, 47, 38, 36}, {159, 26, 18, 31}, {167, 19, 1, 29},
    {183, 38, 4, 20}, {199, 52, 22, 30}, {231, 27, 36, 29}, {239, 11, 27, 14}, {255, 0, 0, 0}};

void Expect(std::vector<std::string>* faults, bool ok, const std::string& what) {
  if (!ok) faults->push_back(what);
}

bool Entry(const uint8_t* palette, int i, int r, int g, int b) {
  return palette[i * 3] == r && palette[i * 3 + 1] == g && palette[i * 3 + 2] == b;
}

void CheckPalettes(std::vector<std::string>* f) {
  // 2304 bytes are exactly the three palettes. Each component has six bits, hence the limit of 63.
  for (int i = 0; i < 2304; ++i)
    Expect(f, kAssetBlock[i] <= 63, "palette byte " + std::to_string(i) + " above 63");
  const uint8_t* logo = LogoPalette();
  Expect(f, Entry(logo, 0, 0, 0, 0) && Entry(logo, 255, 63, 63, 63),
         "LogoPalette: entry 0 black, 255 white");
  // CheckLogo limits the bitmap to indices up to 127, so these entries are not used by the logo's
  // pixels.
  for (int i = 128; i < 255; ++i)
    Expect(f, Entry(logo, i, 0, 0, 0), "LogoPalette entry " + std::to_string(i) + " not black");
  // Fifteen keys make fourteen spans. Each span includes both its ends, so an inner key is checked
  // from either side.
  for (int k = 0; k + 1 < 15; ++k) {
    const Key& a = kPlasmaKeys[k];
    const Key& b = kPlasmaKeys[k + 1];
    for (int i = a.index; i <= b.index; ++i) {
      // Linear blend between two keys. Entry 10 lies 10/23 of the way from key 0 to key 23, which
      // wants about 3.0, 8.7 and 15.2.
      double t = static_cast<double>(i - a.index) / (b.index - a.index);
      const int want[3] = {a.r, a.g, a.b}, to[3] = {b.r, b.g, b.b};
      for (int c = 0; c < 3; ++c) {
        double v = want[c] + (to[c] - want[c]) * t;
        // A tolerance of 1 accepts a stored value whether it was rounded up, down or to the
        // nearest.
        Expect(f, std::fabs(PlasmaPalette()[i * 3 + c] - v) <= 1.0,
               "PlasmaPalette entry " + std::to_string(i) + " off its ramp");
      }
    }
  }
  const uint8_t* pic = PicturePalette();
  const int warm[8][3] = {{63, 54, 36}, {63, 45, 27}, {54, 36, 18}, {45, 27, 9},
                          {36, 18, 9},  {27, 9, 0},   {18, 0, 0},   {9, 0, 0}};
  for (int i = 0; i < 8; ++i)
    Expect(f, Entry(pic, 1 + i, warm[i][0], warm[i][1], warm[i][2]), "PicturePalette warm ramp");
  // Entries 9 to 15 are grey in steps of 9, from 9 to 63.
  for (int i = 0; i < 7; ++i)
    Expect(f, Entry(pic, 9 + i, 9 * (i + 1), 9 * (i + 1), 9 * (i + 1)), "PicturePalette grey ramp");
  Expect(f, Entry(pic, 0, 0, 0, 0) && Entry(pic, 23, 0, 11, 20) && Entry(pic, 255, 63, 63, 63),
         "PicturePalette entries 0, 23, 255");
  Expect(f, Entry(pic, 144, 0, 0, 0) && Entry(pic, 254, 0, 22, 30),
         "PicturePalette teal ramp ends");
  for (int i = 145; i <= 254; ++i) {
    // Offsets 3i-2 and 3i-1 are the green and blue of the entry before. Equal neighbours pass, so
    // the ramp may pause but not fall, and red stays 0 throughout.
    bool rising =
        pic[i * 3] == 0 && pic[i * 3 + 1] >= pic[i * 3 - 2] && pic[i * 3 + 2] >= pic[i * 3 - 1];
    Expect(f, rising, "PicturePalette teal ramp not rising at " + std::to_string(i));
  }
  for (int i = 16; i < 144; ++i) {
    if (i != 23)
      Expect(f, Entry(pic, i, 0, 0, 0), "PicturePalette entry " + std::to_string(i) + " not black");
  }
}

// Codes that must have an empty cell. CheckFont uses this in both directions, so a glyph added for
// one of them has to be taken off this list.
bool BlankCode(int code) {
  return code == '#' || code == '%' || code == '<' || code == '>' || code == '@' || code >= 91;
}

void CheckFont(std::vector<std::string>* f) {
  for (int code = 33; code <= 104; ++code) {
    // Cells of 208 bytes follow each other from code 33 on, so code 65 begins at byte 6656. Codes
    // 33 to 104 make 72 cells.
    const uint8_t* cell = FontData() + (code - 33) * 208;
    int set = 0;
    for (int i = 0; i < 208; ++i) {
      Expect(f, cell[i] <= 2, "font value above 2");
      set += cell[i] != 0;
    }
    std::string name = "font cell " + std::to_string(code);
    Expect(f, BlankCode(code) ? set == 0 : set > 0,
           name + (BlankCode(code) ? " must be blank" : " has no glyph"));
  }
}

void CheckLogo(std::vector<std::string>* f) {
  // The bounds start out crossed, so the first pixel that is not background sets both of them.
  int x0 = 320, x1 = -1;
  for (int y = 0; y < 60; ++y) {
    bool row_used = false;
    for (int x = 0; x < 320; ++x) {
      uint8_t v = kLogoBitmap[y * 320 + x];
      Expect(f, v <= 127, "LogoBitmap index above 127");
      if (v == 0) continue;
      row_used = true;
      x0 = std::min(x0, x), x1 = std::max(x1, x);
    }
    Expect(f, row_used, "LogoBitmap row " + std::to_string(y) + " empty");
  }
  // The extent must match exactly, not just stay inside: some pixel has to touch column 7 and some
  // pixel column 300.
  Expect(f, x0 == 7 && x1 == 300, "LogoBitmap content not in columns 7..300");
}

void CheckPicture(const std::vector<uint8_t>& picture, std::vector<std::string>* f) {
  Expect(f, picture.size() == static_cast<size_t>(kTailPictureBytes),
         "tail picture is not " + std::to_string(kTailPictureBytes) + " bytes");
  bool used[256] = {};
  for (uint8_t v : picture) {
    // The first bad index ends the check. One wrong conversion could otherwise give a line for
    // every pixel, and the ramp rule below would say little about such a picture.
    if (!(v <= 15 || v == 23 || (v >= 144 && v <= 254))) {
      f->push_back("tail picture index " + std::to_string(v) + " outside 0..15, 23, 144..254");
      return;
    }
    used[v] = true;
  }
  // The lit scene shows every step of its warm and teal ramps (145 onward: 144 is black).
  for (int i = 1; i <= 254; i = i == 8 ? 145 : i + 1) {
    // The loop visits 1 to 8 and then jumps to 145 to 254. The greys 9 to 15 and entry 23 are
    // allowed in the picture but not demanded.
    Expect(f, used[i], "tail picture never uses ramp entry " + std::to_string(i));
  }
}

void CheckSphere(std::vector<std::string>* f) {
  int fifteens = 0;
  for (int r = 0; r < 63; ++r) {
    for (int j = 0; j < 63; ++j) {
      uint8_t v = kSpherePicture[r * 63 + j];
      // The mask works both ways: 0 stands for outside only, so a pixel inside the sphere must be
      // at least 1 even where it is darkest.
      Expect(f, SphereInside(r, j) ? v >= 1 && v <= 15 : v == 0, "SpherePicture mask or range");
      if (v == 15) {
        ++fifteens;
        // The brightest value may occur only in this small area, which holds the highlight to one
        // place; the test after the loops makes sure there is one.
        Expect(f, r >= 17 && r <= 27 && j >= 20 && j <= 29,
               "SpherePicture highlight outside rows 17..27, columns 20..29");
      }
    }
  }
  Expect(f, fifteens > 0, "SpherePicture has no highlight");
  // The top row is compared over the 11 columns 26 to 36. The middle row is compared over its full
  // width, and the bottom row must hold 1 in the same 11 columns.
  Expect(f, std::equal(kSphereTopRow, kSphereTopRow + 11, kSpherePicture + 26),
         "SpherePicture row 0");
  Expect(f, std::equal(kSphereMiddleRow, kSphereMiddleRow + 63, kSpherePicture + 31 * 63),
         "SpherePicture row 31");
  for (int j = 26; j <= 36; ++j)
    Expect(f, kSpherePicture[62 * 63 + j] == 1, "SpherePicture row 62");
}

// ---- the music against the show ----------------------------------------------------------

constexpr double kShowTickHz = 75;
constexpr double kShowEndSeconds = kShowEndTick / kShowTickHz;
// With 8 rows to a beat a sixteenth is two rows, which is why the hats are tested for even row
// indices.
constexpr int kRowsPerBeat = 8;
constexpr int kRate = 44'100;

std::string Format(const char* format, double a, double b = 0, double c = 0, double d = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b, c, d);
  return text;
}

// The kick on the beat: each kick a whole number of beats after the one before (480 ms at 125
// a minute, more where a stop holds the grid), none delayed off its row; the closed and open
// hats on the sixteenths; and the kicks either side of every cue.
void CheckGrid(const std::vector<PlayedRow>& rows, std::vector<std::string>* f,
               MusicReport* report) {
  // Positions in rows, not the rows' own indices. The gaps and the cue lines below look the rows
  // up through them.
  std::vector<size_t> kicks;
  int off_beat = 0, hats = 0, off_hats = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    bool kick = false;
    for (const PlayedCell& c : rows[i].cells) {
      if (c.note < 0 || c.sample == 0) continue;
      // How long after its row's start the note really sounds. Anything above 0 means a delayed
      // strike.
      double late = OnsetOf(rows[i], c) - rows[i].start;
      if (c.sample == 1) kick = true, off_beat += late > 0;
      // Here samples are told apart by number, not by name, so the kick must stay sample 1 and the
      // hats samples 3 and 4. A hat counts once as off, whether it is late, on an odd row, or
      // both.
      if (c.sample == 3 || c.sample == 4) ++hats, off_hats += late > 0 || rows[i].index % 2 != 0;
    }
    if (kick) kicks.push_back(i);
  }
  std::map<long, int> gaps;  // ms -> count
  int off_grid = 0;
  for (size_t k = 1; k < kicks.size(); ++k) {
    const PlayedRow &a = rows[kicks[k - 1]], &b = rows[kicks[k]];
    // Gaps are rounded to whole milliseconds so that equal beats fall under one key in spite of
    // tiny differences in the times.
    ++gaps[std::lround((b.start - a.start) * 1000)];
    // Both the gap and the row itself must be multiples of 8, so a run of evenly spaced kicks that
    // sits off the beat is caught too. Kicks at rows 8 and 20 are 12 apart and fail. The counter
    // rises only on a failure, and the first three are listed one by one.
    if (((b.index - a.index) % kRowsPerBeat != 0 || b.index % kRowsPerBeat != 0) &&
        ++off_grid <= 3) {
      f->push_back(
          Format("music: the kick at %.3f s comes %.3f s after the one before, off the beat",
                 b.start, b.start - a.start));
    }
  }
  // The total is added only when there were more strays than the three already listed.
  Expect(f, off_grid <= 3, Format("music: %.0f kicks off the beat in all", off_grid));
  Expect(f, off_beat == 0, Format("music: %.0f kicks delayed off their rows", off_beat));
  Expect(f, off_hats == 0, Format("music: %.0f of %.0f hats off the sixteenths", off_hats, hats));
  std::string line = "kick gaps (ms x count):";
  for (auto [ms, n] : gaps) line += Format(" %.0f x%.0f", static_cast<double>(ms), n);
  report->lines.push_back(line + Format("; hats off the sixteenths: %.0f of %.0f", off_hats, hats));
  for (int tick : kShowCues) {
    double cue = tick / kShowTickHz;
    // The 30 ms leeway lets a kick just ahead of the cue count as the one on it. The lines built
    // from this go to the report and never become faults.
    auto after = std::find_if(kicks.begin(), kicks.end(),
                              [&](size_t i) { return rows[i].start >= cue - 0.03; });
    std::string around = "no kick";
    if (after != kicks.end() && after != kicks.begin()) {
      around = Format("kicks %.3f -> %.3f s (%.0f rows)", rows[*(after - 1)].start,
                      rows[*after].start, static_cast<double>(*after - *(after - 1)));
    } else if (after != kicks.end()) {
      around = Format("first kick at %.3f s", rows[*after].start);
    }
    report->lines.push_back("cue " + std::to_string(tick) + ": " + around);
  }
}

bool RenderMusic(const std::vector<uint8_t>& module, std::vector<float>* pcm) {
  try {
    openmpt::module mod(module);
    // Playback has to stop at the end of the song, because the loop below ends only when a read
    // returns no frames.
    mod.ctl_set_text("play.at_end", "stop");  // as the show's player ends it
    // Room for 4410 stereo frames, a tenth of a second at 44.1 kHz.
    std::vector<float> block(2 * 4410);
    for (;;) {
      size_t n = mod.read_interleaved_stereo(kRate, 4410, block.data());
      if (n == 0) return true;
      // Only the frames really delivered are appended, as the last block may be short. If an
      // exception ends the loop, pcm keeps what was rendered so far, so callers must go by the
      // return value.
      pcm->insert(pcm->end(), block.begin(), block.begin() + static_cast<long>(n * 2));
    }
  } catch (const std::exception&) {
    return false;
  }
}

// The end fades with the picture: at least -25 dBFS when the palette starts to fall (tick
// 13,900), below -60 dBFS in the last 250 ms before the show's end, no 250 ms window more than
// 6 dB from the one before (nor rising 3 dB) on the way, and never digital silence while the
// picture is lit; the music itself ends with the show, not seconds of silence after it.
void FadeFaults(const std::vector<float>& pcm, std::vector<std::string>* f, MusicReport* report) {
  const double end = static_cast<double>(pcm.size() / 2) / kRate;
  Expect(f, std::fabs(end - kShowEndSeconds) <= 0.1,
         Format("music: ends at %.3f s, not with the show at %.3f s", end, kShowEndSeconds));
  // The search runs from tick 53 (0.71 s) to the end of the music or of the show, whichever is
  // earlier. A level of -200 or less is taken as silence, and the first such window ends the
  // search.
  for (double at = 53 / kShowTickHz; at + 0.25 <= std::min(end, kShowEndSeconds); at += 0.25) {
    if (RmsDb(pcm, at, at + 0.25) <= -200) {
      f->push_back(Format("music: digital silence at %.2f s while the picture is lit", at));
      break;
    }
  }
  const double fade_from = 13'900 / kShowTickHz;
  std::string curve = "fade (dBFS per 250 ms from tick 13,900):";
  double before = RmsDb(pcm, fade_from, fade_from + 0.25);
  Expect(f, before >= -25, Format("music: only %.1f dBFS when the picture starts to fade", before));
  curve += Format(" %.1f", before);
  // The tiny allowance keeps rounding in the summed times from losing the last window.
  for (double at = fade_from + 0.25; at + 0.25 <= kShowEndSeconds + 1e-9; at += 0.25) {
    double level = RmsDb(pcm, at, at + 0.25);
    curve += Format(" %.1f", level);
    // A step may fall by up to 6 dB but must rise by less than 3. From -30 dBFS a window at -35
    // passes, while -37 and -26 both fail.
    Expect(f, std::fabs(level - before) <= 6 && level < before + 3,
           Format("music: the fade steps %+.1f dB at %.2f s", level - before, at));
    before = level;
  }
  // This window is measured back from the show's end rather than taken from the steps above, whose
  // last window need not finish there.
  double last = RmsDb(pcm, kShowEndSeconds - 0.25, kShowEndSeconds);
  Expect(f, last < -60,
         Format("music: the last 250 ms before the show's end stand at %.1f dBFS", last));
  report->lines.push_back(Format("ends at %.3f s; last 250 ms %.1f dBFS", end, last));
  report->lines.push_back(curve);
}

// A second-order low pass (bilinear Butterworth section) for the low end's balance.
struct LowPass {
  // The filter remembers its last two inputs and outputs, all starting at 0, so every signal needs
  // an instance of its own.
  double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  LowPass(double hz, double q) {
    // The tangent places the cutoff exactly at hz after the bilinear transform, and n scales the
    // coefficients so that the leading feedback term is 1.
    double w = std::tan(kPi * hz / kRate), n = 1 / (1 + w / q + w * w);
    b0 = w * w * n, b1 = 2 * b0, b2 = b0, a1 = 2 * (w * w - 1) * n, a2 = (1 - w / q + w * w) * n;
  }
  double operator()(double x) {
    double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    // The older value has to be moved first; otherwise both memories would hold the newest sample.
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    return y;
  }
};

void BalanceFaults(const std::vector<float>& pcm, std::vector<std::string>* f,
                   MusicReport* report) {
  double all[2] = {}, low[2] = {};
  for (int side = 0; side < 2; ++side) {
    // Built inside the loop, so the right channel starts with clear filters rather than with the
    // left channel's history.
    LowPass first(120, 0.5412), second(120, 1.3066);  // fourth order, 24 dB an octave
    for (size_t i = side; i < pcm.size(); i += 2) {
      double y = second(first(pcm[i]));
      all[side] += static_cast<double>(pcm[i]) * pcm[i], low[side] += y * y;
    }
  }
  // Energies are compared left over right, so a positive value means the left is louder. Twice the
  // energy on the left gives about +3 dB, well past the limit of 1.
  double lean = 10 * std::log10(all[0] / all[1]), low_lean = 10 * std::log10(low[0] / low[1]);
  report->lines.push_back(
      Format("balance: left - right %+.2f dB overall, %+.2f dB below 120 Hz", lean, low_lean));
  Expect(f, std::fabs(lean) <= 1.0, Format("music: the sides differ by %.2f dB", lean));
  Expect(f, std::fabs(low_lean) <= 1.5,
         Format("music: below 120 Hz the sides differ by %.2f dB", low_lean));
}

}  // namespace

// Replaces what bytes held before. An empty file still gives true, with no bytes; false means that
// the file could not be opened.
bool ReadBinaryFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

namespace {

constexpr int kPictureW = 274, kPictureH = 82;

// The picture's outer edge: the mean brightness (brightest component, of 63) of each ring of
// pixels 0, 1, 2 ... from the nearest edge.
void EdgeRingFaults(const std::vector<uint8_t>& picture, const uint8_t* palette,
                    std::vector<std::string>* f, std::vector<std::string>* notes) {
  double ring[8] = {};
  int count[8] = {};
  for (int y = 0; y < kPictureH; ++y) {
    for (int x = 0; x < kPictureW; ++x) {
      // The distance to the nearest of the four edges is the ring number. Pixel (5, 40) is in ring
      // 5, and a corner is in ring 0.
      int k = std::min({x, y, kPictureW - 1 - x, kPictureH - 1 - y});
      const uint8_t* c = palette + picture[static_cast<size_t>(y * kPictureW + x)] * 3;
      if (k < 8) ring[k] += std::max({c[0], c[1], c[2]}), ++count[k];
    }
  }
  std::string rings = "picture: edge rings (mean of 63):";
  // The picture is 82 rows high, so each of the eight rings has pixels and the division is sound.
  for (int k = 0; k < 8; ++k) ring[k] /= count[k], rings += Format(" %.2f", ring[k]);
  Expect(f, ring[0] <= 1.0,
         Format("tail picture: its outer edge stands at %.1f of 63, not eased into the black",
                ring[0]));
  // Going inward, each ring may be at most 0.25 darker than the one outside it. Only rings up to 5
  // are held to this; the last two are just reported.
  for (int k = 1; k < 6; ++k) {
    Expect(f, ring[k] >= ring[k - 1] - 0.25,
           Format("tail picture: ring %.0f from the edge darker than the one outside it", k));
  }
  if (notes != nullptr) notes->push_back(rings);
}

// The moon's halo, and the crest and ripples it lights: their brightest teals keep away from
// the edges, so that none of them is cut off.
void HaloFaults(const std::vector<uint8_t>& picture, std::vector<std::string>* f,
                std::vector<std::string>* notes) {
  int side = kPictureW, end = kPictureH;
  for (int y = 0; y < kPictureH; ++y) {
    for (int x = 0; x < kPictureW; ++x) {
      uint8_t v = picture[static_cast<size_t>(y * kPictureW + x)];
      // The top of the teal ramp. CheckPalettes makes sure that the ramp does not fall, so higher
      // entries are at least as bright as lower ones.
      if (v < 230 || v > 254) continue;
      side = std::min({side, x, kPictureW - 1 - x}), end = std::min({end, y, kPictureH - 1 - y});
    }
  }
  Expect(
      f, side >= 14 && end >= 8,
      Format(
          "tail picture: the brightest teal %.0f pixels from a side, %.0f from the top or bottom",
          side, end));
  if (notes != nullptr) {
    notes->push_back(Format(
        "picture: the brightest teal %.0f pixels from the sides, %.0f from the top and bottom",
        side, end));
  }
}

// The face (warm entries 1..6) darkens downward: flat bands step down each column once per
// band, a dithered blend steps back and forth between two neighbouring entries.
void FaceFaults(const std::vector<uint8_t>& picture, std::vector<std::string>* f,
                std::vector<std::string>* notes) {
  int face_columns = 0, dithered_columns = 0, jumps = 0;
  auto at = [&](int x, int y) { return picture[static_cast<size_t>(y * kPictureW + x)]; };
  auto face = [](uint8_t v) { return v >= 1 && v <= 6; };
  for (int x = 0; x < kPictureW; ++x) {
    int pixels = 0;
    bool back = false;
    for (int y = 0; y < kPictureH; ++y) {
      if (!face(at(x, y))) continue;
      ++pixels;
      if (y + 1 < kPictureH && face(at(x, y + 1))) {
        // Warm entries get darker as their number grows, so a smaller number below a larger one is
        // a step back to a brighter band. A column of 2, 3, 2, 3 is dithered, while 2, 2, 3, 3 is
        // flat.
        back = back || at(x, y + 1) < at(x, y);
        // A blend may only mix neighbouring entries. Looking down here and to the right below
        // tests each adjacent pair once.
        jumps += std::abs(at(x, y + 1) - at(x, y)) > 1;
      }
      if (x + 1 < kPictureW && face(at(x + 1, y))) jumps += std::abs(at(x + 1, y) - at(x, y)) > 1;
    }
    // Columns with fewer than 8 face pixels are too short to tell a blend from a flat band and do
    // not enter the share.
    if (pixels >= 8) ++face_columns, dithered_columns += back;
  }
  double blended = face_columns > 0 ? 100.0 * dithered_columns / face_columns : 0;
  Expect(f, blended >= 50 && jumps == 0,
         Format("tail picture: the lettering's face bands are flat (%.0f %% of its columns "
                "dithered, %.0f jumps)",
                blended, jumps));
  if (notes != nullptr) {
    notes->push_back(Format(
        "picture: %.0f %% of the face's columns dither between neighbouring entries, %.0f jumps",
        blended, jumps));
  }
}

}  // namespace

std::vector<std::string> CheckPictureLook(const std::vector<uint8_t>& picture,
                                          const uint8_t* palette, std::vector<std::string>* notes) {
  // The size must be right before the helpers run, as they index the picture by row and column
  // without further tests. A null notes pointer is fine: it only drops the report lines.
  if (picture.size() != static_cast<size_t>(kPictureW * kPictureH))
    return {"tail picture is not 274 x 82"};
  std::vector<std::string> f;
  EdgeRingFaults(picture, palette, &f, notes);
  HaloFaults(picture, &f, notes);
  FaceFaults(picture, &f, notes);
  return f;
}

std::vector<std::string> CheckArt(const std::vector<uint8_t>& tail_picture,
                                  std::vector<std::string>* notes) {
  std::vector<std::string> faults;
  CheckPalettes(&faults);
  CheckFont(&faults);
  CheckLogo(&faults);
  CheckPicture(tail_picture, &faults);
  // The look is judged only when the earlier checks found nothing, since it relies on the
  // palette's ramps and on valid picture indices. The sphere does not depend on them and is always
  // checked.
  if (faults.empty()) {
    std::vector<std::string> look = CheckPictureLook(tail_picture, PicturePalette(), notes);
    faults.insert(faults.end(), look.begin(), look.end());
  }
  CheckSphere(&faults);
  // One line per rule is enough to point at the fault.
  faults.erase(std::unique(faults.begin(), faults.end()), faults.end());
  return faults;
}

std::vector<std::string> CheckKickGrid(const std::vector<uint8_t>& module, MusicReport* report) {
  // 1084 bytes of header plus one pattern: 64 rows of 8 channels with 4 bytes each make 2048.
  if (module.size() < 1084 + 2048) return {"music: no module to play"};
  std::vector<std::string> f;
  CheckGrid(PlayRows(module), &f, report);
  return f;
}

std::vector<std::string> CheckFadeOut(const std::vector<float>& pcm, MusicReport* report) {
  std::vector<std::string> f;
  FadeFaults(pcm, &f, report);
  return f;
}

std::vector<std::string> CheckBalance(const std::vector<float>& pcm, MusicReport* report) {
  std::vector<std::string> f;
  BalanceFaults(pcm, &f, report);
  return f;
}

std::vector<std::string> CheckMusic(const std::vector<uint8_t>& module, MusicReport* report) {
  std::vector<std::string> f = CheckKickGrid(module, report);
  // CheckKickGrid has already reported a module that is too short, so its fault is returned as it
  // stands and nothing below tries to play the module.
  if (module.size() < 1084 + 2048) return f;
  auto add = [&f](const std::vector<std::string>& more) {
    f.insert(f.end(), more.begin(), more.end());
  };
  // Played once here and shared by the checks that work on rows; the rendered pcm is shared in the
  // same way by those that work on sound.
  std::vector<PlayedRow> rows = PlayRows(module);
  add(CheckSteadyGrid(rows, kShowCues, report));
  add(CheckVoices(rows, SampleNames(module), report));
  add(CheckCymbals(module, report));
  std::vector<float> pcm;
  // A failed or empty render ends the list here, because the remaining checks measure the sound.
  // The faults found from the rows are kept.
  if (!RenderMusic(module, &pcm) || pcm.empty()) {
    f.push_back("music: libopenmpt cannot play it");
    return f;
  }
  FadeFaults(pcm, &f, report);
  BalanceFaults(pcm, &f, report);
  add(CheckMix(module, pcm, report));
  add(CheckArrangement(rows, SampleNames(module), report));
  add(CheckOpeningRise(pcm, report));
  add(CheckSectionStarts(rows, pcm, report));
  add(CheckPartArc(pcm, report));
  // This check and the master check after it also take the module, because they render more
  // versions of their own: solos here, lower sample rates there.
  add(CheckFront(module, report));
  add(CheckMaster(module, pcm, report));
  add(CheckAccentStrength(pcm, report));
  return f;
}

std::vector<std::string> CheckModule(const std::vector<uint8_t>& m) {
  std::vector<std::string> f;
  // The size is tested first, so the comparison and the header reads below stay inside the data.
  if (m.size() < 1084 || std::memcmp(&m[1080], "8CHN", 4) != 0)
    return {"module: no \"8CHN\" at offset 1,080"};
  int length = m[950], patterns = 0;
  size_t samples = 0;
  // The header does not store a pattern count, so it is the highest number among all 128 order
  // entries plus one: a highest entry of 41 means 42 patterns.
  for (int i = 0; i < 128; ++i) patterns = std::max(patterns, m[952 + i] + 1);
  for (int s = 0; s < 31; ++s) {
    const uint8_t* h = &m[20 + s * 30];
    // Lengths are stored as big-endian counts of 16-bit words, hence the doubling. Bytes 0x01 0x80
    // are 384 words, or 768 bytes.
    size_t len = (h[22] << 8 | h[23]) * 2u, loop = (h[26] << 8 | h[27]) * 2u,
           loop_len = (h[28] << 8 | h[29]) * 2u;
    Expect(&f, h[25] <= 64 && (h[24] & 0xF0) == 0,
           "module: sample " + std::to_string(s + 1) + " volume or finetune");
    // A loop length of one word (2 bytes) or less means that the sample does not loop, so its
    // start is not tested then.
    Expect(&f, loop_len <= 2 || loop + loop_len <= len,
           "module: sample " + std::to_string(s + 1) + " loop past its end");
    samples += len;
  }
  Expect(&f, length >= 40 && length <= 60, "module: order list not about 49 entries");
  Expect(&f, patterns >= 30 && patterns <= 64, "module: not about 42 patterns");
  // Header, patterns and sample data must add up exactly, which catches both a cut-off file and
  // stray bytes at its end. With 42 patterns the samples begin at byte 87,100.
  Expect(&f, m.size() == 1084 + patterns * 2048u + samples,
         "module: size does not match its header");
  // libopenmpt reports a module it cannot load by throwing, so the failure becomes a fault and the
  // libxmp test below still runs.
  try {
    openmpt::module mod(m);
    Expect(&f, mod.get_num_channels() == 8, "module: libopenmpt sees no 8 channels");
    double seconds = mod.get_duration_seconds();
    Expect(&f, seconds > 180 && seconds < 196,
           "module: not about 188 seconds (" + std::to_string(seconds) + ")");
  } catch (const std::exception& e) {
    f.push_back(std::string("module: libopenmpt cannot load it: ") + e.what());
  }
  xmp_context ctx = xmp_create_context();
  std::vector<uint8_t> copy(m);
  int rc = xmp_load_module_from_memory(ctx, copy.data(), static_cast<long>(copy.size()));
  Expect(&f, rc == 0, "module: libxmp cannot load it");
  // The module is released only after a successful load, while the context is freed on both paths.
  if (rc == 0) {
    xmp_module_info info;
    xmp_get_module_info(ctx, &info);
    Expect(&f, info.mod->chn == 8 && info.mod->ins == 31,
           "module: libxmp sees no 8 channels and 31 samples");
    xmp_release_module(ctx);
  }
  xmp_free_context(ctx);
  return f;
}
