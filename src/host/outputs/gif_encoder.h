// An animated GIF written as the frames come: each picture exact, with a palette of its own (the
// frame's 256 DAC colours, or the text screen's 16), shown at the moments of the show's frames
// on the 50-per-second grid of GIF's shortest delay that players honour. A picture after the
// first is the rectangle around what changed, the pixels in it that did not change transparent
// (they show the picture before); its LZW codes are made by worker threads while the next
// pictures come. The encoder of a .gif recording: written here, without ffmpeg and without sound.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/outputs/record_encoder.h"

class GifEncoder : public RecordEncoder {
 public:
  GifEncoder();
  ~GifEncoder() override;
  bool KeepsSound() const override { return false; }
  // Up to kGifMaxSeconds of frames.
  bool Admits(int64_t frames, std::string* why) const override;
  // Writes the header of an animation of the stream's size that loops.
  bool Start(const RecordStream& stream, std::string* why) override;
  void AddSound(const int16_t*, size_t) override {}
  // The next video frame of the recording (70 Hz, from the recording's start), as palette
  // indices with its own palette. Pictures fall on the 20 ms grid; one that no moment of the
  // grid shows is left out, and one equal to the picture before lengthens it.
  bool AddPicture(const RecordedFrame& frame, std::string* why) override;
  // The last picture and the trailer.
  bool Finish(std::string* why) override;
  // The file holds the bytes written, and ends in the trailer.
  bool Verify(int out_fd, std::string* why) override;
  void Stop() override;

 private:
  // `indices` are width x height entries of `palette` (`colours` x 8-bit r, g, b); false with
  // errno.
  bool AddFrame(const uint8_t* indices, const uint8_t* palette, int colours);
  std::string WriteFailed() const;
  bool Flush();
  bool Drain(bool all);
  bool WriteImage();
  // The pictures whose codes are made, in order, into out_; with `all`, waits for every one.
  bool TakeCoded(bool all);

  int fd_ = -1;
  std::string path_;
  int scale_ = 1;
  std::vector<uint8_t> frame_indices_, frame_palette_;  // the picture being converted
  int width_ = 0, height_ = 0;
  int64_t frames_ = 0;       // video frames given
  int64_t shown_ticks_ = 0;  // 20 ms moments of the grid handed out so far
  // The picture waiting to be written, and for how many moments of the grid it shows.
  std::vector<uint8_t> indices_, palette_;
  int colours_ = 0;
  int64_t ticks_ = 0;
  std::vector<uint8_t> out_;
  int64_t written_bytes_ = 0;
  // The picture as a viewer sees it after the images written so far (8-bit r, g, b).
  std::vector<uint8_t> canvas_;
  bool canvas_set_ = false;
  class Coders;  // the worker threads and the images they code, in the file's order
  std::unique_ptr<Coders> coders_;
};
