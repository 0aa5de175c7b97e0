// The encoder of a .webm. libvpx codes one picture on a few cores at most, so the pictures are
// coded in stretches, several at once: each stretch by an ffmpeg of its own into a file beside
// the recording, starting on a key frame, its pictures at their times in the whole recording;
// the sound by one more ffmpeg as it comes; and the file then joined from theirs without coding
// anything again (FfmpegEncoder::Join), one ordinary .webm a player seeks in. The pictures wait
// for their coder as the front's compact frames, never as RGB, and only a few stretches' worth:
// a stretch starts once the one `lanes` before it is complete.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/outputs/ffmpeg_encoder.h"
#include "host/outputs/record_encoder.h"
#include "host/outputs/temporary.h"

// Frames of a stretch: a whole number of key frames' spans, so that the key frames fall where
// one coder of the whole recording puts them.
inline constexpr int64_t kStretchFrames = 3 * kWebmKeyFrameFrames;

class SegmentedEncoder : public RecordEncoder {
 public:
  // `lanes` stretches coded at once, each coder on `threads` (0: as many as the processors
  // allow, shared among the lanes).
  explicit SegmentedEncoder(int lanes = 0, int threads = 0);
  ~SegmentedEncoder() override;
  bool KeepsSound() const override { return true; }
  bool Admits(int64_t, std::string*) const override { return true; }
  // Starts the sound's ffmpeg, into a file of its own beside the recording.
  bool Start(const RecordStream& stream, std::string* why) override;
  void AddSound(const int16_t* samples, size_t values) override;
  // Hands the picture to its stretch, whose ffmpeg starts at its first picture; false with the
  // reason when a stretch's or the sound's ffmpeg failed.
  bool AddPicture(const RecordedFrame& frame, std::string* why) override;
  // Every stretch and the sound complete, and the file joined from them (their files removed).
  bool Finish(std::string* why) override;
  // The joined file, as FfmpegEncoder checks one.
  bool Verify(int out_fd, std::string* why) override;
  // The pictures queued for the stretches that run.
  int64_t PicturesWaiting() override;
  // Every ffmpeg stopped and every file of its own removed.
  void Stop() override;

 private:
  class Stretch;
  bool StartStretch(std::string* why);
  bool EndOldestRunning(std::string* why);

  int lanes_, threads_;
  RecordStream stream_;
  FfmpegEncoder sound_;
  Temporary sound_file_;
  FfmpegEncoder joined_;
  std::vector<std::unique_ptr<Stretch>> stretches_;  // in order, each with its file until the join
  size_t complete_ = 0;                              // the stretches before it are complete
  int64_t pictures_ = 0;
};
