// The encoder of the .mkv, .mp4 and .webm recordings: one ffmpeg process, the pictures as raw
// RGB frames on its descriptor 3 and the sound as 16-bit samples on 4, fed side by side through
// two pipes; it writes the file on 5, the descriptor of the file this run made. A .webm is made
// by several (segmented_encoder.h): each stretch's pictures by one, the sound by another, and
// the file then joined from theirs by one more.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/outputs/record_encoder.h"

// Frames from one key frame of a .webm to the next.
inline constexpr int kWebmKeyFrameFrames = 128;

// What one ffmpeg process makes of a recording: the whole file, or (a .webm made in stretches)
// the pictures of one stretch, alone, or the sound alone.
struct FfmpegPart {
  enum Kind { kWhole, kPictures, kSound } kind = kWhole;
  int64_t first_frame = 0;  // kPictures: the stretch's first frame, where its times start
  int threads = 0;          // the coder's threads (0: its own choice)
};

class FfmpegEncoder : public RecordEncoder {
 public:
  explicit FfmpegEncoder(RecordFormat format, FfmpegPart part = {})
      : format_(format), part_(part) {}
  ~FfmpegEncoder() override;
  bool KeepsSound() const override { return true; }
  bool Admits(int64_t, std::string*) const override { return true; }
  // Starts ffmpeg with the format's command.
  bool Start(const RecordStream& stream, std::string* why) override;
  void AddSound(const int16_t* samples, size_t values) override;
  // Of the sound alone: hands the pipe what it takes of the sound without waiting; false with
  // the reason when ffmpeg is gone.
  bool PassSound(std::string* why);
  // Writes the picture whole to the video pipe and, beside it, what the sound pipe takes.
  bool AddPicture(const RecordedFrame& frame, std::string* why) override;
  // Both pipes emptied and closed, and ffmpeg's end: false with its last line when it did not
  // end well.
  bool Finish(std::string* why) override;
  // The size ffmpeg reported for the file is its size, and ffprobe (where it is installed)
  // reads the file whole.
  bool Verify(int out_fd, std::string* why) override;
  void Stop() override;
  // Instead of Start and Finish: writes the .webm on `stream`'s descriptor from the files of
  // its stretches' pictures (in order, each from its first frame in `firsts`) and of its sound,
  // copied, not coded again; false with the reason. Each stretch's file goes to ffmpeg through
  // a pipe, and `passed` is told its number once ffmpeg has it all, so that the files can go one
  // by one as the join moves on. Verify then checks the file.
  bool Join(const RecordStream& stream, const std::vector<int>& stretch_fds,
            const std::vector<int64_t>& firsts, int sound_fd,
            const std::function<void(size_t)>& passed, std::string* why);

 private:
  bool WriteToPipes(const uint8_t* video, size_t video_bytes, bool all_audio);
  bool PipeAudio();
  bool HasComplained() const;
  std::string Died(int err);
  std::string Cause() const;

  RecordFormat format_;
  FfmpegPart part_;
  int scale_ = 1;
  pid_t pid_ = -1;
  std::string path_;
  int errors_fd_ = -1;    // ffmpeg's standard error
  int progress_fd_ = -1;  // its progress report
  int video_fd_ = -1, audio_fd_ = -1;
  // The pictures go into the video pipe as pages of these buffers, not copied (vmsplice): a
  // buffer is written again only once ffmpeg has read every byte of it, which the ring's length
  // makes sure of (the pipe holds less than the pictures of all the other buffers).
  struct PictureBuffer {
    uint8_t* data = nullptr;
    uint64_t end = 0;  // the video bytes sent up to its picture's end
  };
  std::vector<PictureBuffer> ring_;
  size_t ring_at_ = 0, picture_bytes_ = 0, ring_bytes_ = 0;
  uint64_t video_sent_ = 0;
  bool splice_ = true;  // the pipe takes pages; otherwise the bytes are written
  bool WaitRead(uint64_t end);
  std::vector<uint8_t> audio_out_;  // placed, not yet taken by the pipe, from audio_out_at_
  size_t audio_out_at_ = 0;
};

// Whether execvp would find ffmpeg; false with the reason.
bool FfmpegFound(std::string* why);

// The ffmpeg argument list (without the program name) for a recording of frames of `size` at
// the 70 Hz mode's rate and sound at `rate_hz` with `channels`, written to `out_path`.
std::vector<std::string> RecordArguments(RecordFormat format, RecordFrameSize size, int rate_hz,
                                         int channels, const std::string& out_path,
                                         FfmpegPart part = {});

// From the signal handler: stops every running ffmpeg (async-signal-safe); the temporaries are
// removed with every other remembered path.
void StopEncoderFromSignal();
