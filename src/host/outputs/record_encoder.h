// The encoders behind the recording front (recorder.h): each makes the file of one kind of
// recording from the pictures the front sends in order and, when the file has a sound track,
// the sound the front has placed beside them. One file each: ffmpeg's formats
// (ffmpeg_encoder.h) and the GIF (gif_encoder.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/outputs/record_format.h"
#include "host/outputs/record_picture.h"

// What an encoder writes: the file this run made, the name asked for (for messages only: an
// encoder is never given a name to open), the pictures' size and the sound's format.
struct RecordStream {
  int out_fd = -1;
  std::string path;
  RecordFrameSize size{};
  int rate_hz = 0, channels = 0;  // when the file has a sound track
};

class RecordEncoder {
 public:
  virtual ~RecordEncoder() = default;
  // Whether the file has a sound track: the front then waits for the sound's format before it
  // starts the encoder, and hands the sound over ahead of the pictures it goes with.
  virtual bool KeepsSound() const = 0;
  // Whether a recording of `frames` frames can be made; false with the reason (one line).
  virtual bool Admits(int64_t frames, std::string* why) const = 0;
  // Starts the file; false with the reason.
  virtual bool Start(const RecordStream& stream, std::string* why) = 0;
  // Sound placed by the front, `values` 16-bit samples (the channels interleaved): it goes to
  // the encoder before the pictures that follow.
  virtual void AddSound(const int16_t* samples, size_t values) = 0;
  // The next picture; false with the reason when the encoder can take no more (it is stopped
  // then).
  virtual bool AddPicture(const RecordedFrame& frame, std::string* why) = 0;
  // Every picture and sample sent: the file is completed; false with the reason.
  virtual bool Finish(std::string* why) = 0;
  // The completed file, on the disk, checked whole: its size is what the encoder wrote and its
  // container can be read back to its end; false with the reason.
  virtual bool Verify(int out_fd, std::string* why) = 0;
  // Pictures handed over that still wait for their coder to start on them (a .webm's stretches
  // that are queued): the progress line counts them as not yet recorded.
  virtual int64_t PicturesWaiting() { return 0; }
  // Stops at once (a failure, a stop, a dropped recording): nothing more is written.
  virtual void Stop() = 0;
};

// The encoder of `format`. Checked before the show: null with the reason when what it needs
// cannot be had (no ffmpeg to run).
std::unique_ptr<RecordEncoder> MakeRecordEncoder(RecordFormat format, std::string* why);
