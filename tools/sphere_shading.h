// The closing part's shaded sphere: 63 x 63 shades 0..15 (0 outside the disc), lit from the
// upper left, with a fine grain and the three rows the show's look was tuned on.
#pragma once
#include <cstdint>
#include <vector>

inline constexpr int kSphereSide = 63;
// Inside the disc: (r - 31)^2 + (j - 31)^2 <= 986.
bool SphereInside(int row, int column);
std::vector<uint8_t> ShadeSphere();
// The rows the shading was matched to: row 0 columns 26..36, and row 31 across.
extern const uint8_t kSphereTopRow[11];
extern const uint8_t kSphereMiddleRow[63];
