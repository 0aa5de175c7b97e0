// Choosing and writing a terminal's colours.
#include "host/live/terminal/term_colour.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

namespace {

// The 16 colours in SGR order (30..37, then 90..97) as the text screen's own 16 colours, which
// they stand for: a text screen's colour goes to its own escape.
constexpr uint32_t kSixteen[16] = {
    0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
    0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF,
};
constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

int Distance(uint32_t a, uint32_t b) {
  int dr = static_cast<int>((a >> 16) & 0xFF) - static_cast<int>((b >> 16) & 0xFF);
  int dg = static_cast<int>((a >> 8) & 0xFF) - static_cast<int>((b >> 8) & 0xFF);
  int db = static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF);
  return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

// The cube level nearest to v: the levels are 0, 95 and then 40 apart.
int NearestCubeLevel(int v) {
  if (v < 48) return 0;
  if (v < 115) return 1;
  return (v - 35) / 40;
}

// The 256-colour palette's entry nearest to `rgb`: the 6 x 6 x 6 cube or the grey ramp.
int Nearest256(uint32_t rgb) {
  int r = static_cast<int>((rgb >> 16) & 0xFF), g = static_cast<int>((rgb >> 8) & 0xFF),
      b = static_cast<int>(rgb & 0xFF);
  int ri = NearestCubeLevel(r), gi = NearestCubeLevel(g), bi = NearestCubeLevel(b);
  uint32_t cube =
      static_cast<uint32_t>(kCubeLevels[ri] << 16 | kCubeLevels[gi] << 8 | kCubeLevels[bi]);
  int grey_index = std::min(23, std::max(0, ((r + g + b) / 3 - 8 + 5) / 10));
  int level = 8 + grey_index * 10;
  uint32_t grey = static_cast<uint32_t>(level << 16 | level << 8 | level);
  if (Distance(grey, rgb) < Distance(cube, rgb)) return 232 + grey_index;
  return 16 + 36 * ri + 6 * gi + bi;
}

// The nearest of the 16, found once for each 4-bit-per-channel box of colours (from its
// middle) and kept.
int Nearest16(uint32_t rgb) {
  static std::array<int8_t, 4096> known = [] {
    std::array<int8_t, 4096> a{};
    a.fill(-1);
    return a;
  }();
  size_t box = (rgb >> 12 & 0xF00) | (rgb >> 8 & 0xF0) | (rgb >> 4 & 0xF);
  if (known[box] < 0) {
    uint32_t middle =
        static_cast<uint32_t>((box & 0xF00) << 12 | (box & 0xF0) << 8 | (box & 0xF) << 4) |
        0x080808;
    int best = 0;
    for (int i = 1; i < 16; ++i) {
      if (Distance(kSixteen[i], middle) < Distance(kSixteen[best], middle)) best = i;
    }
    known[box] = static_cast<int8_t>(best);
  }
  return known[box];
}

// The pair of the 16 and the share of the second (in quarters) whose mix is nearest to each
// 4-bit-per-channel box of colours, found once per box and kept.
struct Mix {
  int8_t first = -1, second = 0, quarters = 0;
};

uint32_t Blend(uint32_t a, uint32_t b, int quarters) {
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    int ca = static_cast<int>((a >> shift) & 0xFF), cb = static_cast<int>((b >> shift) & 0xFF);
    out |= static_cast<uint32_t>((ca * (4 - quarters) + cb * quarters) / 4) << shift;
  }
  return out;
}

