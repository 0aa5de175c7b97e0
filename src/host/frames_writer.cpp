// PNG frames and their index.
#include "host/frames_writer.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "pc/text.h"

namespace {

// The temporary name of the picture being written, for an interrupted run to remove.
char png_in_progress[4096] = "";

// Fills the two low bits with the top two of the six-bit value, so the ends of the range meet
// exactly: 0 stays 0, 32 gives 130 and 63 gives 255. Expects v at most 63; higher bits are lost in
// the cast.
uint8_t Expand(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// The picture is built under a temporary name and renamed only when complete, so `path` never
// holds half a PNG. `rows` needs `height` entries, and may repeat a pointer.
bool WritePng(const std::string& path, int width, int height, int colour_type,
              const std::vector<png_color>* palette, const std::vector<const uint8_t*>& rows,
              int level) {
  std::string temp = path + ".partial";
  // Noted before the file is created, so Abandon can find it at any moment after. A name too long
  // for the buffer is still written, just not noted.
  if (temp.size() < sizeof png_in_progress) std::memcpy(png_in_progress, temp.c_str(), temp.size() + 1);
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) {
    png_in_progress[0] = '\0';
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  volatile bool ok = png != nullptr && info != nullptr;
  // libpng reports an error by jumping back here, which skips the writing and falls through to the
  // cleanup. Objects with destructors are therefore created before this point, not between here
  // and png_write_end.
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  if (ok) {
    png_init_io(png, f);
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (palette != nullptr) {
      png_set_PLTE(png, info, palette->data(), static_cast<int>(palette->size()));
    }
    png_write_info(png, info);
    for (const uint8_t* row : rows) png_write_row(png, row);
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only here, so a full disk can first show now; the rename has
  // to wait for this result.
  if (std::fclose(f) != 0) ok = false;
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) std::remove(temp.c_str());
  png_in_progress[0] = '\0';
  return ok;
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<uint8_t>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

bool WriteIndexedPng(const std::string& path, const uint8_t* pixels, int width, int height,
                     const uint8_t* dac, int compression_level) {
  std::vector<png_color> palette(256);
  for (int i = 0; i < 256; ++i) {
    palette[i] = {Expand(dac[i * 3]), Expand(dac[i * 3 + 1]), Expand(dac[i * 3 + 2])};
  }
  std::vector<const uint8_t*> rows(static_cast<size_t>(height));
  // Rows point straight into the caller's pixels, which must be packed with no padding between
  // lines.
  for (int y = 0; y < height; ++y) rows[y] = pixels + y * width;
  return WritePng(path, width, height, PNG_COLOR_TYPE_PALETTE, &palette, rows, compression_level);
}

bool WriteRgbPng(const std::string& path, const uint8_t* pixels, int width, int height,
                 const uint8_t* dac, int sx, int sy) {
  int w = width * sx;
  std::vector<uint8_t> data(static_cast<size_t>(w) * 3 * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < w; ++x) {
      // With sx = 2, output columns 4 and 5 both read source pixel 2.
      const uint8_t* e = dac + pixels[y * width + x / sx] * 3;
      uint8_t* p = &data[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = Expand(e[0]);
      p[1] = Expand(e[1]);
      p[2] = Expand(e[2]);
    }
  }
  std::vector<const uint8_t*> rows;
  rows.reserve(static_cast<size_t>(height) * sy);
  for (int y = 0; y < height; ++y) {
    // Repeating down costs no memory: the same row pointer is listed sy times.
    for (int k = 0; k < sy; ++k) rows.push_back(&data[static_cast<size_t>(y) * w * 3]);
  }
  return WritePng(path, w, height * sy, PNG_COLOR_TYPE_RGB, nullptr, rows, 6);
}

bool FramesWriter::Open(const std::string& dir, std::string* error) {
  dir_ = dir;
  // An existing folder is reused. Missing parent folders are not created and give an error.
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    *error = "--frames: cannot create " + dir + ": " + std::strerror(errno);
    return false;
  }
  index_path_ = dir + "/frames.jsonl.partial";
  index_ = std::fopen(index_path_.c_str(), "w");
  if (index_ == nullptr) {
    *error = "--frames: cannot write in " + dir + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void FramesWriter::OnFrame(const pc::Frame& frame) {
  // After the first failure later frames are dropped, and Close reports that failure.
  if (index_ == nullptr || failed_) return;
  long long time_ns = static_cast<long long>(frame.time_ps / 1000);
  if (frame.mode == pc::VideoMode::kMode13) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%06llu.png",
                  static_cast<unsigned long long>(frame.number));
    // The picture comes before its index line, so the index names no frame whose PNG failed. Level
    // 1 favours speed over size.
    if (!WriteIndexedPng(dir_ + name, frame.pixels, 320, 200, frame.dac, 1)) {
      failed_ = true;
      failure_ = "--frames: cannot write " + dir_ + name;
      return;
    }
    std::fprintf(index_, "{\"frame\":%llu,\"time_ns\":%lld,\"tick\":%d,\"mode\":\"13h\"}\n",
                 static_cast<unsigned long long>(frame.number), time_ns, frame.tick);
  } else {
    std::fprintf(index_, "{\"frame\":%llu,\"time_ns\":%lld,\"tick\":%d,\"mode\":\"text\",\"text\":[",
                 static_cast<unsigned long long>(frame.number), time_ns, frame.tick);
    for (int r = 0; r < pc::kTextRows; ++r) {
      std::string line;
      for (int c = 0; c < pc::kTextColumns; ++c) {
        line += static_cast<char>(frame.cells[r * pc::kTextColumns + c].ch);
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      // A blank row is written as "", so row positions in the array still match the screen.
      std::fprintf(index_, "%s%s", r ? "," : "", JsonString(line).c_str());
    }
    std::fputs("]}\n", index_);
  }
}

// Runs in an interrupted process, so it only unlinks: stdio calls such as fclose are not
// async-signal-safe, and the index stays open.
void FramesWriter::Abandon() {
  if (index_ == nullptr) return;
  unlink(index_path_.c_str());
  if (png_in_progress[0] != '\0') unlink(png_in_progress);
}

bool FramesWriter::Close(std::string* error) {
  if (index_ == nullptr) return true;
  // fclose stands first so that the file is closed even when a frame has failed.
  bool ok = std::fclose(index_) == 0 && !failed_;
  // From here OnFrame and Abandon do nothing, and a second Close returns true.
  index_ = nullptr;
  std::string partial = dir_ + "/frames.jsonl.partial";
  if (ok && std::rename(partial.c_str(), (dir_ + "/frames.jsonl").c_str()) != 0) ok = false;
  if (!ok) {
    std::remove(partial.c_str());
    *error = failed_ ? failure_ : "--frames: cannot complete " + dir_ + "/frames.jsonl";
  }
  return ok;
}
