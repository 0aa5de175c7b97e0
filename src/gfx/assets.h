// The show's built-in art, made from the sources in assets/ at build time.
#pragma once
#include <cstdint>

// LogoPalette (768), PlasmaPalette (768), PicturePalette (768), FontData (72 cells of 208).
inline constexpr int kAssetBlockBytes = 17'280;
extern const uint8_t kAssetBlock[kAssetBlockBytes];

// 60 rows of 320 bytes, indices 0..127.
inline constexpr int kLogoBitmapBytes = 19'200;
extern const uint8_t kLogoBitmap[kLogoBitmapBytes];

// 63 rows of 63 shades 0..15.
inline constexpr int kSpherePictureBytes = 3'969;
extern const uint8_t kSpherePicture[kSpherePictureBytes];
