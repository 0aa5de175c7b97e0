// --wav FILE: the music as the sound card played it, 16-bit PCM. Written under a temporary
// name beside FILE and renamed to FILE only when the run has finished; a FIFO or device (a
// pipe, /dev/stdout) is written as a stream, its header giving the largest sizes. The samples
// reach the file through a bounded queue and a thread of the writer's own, so that the audio
// device's thread never waits for the disk; a queue found full there fails the output (the
// samples it could not take are counted and reported), it never leaves a gap unsaid.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "host/outputs/claimed_file.h"
#include "host/outputs/pending_outputs.h"
#include "host/outputs/sample_queue.h"
#include "host/outputs/shown_name.h"
#include "pc/soundcard.h"

class WavWriter : public pc::SoundSink {
 public:
  // An unfinished file is removed.
  ~WavWriter() override;
  WavWriter();
  // Claims FILE, opens the temporary and starts the writer thread; false with `error` (before
  // the show) when it cannot.
  bool Open(const std::string& path, std::string* error);
  // Takes the format of the first samples; a silent run leaves a WAV with no samples.
  void OnSamples(const int16_t* samples, size_t frames, int channels, int rate_hz,
                 pc::Picos time_ps) override;
  // Waits for the queue to be written, completes the header and hands the file to the end of
  // the run (AddPendingFile); false (with `error`, the file removed) when something could not
  // be written or the queue was full.
  bool Close(std::string* error);
  // Removes the temporary and lets the claim go, without completing the file (a restart, the
  // viewer quitting, a failure).
  void Discard();

  const std::string& temporary_path() const { return out_.temporary_path(); }

 private:
  void Failed(int err);
  void WriteStreamHeader(uint64_t data_bytes);
  // Hands `bytes` (holding `frames` sample frames) to the writer thread; false when the queue
  // had no room for them, which fails the output.
  bool Queue(const void* data, size_t bytes, size_t frames);
  // The writer thread: the queue's bytes into the file, in order, until it is closed.
  void WriteQueued();
  // Ends the writer thread; with `drop`, what it has not written yet is not written.
  void StopWriter(bool drop);

  ClaimedFile out_;
  int channels_ = 0;
  int rate_hz_ = 0;
  uint64_t frames_ = 0;
  std::atomic<int> error_{0};  // the first write failure's errno
  SampleQueue queue_;
  std::thread writer_;
  std::atomic<uint64_t> dropped_frames_{0};  // from the first buffer the full queue refused on
  bool header_written_ = false;
  long header_at_ = -1;  // where the header starts, when the output can seek
};