const Mix& Mix16(uint32_t rgb) {
  static std::array<Mix, 4096> known{};
  size_t box = (rgb >> 12 & 0xF00) | (rgb >> 8 & 0xF0) | (rgb >> 4 & 0xF);
  Mix& mix = known[box];
  if (mix.first < 0) {
    uint32_t middle =
        static_cast<uint32_t>((box & 0xF00) << 12 | (box & 0xF0) << 8 | (box & 0xF) << 4) |
        0x080808;
    int best = Distance(kSixteen[Nearest16(rgb)], middle);
    mix = Mix{static_cast<int8_t>(Nearest16(rgb)), 0, 0};
    // A mix must beat the nearest colour clearly, so that a colour of the 16 stays itself.
    for (int a = 0; a < 16; ++a) {
      for (int b = a + 1; b < 16; ++b) {
        for (int q = 1; q <= 2; ++q) {
          int d = Distance(Blend(kSixteen[a], kSixteen[b], q), middle) * 5 / 4;
          if (d < best)
            best = d,
            mix = Mix{static_cast<int8_t>(a), static_cast<int8_t>(b), static_cast<int8_t>(q)};
          d = Distance(Blend(kSixteen[b], kSixteen[a], q), middle) * 5 / 4;
          if (d < best)
            best = d,
            mix = Mix{static_cast<int8_t>(b), static_cast<int8_t>(a), static_cast<int8_t>(q)};
        }
      }
    }
  }
  return mix;
}

}  // namespace

uint32_t TermColourCodeDithered(TermColours colours, uint32_t rgb, int threshold16) {
  if (colours != TermColours::k16) return TermColourCode(colours, rgb);
  const Mix& mix = Mix16(rgb);
  // A share of q quarters takes the thresholds below 4q of 16.
  return static_cast<uint32_t>(threshold16 < mix.quarters * 4 ? mix.second : mix.first);
}

int DitherThreshold(int x, int y) {
  static constexpr int kBayer[4][4] = {
      {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return kBayer[y & 3][x & 3];
}

uint32_t SixteenCodeOfTextColour(int colour) {
  // The text screen counts blue, green, red (bits 0..2); SGR counts red, green, blue.
  int c = colour & 15;
  return static_cast<uint32_t>((c & 8) | (c & 1) << 2 | (c & 2) | (c & 4) >> 2);
}

bool IsColourTerminal(int fd) {
  const char* term = std::getenv("TERM");
  return isatty(fd) && term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

void AppendNumber(std::string* out, int value) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n > 0) out->push_back(digits[--n]);
}

TermColours ChooseTermColours(const char* colorterm, const char* term) {
  std::string_view ct = colorterm != nullptr ? colorterm : "";
  if (ct == "truecolor" || ct == "24bit") return TermColours::kTrue;
  std::string_view t = term != nullptr ? term : "";
  if (t.find("256") != std::string_view::npos) return TermColours::k256;
  return TermColours::k16;
}

TermColours TermColoursHere() {
  return ChooseTermColours(std::getenv("COLORTERM"), std::getenv("TERM"));
}

uint32_t TermColourCode(TermColours colours, uint32_t rgb) {
  switch (colours) {
    case TermColours::kTrue:
      return rgb;
    case TermColours::k256:
      return static_cast<uint32_t>(Nearest256(rgb));
    case TermColours::k16:
      return static_cast<uint32_t>(Nearest16(rgb));
  }
  return rgb;
}

void AppendCodeParams(std::string* out, TermColours colours, bool background, uint32_t code) {
  int n = static_cast<int>(code);
  switch (colours) {
    case TermColours::kTrue:
      *out += background ? "48;2;" : "38;2;";
      AppendNumber(out, static_cast<int>(code >> 16));
      *out += ';';
      AppendNumber(out, static_cast<int>((code >> 8) & 0xFF));
      *out += ';';
      AppendNumber(out, static_cast<int>(code & 0xFF));
      break;
    case TermColours::k256:
      *out += background ? "48;5;" : "38;5;";
      AppendNumber(out, n);
      break;
    case TermColours::k16:
      AppendNumber(out, (n < 8 ? (background ? 40 : 30) : (background ? 100 : 90)) + n % 8);
      break;
  }
}

void AppendColourParams(std::string* out, TermColours colours, bool background, uint32_t rgb) {
  AppendCodeParams(out, colours, background, TermColourCode(colours, rgb));
}
