// --wav FILE: the music as the sound card played it, 16-bit PCM. Written under a temporary
// name beside FILE and renamed to FILE only when complete.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "pc/soundcard.h"

class WavWriter : public pc::SoundSink {
 public:
  // An unfinished file is removed.
  ~WavWriter() override;
  bool Open(const std::string& path, std::string* error);
  // Takes the format of the first samples; a silent run leaves a WAV with no samples.
  void OnSamples(const int16_t* samples, size_t frames, int channels, int rate_hz,
                 pc::Picos time_ps) override;
  // Completes the header and renames the file; false (with `error`) when it could not.
  bool Close(std::string* error);
  // Removes the temporary file without completing it (interrupted run); signal-safe.
  void Abandon();

  uint64_t frames() const { return frames_; }
  const std::string& temporary_path() const { return temp_path_; }

 private:
  std::string path_, temp_path_;
  std::FILE* file_ = nullptr;
  int channels_ = 0;
  int rate_hz_ = 0;
  uint64_t frames_ = 0;
  bool failed_ = false;
};
