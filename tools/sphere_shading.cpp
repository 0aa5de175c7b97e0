// Shading of the closing part's sphere: a diffuse light from the upper left raised to a soft
// power, a small bright highlight, a deterministic grain of under half a shade, and the top,
// middle and bottom rows written out as the artwork fixed them.
#include "sphere_shading.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kCentre = 31;
constexpr int kRadiusSquared = 986;

}  // namespace

const uint8_t kSphereTopRow[11] = {6, 6, 6, 7, 6, 6, 6, 6, 6, 5, 5};
const uint8_t kSphereMiddleRow[63] = {
    5,  5,  6,  6,  7,  8,  8,  9,  9,  9,  10, 10, 11, 11, 11, 12, 12, 12, 12, 12, 13,
    13, 13, 14, 13, 13, 13, 13, 13, 13, 13, 13, 12, 12, 12, 12, 11, 11, 11, 11, 10, 10,
    10, 10, 9,  9,  8,  8,  8,  8,  7,  7,  6,  5,  5,  5,  4,  4,  3,  3,  2,  2,  1};

namespace {

double Grain(int row, int column) {
  uint32_t h = static_cast<uint32_t>(row) * 2654435761u ^ static_cast<uint32_t>(column) * 40503u;
  h ^= h >> 15;
  h *= 2246822519u;
  h ^= h >> 13;
  return (static_cast<double>(h % 1000) / 1000.0 - 0.5) * 0.7;
}

double Shade(int row, int column) {
  const double radius = std::sqrt(986.5);
  const double lx = -0.20, ly = -0.45, norm = std::sqrt(lx * lx + ly * ly + 1);
  double x = (column - kCentre) / radius, y = (row - kCentre) / radius;
  double z = std::sqrt(std::max(0.0, 1 - x * x - y * y));
  double light = std::max(0.0, (x * lx + y * ly + z) / norm);
  double highlight =
      1.6 * std::exp(-((row - 22) * (row - 22) + (column - 24.5) * (column - 24.5)) / 14.0);
  return 1.005 + 13.31 * std::pow(light, 1.5) + highlight;
}

}  // namespace

bool SphereInside(int row, int column) {
  int dr = row - kCentre, dc = column - kCentre;
  return dr * dr + dc * dc <= kRadiusSquared;
}

std::vector<uint8_t> ShadeSphere() {
  std::vector<uint8_t> out(kSphereSide * kSphereSide, 0);
  for (int r = 0; r < kSphereSide; ++r) {
    for (int j = 0; j < kSphereSide; ++j) {
      if (!SphereInside(r, j)) continue;
      int v = static_cast<int>(std::lround(Shade(r, j) + Grain(r, j)));
      bool highlight_zone = r >= 17 && r <= 27 && j >= 20 && j <= 29;
      out[r * kSphereSide + j] = static_cast<uint8_t>(std::clamp(v, 1, highlight_zone ? 15 : 14));
    }
  }
  for (int j = 0; j < 11; ++j) {
    out[0 * kSphereSide + 26 + j] = kSphereTopRow[j];
    out[62 * kSphereSide + 26 + j] = 1;
  }
  for (int j = 0; j < kSphereSide; ++j) out[31 * kSphereSide + j] = kSphereMiddleRow[j];
  return out;
}
