// The program's PNG encoder (indexed for the frames, RGB for the screenshots), and the worker
// threads that make the frames' pictures; each file is byte for byte what one thread would
// write.
#pragma once
#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pc/vga.h"

// zlib level 1, the fastest of the levels that look for matches: on the show's frames (runs of
// one index, rows that repeat the row above) it packs 64,000 bytes to about 9 KB in 0.17 ms;
// level 2 saves 5 % of the bytes for 7 % more time, level 6 20 % for 3.6 times the time, and
// run-length matching alone (Z_RLE) is no faster and 1.6 times the size.
inline constexpr int kFramePngLevel = 1;

// Makes PNG files in memory (8 bits a channel, no filter, the image data in one chunk). Keeps
// its compressor and buffers from one picture to the next.
class PngEncoder {
 public:
  explicit PngEncoder(int level = kFramePngLevel);
  ~PngEncoder();
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;
  // An indexed PNG (palette entry = the DAC value as pc::DacTo8Bit gives it). `pixels`: width x
  // height palette indices; `dac`: 256 x (r, g, b), 6 bits each. The file's bytes go to `png`
  // (its capacity is reused). False only when zlib fails.
  bool Encode(const uint8_t* pixels, int width, int height, const uint8_t* dac,
              std::vector<uint8_t>* png);
  // A 24-bit RGB PNG of `rgb`: width x height x (r, g, b).
  bool EncodeRgb(const uint8_t* rgb, int width, int height, std::vector<uint8_t>* png);

 private:
  // `channels` bytes a pixel: 1 an index into `palette` (256 x 8-bit r, g, b), 3 RGB.
  bool Pack(const uint8_t* data, int width, int height, int channels, const uint8_t* palette,
            std::vector<uint8_t>* png);

  z_stream zlib_{};
  bool ready_ = false;
  std::vector<uint8_t> rows_;  // each row behind its filter byte
};

// The pictures of a run: the frames are copied in on the show's thread, and the workers
// compress them and write them, several at a time (the file system makes files faster so); each
// file's bytes depend on its frame alone. A frame that repeats the one before (the same pixels
// and DAC) is not compressed again: its file takes the bytes made for the first of the run.
// After a failed write, or a halt, the pictures still to come are dropped.
class FramePngPipeline {
 public:
  static constexpr int kWidth = pc::kMode13Width, kHeight = pc::kMode13Height;
  // Writes one picture; called on the worker threads, several at once. False (with the errno
  // in `err`) when it could not.
  using WriteProc = std::function<bool(uint64_t frame, const uint8_t* png, size_t size, int* err)>;

  ~FramePngPipeline() { Finish(); }
  // `workers` threads compress and write (at least one).
  void Start(int workers, WriteProc write);
  // Copies the 320 x 200 picture and its DAC and queues it; waits while every slot is taken.
  void Submit(uint64_t frame, const uint8_t* pixels, const uint8_t* dac);
  // Pictures compressed so far, and those that took the bytes of the picture before.
  uint64_t Compressed() const { return compressed_.load(); }
  uint64_t Repeated() const { return repeated_.load(); }
  // A write has failed: the earliest frame that failed and its errno.
  bool Failed(uint64_t* frame = nullptr, int* err = nullptr) const;
  // Waits until every queued picture is written (or dropped after a failure) and stops the
  // threads. False when a write failed.
  bool Finish();
  // The number of workers that suits this machine: one fewer than its processors, at most 8.
  static int DefaultWorkers();
  // From a signal handler, before the files are removed: waits for the pictures being written
  // to be complete and lets no other begin (async-signal-safe). The threads take no signals.
  void HaltFromSignal();

 private:
  // The file's bytes of one picture, shared by the frames that repeat it. The worker that
  // takes the first of them makes them, and then writes the repeats that came meanwhile; a
  // repeat that comes later takes a slot of its own and the bytes as they are.
  struct Picture {
    std::mutex mutex;
    bool done = false, encoded = false;
    std::vector<uint64_t> waiting;  // repeats that came while the bytes were being made
    std::vector<uint8_t> png;
  };
  struct Slot {
    bool free = true;
    bool repeat = false;  // the same picture as the frame before: `picture` is made already
    uint64_t frame = 0;
    std::vector<uint8_t> pixels, dac;
    std::shared_ptr<Picture> picture;
  };

  void WorkerLoop();
  void Write(uint64_t frame, const Picture& picture, bool encoded);

  // The last picture submitted, to find a repeat (the show's thread alone).
  std::vector<uint8_t> last_pixels_, last_dac_;
  bool have_last_ = false;
  std::shared_ptr<Picture> last_picture_;
  std::atomic<uint64_t> compressed_{0}, repeated_{0};

  WriteProc write_;
  std::vector<Slot> slots_;
  std::vector<std::thread> workers_;
  mutable std::mutex mutex_;
  std::condition_variable work_ready_, slot_free_;
  uint64_t submitted_ = 0;    // pictures queued so far; the next goes to slot submitted_ % size
  uint64_t next_encode_ = 0;  // the next picture a worker takes
  bool stopping_ = false;
  bool running_ = false;
  std::atomic<bool> failed_{false}, halted_{false};
  std::atomic<int> writing_{0};  // workers inside the write proc
  uint64_t failed_frame_ = 0;    // guarded by mutex_
  int failed_err_ = 0;
};
