// --wav FILE: the music as the sound card played it, 16-bit PCM. Written under a temporary
// name beside FILE and renamed to FILE only when the run has finished; a FIFO or device (a
// pipe, /dev/stdout) is written as a stream, its header giving the largest sizes.
#pragma once
#include <cstdint>
#include <string>

#include "host/outputs/output_file.h"
#include "pc/soundcard.h"

class WavWriter : public pc::SoundSink {
 public:
  // An unfinished file is removed.
  ~WavWriter() override;
  // Claims FILE and opens the temporary; false with `error` (before the show) when it cannot.
  bool Open(const std::string& path, std::string* error);
  // Takes the format of the first samples; a silent run leaves a WAV with no samples.
  void OnSamples(const int16_t* samples, size_t frames, int channels, int rate_hz,
                 pc::Picos time_ps) override;
  // Completes the header and hands the file to the end of the run (AddPendingFile); false
  // (with `error`, the file removed) when something could not be written.
  bool Close(std::string* error);
  // Removes the temporary file without completing it (a restart).
  void Abandon();

  // Removes the temporary and lets the claim go.
  void Discard();

  const std::string& temporary_path() const { return out_.temporary_path(); }

 private:
  void Failed(int err);
  void WriteStreamHeader(uint64_t data_bytes);

  ClaimedFile out_;
  int channels_ = 0;
  int rate_hz_ = 0;
  uint64_t frames_ = 0;
  int error_ = 0;  // the first write failure's errno
  bool header_written_ = false;
  long header_at_ = -1;  // where the header starts, when the output can seek
};
