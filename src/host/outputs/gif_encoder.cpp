// GIF89a: a logical screen with no global palette, the looping extension, and for each
// picture its delay, its own colour table and its indices in variable-length LZW codes.
#include "host/outputs/gif_encoder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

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

// The rectangle of a picture that goes into the file, and its indices.
struct SubImage {
  int left = 0, top = 0, width = 0, height = 0;
  int transparent = -1;  // the index that leaves the picture before showing, or none
  std::vector<uint8_t> indices;
};

}  // namespace

// Images waiting for their LZW codes: each is its header (delay, rectangle, colour table) and its
// indices; the workers code them in any order, they are taken in the file's.
class GifEncoder::Coders {
 public:
  struct Image {
    std::vector<uint8_t> bytes;  // the header, then (once coded) the codes
    std::vector<uint8_t> indices;
    int bits = 0;
    bool coded = false;
  };

  Coders() {
    int processors = static_cast<int>(std::thread::hardware_concurrency());
    for (int k = std::clamp(processors - 1, 1, 8); k > 0; --k)
      workers_.emplace_back([this] { Work(); });
  }
  ~Coders() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    has_work_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  // Queues an image; waits while more are waiting than the workers can be busy with.
  void Add(std::unique_ptr<Image> image) {
    std::unique_lock<std::mutex> lock(mutex_);
    has_coded_.wait(lock, [&] { return images_.size() < 4 * workers_.size(); });
    images_.push_back(std::move(image));
    lock.unlock();
    has_work_.notify_one();
  }

  // The leading images that are coded, appended to `out` in order; with `all`, every image.
  void Take(bool all, std::vector<uint8_t>* out) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!images_.empty()) {
      if (!images_.front()->coded) {
        if (!all) break;
        has_coded_.wait(lock, [&] { return images_.front()->coded; });
      }
      out->insert(out->end(), images_.front()->bytes.begin(), images_.front()->bytes.end());
      images_.pop_front();
      --next_;
    }
    has_coded_.notify_all();
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      has_work_.wait(lock, [&] { return stopping_ || next_ < images_.size(); });
      if (stopping_) return;
      Image* image = images_[next_++].get();
      lock.unlock();
      LzwPacker lzw(image->bits, &image->bytes);
      lzw.Pack(image->indices.data(), image->indices.size());
      lzw.End();
      image->indices.clear();
      lock.lock();
      image->coded = true;
      has_coded_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable has_work_, has_coded_;
  std::deque<std::unique_ptr<Image>> images_;
  size_t next_ = 0;  // the first image no worker has taken
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

GifEncoder::GifEncoder() = default;
GifEncoder::~GifEncoder() = default;

void GifEncoder::Stop() {
  fd_ = -1;
  coders_.reset();
}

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
  canvas_.assign(static_cast<size_t>(width) * height * 3, 0);
  canvas_set_ = false;
  coders_ = std::make_unique<Coders>();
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
  if (Flush() && TakeCoded(true)) {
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

// What of the picture waiting goes into the file: the rectangle around the pixels whose colour
// differs from the picture shown before, those that do not differ given an index that none of
// the changed pixels uses (when there is one in the table) as transparent. The canvas becomes
// the picture.
static SubImage ChangedPart(const std::vector<uint8_t>& indices,
                            const std::vector<uint8_t>& palette, int width, int height,
                            int table_entries, bool whole, std::vector<uint8_t>* canvas) {
  SubImage sub;
  auto changed = [&](size_t i) {
    return std::memcmp(&palette[indices[i] * 3], &(*canvas)[i * 3], 3) != 0;
  };
  int left = width, right = -1, top = height, bottom = -1;
  bool used[256] = {};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      if (!whole && !changed(i)) continue;
      used[indices[i]] = true;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) left = right = top = bottom = 0;  // nothing changed: one pixel, as it is
  sub.left = left;
  sub.top = top;
  sub.width = right - left + 1;
  sub.height = bottom - top + 1;
  if (!whole) {
    for (int k = 0; k < table_entries && sub.transparent < 0; ++k) {
      if (!used[k]) sub.transparent = k;
    }
  }
  sub.indices.resize(static_cast<size_t>(sub.width) * sub.height);
  uint8_t* out = sub.indices.data();
  int last = -1;  // the index given to the pixel before
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      const bool differs = whole || changed(i);
      int index = indices[i];
      if (!differs && sub.transparent >= 0) {
        // An unchanged pixel takes whichever shows it and goes on the run before it: the index
        // before (transparent, or of its very colour) or the transparent one.
        const bool same_as_last =
            last == sub.transparent ||
            (last >= 0 && std::memcmp(&palette[last * 3], &(*canvas)[i * 3], 3) == 0);
        index = same_as_last ? last : sub.transparent;
      }
      *out++ = static_cast<uint8_t>(index);
      last = index;
      if (differs) std::memcpy(&(*canvas)[i * 3], &palette[indices[i] * 3], 3);
    }
  }
  return sub;
}

