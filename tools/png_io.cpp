// libpng glue of the asset tools: 8-bit palette images in and out.
#include "png_io.h"

#include <png.h>

#include <cstdio>

// Moves 8-bit pictures between memory and PNG files through libpng. Reading checks the colour type
// and depth before it touches the image, so a file of another kind is refused with the image
// unchanged. libpng reports errors by jumping back to the setjmp point, so each function sets that
// point before its first read or write and there frees the libpng structs, closes the file and
// returns false. The RGB and RGBA writers differ only in the channel count they pass on.
bool ReadIndexedPng(const std::string& path, IndexedImage* image, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = path + ": cannot open";
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    *error = path + ": not a readable PNG";
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  bool ok =
      png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8;
  if (ok) {
    image->width = static_cast<int>(png_get_image_width(png, info));
    image->height = static_cast<int>(png_get_image_height(png, info));
    image->pixels.assign(static_cast<size_t>(image->width) * image->height, 0);
    // libpng fills the picture through one pointer per row, all into the single `pixels` block, so
    // that block must not be resized until the read is done.
    std::vector<png_bytep> rows(image->height);
    for (int y = 0; y < image->height; ++y)
      rows[y] = &image->pixels[static_cast<size_t>(y) * image->width];
    png_read_image(png, rows.data());
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    // A PNG may carry fewer than 256 colours; the rest stay black, so the palette has 768 bytes
    // either way. Sixteen colours fill only the first 48.
    image->palette.assign(768, 0);
    for (int i = 0; i < count && i < 256; ++i) {
      image->palette[i * 3] = colours[i].red;
      image->palette[i * 3 + 1] = colours[i].green;
      image->palette[i * 3 + 2] = colours[i].blue;
    }
  } else {
    *error = path + ": not an 8-bit palette PNG";
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return ok;
}

bool WriteIndexedPngFile(const std::string& path, const IndexedImage& image) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    // Reached when libpng fails during writing; the partly written file stays on disk.
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[256];
  // Reads 768 palette bytes whatever the picture uses, so a shorter palette must be padded by the
  // caller.
  for (int i = 0; i < 256; ++i) {
    colours[i].red = image.palette[i * 3];
    colours[i].green = image.palette[i * 3 + 1];
    colours[i].blue = image.palette[i * 3 + 2];
  }
  png_set_PLTE(png, info, colours, 256);
  // No time stamp or other varying chunk: the same image always gives the same file.
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, &image.pixels[static_cast<size_t>(y) * image.width]);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only at the close, so a full disk can first show here.
  return std::fclose(f) == 0;
}

std::vector<uint8_t> DacToPng(const uint8_t* dac) {
  std::vector<uint8_t> out(768);
  // Repeating the top two bits at the bottom spreads 0..63 over the whole 0..255: 63 becomes 252 |
  // 3 = 255, and 32 becomes 128 | 2 = 130.
  for (int i = 0; i < 768; ++i) out[i] = static_cast<uint8_t>((dac[i] << 2) | (dac[i] >> 4));
  return out;
}

namespace {

// An 8-bit RGB (3 channels) or RGBA (4) picture, row by row from the top.
bool WriteTrueColourPngFile(const std::string& path, int width, int height, int channels,
                            const std::vector<uint8_t>& pixels) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, 8,
               channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows are packed without padding: an RGBA picture 32 pixels wide takes 128 bytes a row, and
  // `pixels` must hold `height` of them.
  const size_t row_bytes = static_cast<size_t>(width) * static_cast<size_t>(channels);
  for (int y = 0; y < height; ++y)
    png_write_row(png, const_cast<uint8_t*>(&pixels[static_cast<size_t>(y) * row_bytes]));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

}  // namespace

bool WriteRgbPngFile(const std::string& path, int width, int height,
                     const std::vector<uint8_t>& rgb) {
  return WriteTrueColourPngFile(path, width, height, 3, rgb);
}

bool WriteRgbaPngFile(const std::string& path, int width, int height,
                      const std::vector<uint8_t>& rgba) {
  return WriteTrueColourPngFile(path, width, height, 4, rgba);
}
