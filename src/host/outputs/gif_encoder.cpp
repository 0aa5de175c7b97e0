// GIF89a: a logical screen with no global palette, the looping extension, and for each
// picture its delay, its own colour table and its indices in variable-length LZW codes.
#include "host/outputs/gif_encoder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/outputs/shown_name.h"
#include "host/outputs/write_all.h"
#include "pc/vga.h"

namespace {

// 20 ms moments of the grid up to the start of video frame `k`: ceil(k x frame period / 20 ms).
int64_t TicksBefore(int64_t k) {
  const int64_t num = k * pc::kDotsPerFrame * 50;
  return (num + pc::kDotClockHz - 1) / pc::kDotClockHz;
}

void PutLe16(std::vector<uint8_t>* out, int v) {
  out->push_back(static_cast<uint8_t>(v & 0xFF));
  out->push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// Variable-length LZW as GIF packs it: codes from `min_bits` + 1 bits, least significant bit
// first, in sub-blocks of at most 255 bytes; a clear code when the table is full.
class LzwPacker {
 public:
  LzwPacker(int min_bits, std::vector<uint8_t>* out) : min_bits_(min_bits), out_(out) {
    table_.assign(kTableSize, -1);
    Reset();
    Emit(clear_code());
  }

  void Pack(const uint8_t* data, size_t size) {
    if (size == 0) return;
    int prefix = data[0];
    for (size_t i = 1; i < size; ++i) {
      const int c = data[i];
      const uint32_t key = (static_cast<uint32_t>(prefix) << 8) | static_cast<uint32_t>(c);
      size_t slot = Hash(key);
      while (table_[slot] >= 0 && keys_[slot] != key) slot = (slot + 1) & (kTableSize - 1);
      if (table_[slot] >= 0) {
        prefix = table_[slot];
        continue;
      }
      Emit(prefix);
      if (next_code_ < 4096) {
        keys_[slot] = key;
        table_[slot] = next_code_++;
        if (next_code_ > (1 << bits_) && bits_ < 12) ++bits_;
      } else {
        Emit(clear_code());
        Reset();
      }
      prefix = c;
    }
    Emit(prefix);
  }

  void End() {
    Emit(clear_code() + 1);
    if (bit_count_ > 0) Byte(static_cast<uint8_t>(bit_buffer_));
    if (!block_.empty()) EndBlock();
    out_->push_back(0);  // the block terminator
  }

 private:
  static constexpr size_t kTableSize = 1 << 13;
  int clear_code() const { return 1 << min_bits_; }
  static size_t Hash(uint32_t key) { return (key * 2654435761u >> 19) & (kTableSize - 1); }

  void Reset() {
    std::fill(table_.begin(), table_.end(), -1);
    keys_.assign(kTableSize, 0);
    next_code_ = clear_code() + 2;
    bits_ = min_bits_ + 1;
  }
  void Emit(int code) {
    bit_buffer_ |= static_cast<uint32_t>(code) << bit_count_;
    bit_count_ += bits_;
    while (bit_count_ >= 8) {
      Byte(static_cast<uint8_t>(bit_buffer_ & 0xFF));
      bit_buffer_ >>= 8;
      bit_count_ -= 8;
    }
  }
  void Byte(uint8_t b) {
    block_.push_back(b);
    if (block_.size() == 255) EndBlock();
  }
  void EndBlock() {
    out_->push_back(static_cast<uint8_t>(block_.size()));
    out_->insert(out_->end(), block_.begin(), block_.end());
    block_.clear();
  }

  int min_bits_;
  std::vector<uint8_t>* out_;
  std::vector<int> table_;
  std::vector<uint32_t> keys_;
  int next_code_ = 0, bits_ = 0;
  uint32_t bit_buffer_ = 0;
  int bit_count_ = 0;
  std::vector<uint8_t> block_;
};

}  // namespace

bool GifEncoder::Admits(int64_t frames, std::string* why) const {
  if (frames * kFrameRateDen <= int64_t{kGifMaxSeconds} * kFrameRateNum) return true;
  *why = "a .gif keeps every picture whole and has no sound: this clip passes the " +
         std::to_string(kGifMaxSeconds) +
         " s it is made for (end it sooner with --until, or record .webm or .mp4)";
  return false;
}

std::string GifEncoder::WriteFailed() const {
  return "cannot write " + ShownName(path_) + ": " + std::strerror(errno);
}

bool GifEncoder::Start(const RecordStream& stream, std::string* why) {
  fd_ = stream.out_fd;
  path_ = stream.path;
  scale_ = stream.size.graphics_scale;
  const int width = stream.size.width, height = stream.size.height;
  width_ = width;
  height_ = height;
  out_.assign({'G', 'I', 'F', '8', '9', 'a'});
  PutLe16(&out_, width);
  PutLe16(&out_, height);
  out_.insert(out_.end(), {0x70, 0, 0});  // no global table, 8 bits of colour resolution
  // NETSCAPE2.0: loop for ever.
  const uint8_t loop[] = {0x21, 0xFF, 11,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
                          'E',  '2',  '.', '0', 3,   1,   0,   0,   0};
  out_.insert(out_.end(), loop, loop + sizeof loop);
  if (Drain(false)) return true;
  *why = WriteFailed();
  return false;
}

bool GifEncoder::AddPicture(const RecordedFrame& frame, std::string* why) {
  int colours = RecordedFrameToIndices(frame, scale_, &frame_indices_, &frame_palette_);
  if (AddFrame(frame_indices_.data(), frame_palette_.data(), colours)) return true;
  *why = WriteFailed();
  return false;
}

bool GifEncoder::AddFrame(const uint8_t* indices, const uint8_t* palette, int colours) {
  const int64_t ticks = TicksBefore(frames_ + 1) - shown_ticks_;
  ++frames_;
  if (ticks <= 0) return true;  // between two moments of the grid: never shown
  shown_ticks_ += ticks;
  const size_t pixels = static_cast<size_t>(width_) * height_;
  if (ticks_ > 0 && colours == colours_ &&
      std::memcmp(palette, palette_.data(), static_cast<size_t>(colours) * 3) == 0 &&
      std::memcmp(indices, indices_.data(), pixels) == 0) {
    ticks_ += ticks;
    return true;
  }
  if (!Flush()) return false;
  indices_.assign(indices, indices + pixels);
  palette_.assign(palette, palette + static_cast<size_t>(colours) * 3);
  colours_ = colours;
  ticks_ = ticks;
  return true;
}

bool GifEncoder::Finish(std::string* why) {
  if (Flush()) {
    out_.push_back(0x3B);
    if (Drain(true)) return true;
  }
  *why = WriteFailed();
  return false;
}

bool GifEncoder::Flush() {
  if (ticks_ <= 0) return true;
  if (!WriteImage()) return false;
  ticks_ = 0;
  return true;
}

bool GifEncoder::WriteImage() {
  // The smallest table of 2^n entries that holds the palette, n at least 2 for the codes.
  int bits = 2;
  while ((1 << bits) < colours_) ++bits;
  const int delay_cs = static_cast<int>(std::min<int64_t>(ticks_ * 2, 65'535));
  out_.insert(out_.end(), {0x21, 0xF9, 4, 0x04});  // the picture stays until the next one
  PutLe16(&out_, delay_cs);
  out_.insert(out_.end(), {0, 0});
  out_.push_back(0x2C);
  PutLe16(&out_, 0);
  PutLe16(&out_, 0);
  PutLe16(&out_, width_);
  PutLe16(&out_, height_);
  out_.push_back(static_cast<uint8_t>(0x80 | (bits - 1)));  // a local table of 2^bits entries
  out_.insert(out_.end(), palette_.begin(), palette_.end());
  out_.insert(out_.end(), static_cast<size_t>((1 << bits) - colours_) * 3, 0);
  out_.push_back(static_cast<uint8_t>(bits));
  LzwPacker lzw(bits, &out_);
  lzw.Pack(indices_.data(), indices_.size());
  lzw.End();
  return Drain(false);
}

// Writes what has gathered in out_ once it is a megabyte (with `all`, whatever there is).
bool GifEncoder::Drain(bool all) {
  if (out_.empty() || (!all && out_.size() < (1u << 20))) return true;
  bool ok = WriteAll(fd_, out_.data(), out_.size());
  if (ok) written_bytes_ += static_cast<int64_t>(out_.size());
  out_.clear();
  return ok;
}

bool GifEncoder::Verify(int out_fd, std::string* why) {
  struct stat st;
  uint8_t last = 0;
  if (fstat(out_fd, &st) != 0 || st.st_size != written_bytes_) {
    *why = "the file holds " + std::to_string(st.st_size) + " bytes where " +
           std::to_string(written_bytes_) + " were written";
    return false;
  }
  if (pread(out_fd, &last, 1, st.st_size - 1) != 1 || last != 0x3B) {
    *why = "the finished file cannot be read back: it does not end in its trailer";
    return false;
  }
  return true;
}
