// The checks behind check_assets: each one names the asset and the rule that fails.
#include "asset_checks.h"

#include <libopenmpt/libopenmpt.hpp>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "gfx/assets.h"
#include "sphere_shading.h"

namespace {

const uint8_t* LogoPalette() { return kAssetBlock; }
const uint8_t* PlasmaPalette() { return kAssetBlock + 768; }
const uint8_t* PicturePalette() { return kAssetBlock + 1536; }
const uint8_t* FontData() { return kAssetBlock + 2304; }

struct Key {
  int index, r, g, b;
};
constexpr Key kPlasmaKeys[] = {{0, 0, 0, 0},       {23, 7, 20, 35},   {39, 40, 43, 45},  {55, 57, 52, 35},
                               {71, 58, 45, 6},    {95, 49, 26, 54},  {119, 62, 4, 35},  {135, 47, 38, 36},
                               {159, 26, 18, 31},  {167, 19, 1, 29},  {183, 38, 4, 20},  {199, 52, 22, 30},
                               {231, 27, 36, 29},  {239, 11, 27, 14}, {255, 0, 0, 0}};

void Expect(std::vector<std::string>* faults, bool ok, const std::string& what) {
  if (!ok) faults->push_back(what);
}

bool Entry(const uint8_t* palette, int i, int r, int g, int b) {
  return palette[i * 3] == r && palette[i * 3 + 1] == g && palette[i * 3 + 2] == b;
}

void CheckPalettes(std::vector<std::string>* f) {
  for (int i = 0; i < 2304; ++i) Expect(f, kAssetBlock[i] <= 63, "palette byte " + std::to_string(i) + " above 63");
  const uint8_t* logo = LogoPalette();
  Expect(f, Entry(logo, 0, 0, 0, 0) && Entry(logo, 255, 63, 63, 63), "LogoPalette: entry 0 black, 255 white");
  for (int i = 128; i < 255; ++i) Expect(f, Entry(logo, i, 0, 0, 0), "LogoPalette entry " + std::to_string(i) + " not black");
  for (int k = 0; k + 1 < 15; ++k) {
    const Key& a = kPlasmaKeys[k];
    const Key& b = kPlasmaKeys[k + 1];
    for (int i = a.index; i <= b.index; ++i) {
      double t = static_cast<double>(i - a.index) / (b.index - a.index);
      const int want[3] = {a.r, a.g, a.b}, to[3] = {b.r, b.g, b.b};
      for (int c = 0; c < 3; ++c) {
        double v = want[c] + (to[c] - want[c]) * t;
        Expect(f, std::fabs(PlasmaPalette()[i * 3 + c] - v) <= 1.0, "PlasmaPalette entry " + std::to_string(i) + " off its ramp");
      }
    }
  }
  const uint8_t* pic = PicturePalette();
  const int warm[8][3] = {{63, 54, 36}, {63, 45, 27}, {54, 36, 18}, {45, 27, 9}, {36, 18, 9}, {27, 9, 0}, {18, 0, 0}, {9, 0, 0}};
  for (int i = 0; i < 8; ++i) Expect(f, Entry(pic, 1 + i, warm[i][0], warm[i][1], warm[i][2]), "PicturePalette warm ramp");
  for (int i = 0; i < 7; ++i) Expect(f, Entry(pic, 9 + i, 9 * (i + 1), 9 * (i + 1), 9 * (i + 1)), "PicturePalette grey ramp");
  Expect(f, Entry(pic, 0, 0, 0, 0) && Entry(pic, 23, 0, 11, 20) && Entry(pic, 255, 63, 63, 63), "PicturePalette entries 0, 23, 255");
  Expect(f, Entry(pic, 144, 0, 0, 0) && Entry(pic, 254, 0, 22, 30), "PicturePalette teal ramp ends");
  for (int i = 145; i <= 254; ++i) {
    bool rising = pic[i * 3] == 0 && pic[i * 3 + 1] >= pic[i * 3 - 2] && pic[i * 3 + 2] >= pic[i * 3 - 1];
    Expect(f, rising, "PicturePalette teal ramp not rising at " + std::to_string(i));
  }
  for (int i = 16; i < 144; ++i) {
    if (i != 23) Expect(f, Entry(pic, i, 0, 0, 0), "PicturePalette entry " + std::to_string(i) + " not black");
  }
}

bool BlankCode(int code) {
  return code == '#' || code == '%' || code == '<' || code == '>' || code == '@' || code >= 91;
}

void CheckFont(std::vector<std::string>* f) {
  for (int code = 33; code <= 104; ++code) {
    const uint8_t* cell = FontData() + (code - 33) * 208;
    int set = 0;
    for (int i = 0; i < 208; ++i) {
      Expect(f, cell[i] <= 2, "font value above 2");
      set += cell[i] != 0;
    }
    std::string name = "font cell " + std::to_string(code);
    Expect(f, BlankCode(code) ? set == 0 : set > 0, name + (BlankCode(code) ? " must be blank" : " has no glyph"));
  }
}

void CheckLogo(std::vector<std::string>* f) {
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
  Expect(f, x0 == 7 && x1 == 300, "LogoBitmap content not in columns 7..300");
}

void CheckPicture(const std::vector<uint8_t>& picture, std::vector<std::string>* f) {
  Expect(f, picture.size() == 22'468, "tail picture is not 22,468 bytes");
  bool used[256] = {};
  for (uint8_t v : picture) {
    if (!(v <= 15 || v == 23 || (v >= 144 && v <= 254))) {
      f->push_back("tail picture index " + std::to_string(v) + " outside 0..15, 23, 144..254");
      return;
    }
    used[v] = true;
  }
  // The lit scene shows every step of its warm and teal ramps (145 onward: 144 is black).
  for (int i = 1; i <= 254; i = i == 8 ? 145 : i + 1) {
    Expect(f, used[i], "tail picture never uses ramp entry " + std::to_string(i));
  }
}

void CheckSphere(std::vector<std::string>* f) {
  int fifteens = 0;
  for (int r = 0; r < 63; ++r) {
    for (int j = 0; j < 63; ++j) {
      uint8_t v = kSpherePicture[r * 63 + j];
      Expect(f, SphereInside(r, j) ? v >= 1 && v <= 15 : v == 0, "SpherePicture mask or range");
      if (v == 15) {
        ++fifteens;
        Expect(f, r >= 17 && r <= 27 && j >= 20 && j <= 29, "SpherePicture highlight outside rows 17..27, columns 20..29");
      }
    }
  }
  Expect(f, fifteens > 0, "SpherePicture has no highlight");
  Expect(f, std::equal(kSphereTopRow, kSphereTopRow + 11, kSpherePicture + 26), "SpherePicture row 0");
  Expect(f, std::equal(kSphereMiddleRow, kSphereMiddleRow + 63, kSpherePicture + 31 * 63), "SpherePicture row 31");
  for (int j = 26; j <= 36; ++j) Expect(f, kSpherePicture[62 * 63 + j] == 1, "SpherePicture row 62");
}

}  // namespace

bool ReadBinaryFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

std::vector<std::string> CheckArt(const std::vector<uint8_t>& tail_picture) {
  std::vector<std::string> faults;
  CheckPalettes(&faults);
  CheckFont(&faults);
  CheckLogo(&faults);
  CheckPicture(tail_picture, &faults);
  CheckSphere(&faults);
  // One line per rule is enough to point at the fault.
  faults.erase(std::unique(faults.begin(), faults.end()), faults.end());
  return faults;
}

std::vector<std::string> CheckModule(const std::vector<uint8_t>& m) {
  std::vector<std::string> f;
  if (m.size() < 1084 || std::memcmp(&m[1080], "8CHN", 4) != 0) return {"module: no \"8CHN\" at offset 1,080"};
  int length = m[950], patterns = 0;
  size_t samples = 0;
  for (int i = 0; i < 128; ++i) patterns = std::max(patterns, m[952 + i] + 1);
  for (int s = 0; s < 31; ++s) {
    const uint8_t* h = &m[20 + s * 30];
    size_t len = (h[22] << 8 | h[23]) * 2u, loop = (h[26] << 8 | h[27]) * 2u, loop_len = (h[28] << 8 | h[29]) * 2u;
    Expect(&f, h[25] <= 64 && (h[24] & 0xF0) == 0, "module: sample " + std::to_string(s + 1) + " volume or finetune");
    Expect(&f, loop_len <= 2 || loop + loop_len <= len, "module: sample " + std::to_string(s + 1) + " loop past its end");
    samples += len;
  }
  Expect(&f, length >= 40 && length <= 60, "module: order list not about 49 entries");
  Expect(&f, patterns >= 30 && patterns <= 64, "module: not about 42 patterns");
  Expect(&f, m.size() == 1084 + patterns * 2048u + samples, "module: size does not match its header");
  try {
    openmpt::module mod(m);
    Expect(&f, mod.get_num_channels() == 8, "module: libopenmpt sees no 8 channels");
    double seconds = mod.get_duration_seconds();
    Expect(&f, seconds > 180 && seconds < 196, "module: not about 188 seconds (" + std::to_string(seconds) + ")");
  } catch (const std::exception& e) {
    f.push_back(std::string("module: libopenmpt cannot load it: ") + e.what());
  }
  xmp_context ctx = xmp_create_context();
  std::vector<uint8_t> copy(m);
  int rc = xmp_load_module_from_memory(ctx, copy.data(), static_cast<long>(copy.size()));
  Expect(&f, rc == 0, "module: libxmp cannot load it");
  if (rc == 0) {
    xmp_module_info info;
    xmp_get_module_info(ctx, &info);
    Expect(&f, info.mod->chn == 8 && info.mod->ins == 31, "module: libxmp sees no 8 channels and 31 samples");
    xmp_release_module(ctx);
  }
  xmp_free_context(ctx);
  return f;
}