bool GifEncoder::WriteImage() {
  // The smallest table of 2^n entries that holds the palette, n at least 2 for the codes.
  int bits = 2;
  while ((1 << bits) < colours_) ++bits;
  std::vector<uint8_t> palette = palette_;
  palette.resize(static_cast<size_t>(1 << bits) * 3, 0);
  SubImage sub = ChangedPart(indices_, palette, width_, height_, 1 << bits, !canvas_set_, &canvas_);
  canvas_set_ = true;
  // The table cut down to the colours the rectangle uses, in the order they come: fewer bits a
  // code, and a shorter table in the file.
  int remap[256];
  std::fill(std::begin(remap), std::end(remap), -1);
  std::vector<uint8_t> used_palette;
  for (uint8_t& index : sub.indices) {
    if (remap[index] < 0) {
      remap[index] = static_cast<int>(used_palette.size() / 3);
      used_palette.insert(used_palette.end(), &palette[index * 3], &palette[index * 3 + 3]);
    }
    index = static_cast<uint8_t>(remap[index]);
  }
  sub.transparent = sub.transparent >= 0 ? remap[sub.transparent] : -1;
  bits = 2;
  while ((1 << bits) < static_cast<int>(used_palette.size() / 3)) ++bits;
  palette = std::move(used_palette);
  palette.resize(static_cast<size_t>(1 << bits) * 3, 0);
  auto image = std::make_unique<Coders::Image>();
  std::vector<uint8_t>& header = image->bytes;
  const int delay_cs = static_cast<int>(std::min<int64_t>(ticks_ * 2, 65'535));
  // The picture stays until the next one, which is drawn over it.
  const uint8_t control[] = {0x21,
                             0xF9,
                             4,
                             static_cast<uint8_t>(sub.transparent >= 0 ? 0x05 : 0x04),
                             static_cast<uint8_t>(delay_cs & 0xFF),
                             static_cast<uint8_t>(delay_cs >> 8),
                             static_cast<uint8_t>(std::max(sub.transparent, 0)),
                             0,
                             0x2C};
  header.reserve(sizeof control + 9 + palette.size() + (1 << 16));
  header.assign(control, control + sizeof control);
  PutLe16(&header, sub.left);
  PutLe16(&header, sub.top);
  PutLe16(&header, sub.width);
  PutLe16(&header, sub.height);
  header.push_back(static_cast<uint8_t>(0x80 | (bits - 1)));  // a local table of 2^bits entries
  header.insert(header.end(), palette.begin(), palette.end());
  header.push_back(static_cast<uint8_t>(bits));
  image->indices = std::move(sub.indices);
  image->bits = bits;
  coders_->Add(std::move(image));
  return TakeCoded(false);
}

bool GifEncoder::TakeCoded(bool all) {
  coders_->Take(all, &out_);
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
