// PNG files in memory and the worker threads that make the frames' pictures.
#include "host/outputs/frame_png.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pc/vga.h"

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Length, type and data are in place at `chunk`; adds the CRC of type and data after them.
size_t FinishChunk(uint8_t* chunk, size_t data_bytes) {
  uLong crc = crc32(0L, chunk + 4, static_cast<uInt>(data_bytes + 4));
  PutBe32(chunk + 8 + data_bytes, static_cast<uint32_t>(crc));
  return 12 + data_bytes;
}

size_t StartChunk(uint8_t* chunk, const char* type, size_t data_bytes) {
  PutBe32(chunk, static_cast<uint32_t>(data_bytes));
  std::memcpy(chunk + 4, type, 4);
  return 8;
}

}  // namespace

PngEncoder::PngEncoder(int level) {
  ready_ = deflateInit2(&zlib_, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

PngEncoder::~PngEncoder() {
  if (ready_) deflateEnd(&zlib_);
}

bool PngEncoder::Encode(const uint8_t* pixels, int width, int height, const uint8_t* dac,
                        std::vector<uint8_t>* png) {
  uint8_t palette[pc::kDacBytes];
  for (int i = 0; i < pc::kDacBytes; ++i) palette[i] = pc::DacTo8Bit(dac[i]);
  return Pack(pixels, width, height, 1, palette, png);
}

bool PngEncoder::EncodeRgb(const uint8_t* rgb, int width, int height, std::vector<uint8_t>* png) {
  return Pack(rgb, width, height, 3, nullptr, png);
}

bool PngEncoder::Pack(const uint8_t* data, int width, int height, int channels,
                      const uint8_t* palette, std::vector<uint8_t>* png) {
  if (!ready_ || deflateReset(&zlib_) != Z_OK) return false;
  const size_t line_bytes = static_cast<size_t>(width) * static_cast<size_t>(channels);
  const size_t row_bytes = line_bytes + 1;
  rows_.resize(row_bytes * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    uint8_t* row = &rows_[static_cast<size_t>(y) * row_bytes];
    row[0] = 0;  // filter type None: what suits palette indices and runs of one colour
    std::memcpy(row + 1, data + static_cast<size_t>(y) * line_bytes, line_bytes);
  }
  const size_t bound = deflateBound(&zlib_, static_cast<uLong>(rows_.size()));
  const size_t palette_bytes = palette != nullptr ? pc::kDacBytes : 0;
  const size_t header_bytes =
      sizeof kSignature + 25 + (palette != nullptr ? 12 : 0) + palette_bytes;
  png->resize(header_bytes + 12 + bound + 12);
  uint8_t* out = png->data();
  size_t at = 0;
  std::memcpy(out, kSignature, sizeof kSignature);
  at += sizeof kSignature;

  uint8_t* ihdr = out + at;
  StartChunk(ihdr, "IHDR", 13);
  PutBe32(ihdr + 8, static_cast<uint32_t>(width));
  PutBe32(ihdr + 12, static_cast<uint32_t>(height));
  // 8 bits, indexed colour (3) or RGB (2), deflate, no filter, no interlace.
  const uint8_t rest[5] = {8, static_cast<uint8_t>(palette != nullptr ? 3 : 2), 0, 0, 0};
  std::memcpy(ihdr + 16, rest, sizeof rest);
  at += FinishChunk(ihdr, 13);

  if (palette != nullptr) {
    uint8_t* plte = out + at;
    StartChunk(plte, "PLTE", palette_bytes);
    std::memcpy(plte + 8, palette, palette_bytes);
    at += FinishChunk(plte, palette_bytes);
  }

  uint8_t* idat = out + at;
  zlib_.next_in = rows_.data();
  zlib_.avail_in = static_cast<uInt>(rows_.size());
  zlib_.next_out = idat + 8;
  zlib_.avail_out = static_cast<uInt>(bound);
  if (deflate(&zlib_, Z_FINISH) != Z_STREAM_END) return false;
  const size_t packed = bound - zlib_.avail_out;
  StartChunk(idat, "IDAT", packed);
  at += FinishChunk(idat, packed);

  uint8_t* iend = out + at;
  StartChunk(iend, "IEND", 0);
  at += FinishChunk(iend, 0);
  png->resize(at);
  return true;
}

int FramePngPipeline::DefaultWorkers() {
  int processors = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(processors - 1, 1, 8);
}

void FramePngPipeline::Start(int workers, WriteProc write) {
  Finish();
  write_ = std::move(write);
  workers = std::max(workers, 1);
  // Enough slots that every worker has one in hand and a few waiting, so that the show goes
  // on while the file system holds a write back.
  slots_.assign(static_cast<size_t>(workers) * 4 + 2, Slot{});
  for (Slot& s : slots_) {
    s.pixels.resize(static_cast<size_t>(kWidth) * kHeight);
    s.dac.resize(pc::kDacBytes);
  }
  submitted_ = next_encode_ = 0;
  have_last_ = false;
  last_picture_.reset();
  compressed_ = 0;
  repeated_ = 0;
  stopping_ = false;
  failed_ = false;
  halted_ = false;
  running_ = true;
  // The threads start with every signal blocked, so that a handler never runs on one of them
  // (HaltFromSignal would wait for itself).
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { WorkerLoop(); });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void FramePngPipeline::Submit(uint64_t frame, const uint8_t* pixels, const uint8_t* dac) {
  const size_t pixel_bytes = static_cast<size_t>(kWidth) * kHeight;
  const bool repeat = have_last_ && std::memcmp(last_pixels_.data(), pixels, pixel_bytes) == 0 &&
                      std::memcmp(last_dac_.data(), dac, pc::kDacBytes) == 0;
  if (repeat) {
    // While its bytes are being made, the worker making them writes this frame too.
    std::lock_guard<std::mutex> made(last_picture_->mutex);
    if (!last_picture_->done) {
      last_picture_->waiting.push_back(frame);
      repeated_.fetch_add(1);
      return;
    }
  }
  std::unique_lock<std::mutex> lock(mutex_);
  Slot& slot = slots_[submitted_ % slots_.size()];
  slot_free_.wait(lock, [&] { return slot.free; });
  lock.unlock();
  // A free slot is the show's alone until it is queued.
  slot.repeat = repeat;
  if (!repeat) {
    std::memcpy(slot.pixels.data(), pixels, pixel_bytes);
    std::memcpy(slot.dac.data(), dac, pc::kDacBytes);
    last_pixels_.assign(pixels, pixels + pixel_bytes);
    last_dac_.assign(dac, dac + pc::kDacBytes);
    have_last_ = true;
    last_picture_ = std::make_shared<Picture>();
  } else {
    repeated_.fetch_add(1);
  }
  slot.picture = last_picture_;
  slot.frame = frame;
  lock.lock();
  slot.free = false;
  ++submitted_;
  lock.unlock();
  work_ready_.notify_one();
}

void FramePngPipeline::WorkerLoop() {
  PngEncoder encoder;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [&] { return stopping_ || next_encode_ < submitted_; });
    if (next_encode_ >= submitted_) return;  // stopping, and nothing left
    Slot& slot = slots_[next_encode_ % slots_.size()];
    ++next_encode_;
    lock.unlock();
    Picture& picture = *slot.picture;
    if (slot.repeat) {
      Write(slot.frame, picture, picture.encoded);  // made before this slot was queued
    } else {
      bool encoded =
          !failed_ && !halted_ &&
          encoder.Encode(slot.pixels.data(), kWidth, kHeight, slot.dac.data(), &picture.png);
      if (encoded) compressed_.fetch_add(1);
      std::vector<uint64_t> waiting;
      {
        std::lock_guard<std::mutex> made(picture.mutex);
        picture.done = true;
        picture.encoded = encoded;
        waiting.swap(picture.waiting);
      }
      Write(slot.frame, picture, encoded);
      for (uint64_t frame : waiting) Write(frame, picture, encoded);
    }
    lock.lock();
    slot.picture.reset();
    slot.free = true;
    slot_free_.notify_all();
  }
}

void FramePngPipeline::Write(uint64_t frame, const Picture& picture, bool encoded) {
  // writing_ is raised before halted_ is read here, and halted_ before writing_ is read in
  // HaltFromSignal: one of the two sees the other.
  writing_.fetch_add(1);
  int err = 0;
  if (!failed_ && !halted_.load()) {
    if (!encoded) {
      err = ENOMEM;
    } else if (!write_(frame, picture.png.data(), picture.png.size(), &err) && err == 0) {
      err = EIO;
    }
  }
  writing_.fetch_sub(1);
  if (err == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!failed_ || frame < failed_frame_) {
    failed_frame_ = frame;
    failed_err_ = err;
  }
  failed_ = true;
}

void FramePngPipeline::HaltFromSignal() {
  halted_.store(true);
  while (writing_.load() != 0) {
  }
}

bool FramePngPipeline::Failed(uint64_t* frame, int* err) const {
  if (!failed_) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (frame != nullptr) *frame = failed_frame_;
  if (err != nullptr) *err = failed_err_;
  return true;
}

bool FramePngPipeline::Finish() {
  if (!running_) return !failed_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& t : workers_) t.join();
  workers_.clear();
  running_ = false;
  return !failed_;
}
