// Reading PNG files and grabbing the test's screen.
#include "screen_grab.h"

#include <png.h>

#include "run.h"

// Decodes PNG files into packed RGB through libpng's simplified API; Grab has ffmpeg write the
// screen to a PNG and then reads it back the same way.
bool ReadPng(const std::string& path, Rgb* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Any source format is converted to three bytes a pixel, the layout Rgb::at counts on.
  image.format = PNG_FORMAT_RGB;
  out->width = static_cast<int>(image.width);
  out->height = static_cast<int>(image.height);
  out->data.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out->data.data(), 0, nullptr) != 0;
}

bool Grab(const std::string& display, const std::string& path, Rgb* out) {
  RunProgram(Which("ffmpeg"),
             {"-v", "error", "-f", "x11grab", "-draw_mouse", "0", "-video_size", "1280x1024", "-i",
              display, "-frames:v", "1", "-y", path},
             "");
  return ReadPng(path, out);
}
