// Reading and writing 8-bit indexed PNG files for the asset tools: the pixels are palette
// indices, the palette is kept as 8-bit RGB (a 6-bit DAC value v is stored as v * 4 + v / 16).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;   // width * height indices, row by row from the top
  std::vector<uint8_t> palette;  // 256 * 3 bytes of 8-bit RGB
};

// False (with a line in `error`) when the file is missing or not an 8-bit palette PNG.
bool ReadIndexedPng(const std::string& path, IndexedImage* image, std::string* error);
bool WriteIndexedPngFile(const std::string& path, const IndexedImage& image);
// A 6-bit DAC palette (768 bytes, 0..63) as the 8-bit palette of a PNG.
std::vector<uint8_t> DacToPng(const uint8_t* dac);
// A 24-bit RGB picture (width * height * 3 bytes), for contact sheets.
bool WriteRgbPngFile(const std::string& path, int width, int height,
                     const std::vector<uint8_t>& rgb);
// A 32-bit RGBA picture (width * height * 4 bytes, alpha not premultiplied), for icons.
bool WriteRgbaPngFile(const std::string& path, int width, int height,
                      const std::vector<uint8_t>& rgba);
