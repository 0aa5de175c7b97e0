// Pictures as a test reads them: a PNG file as 8-bit RGB, and the test's X screen grabbed by
// ffmpeg.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
  int width = 0, height = 0;
  std::vector<uint8_t> data;
  const uint8_t* at(int x, int y) const { return &data[(static_cast<size_t>(y) * width + x) * 3]; }
};

bool ReadPng(const std::string& path, Rgb* out);
// The screen (1280 x 1024) of `display` as ffmpeg grabs it, without the pointer, through the
// PNG file `path`.
bool Grab(const std::string& display, const std::string& path, Rgb* out);
