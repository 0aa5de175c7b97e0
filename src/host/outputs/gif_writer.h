// An animated GIF written as the frames come: each picture whole and exact, with a palette of
// its own (the frame's 256 DAC colours, or the text screen's 16), shown at the moments of the
// show's frames on the 50-per-second grid of GIF's shortest delay that players honour.
#pragma once
#include <cstdint>
#include <vector>

class GifWriter {
 public:
  // Writes the header of a `width` x `height` animation that loops, to `fd`; false with errno.
  bool Start(int fd, int width, int height);
  // The next video frame of the recording (70 Hz, from the recording's start): `indices` are
  // width x height entries of `palette` (`colours` x 8-bit r, g, b). Pictures fall on the
  // 20 ms grid; one that no moment of the grid shows is left out, and one equal to the picture
  // before lengthens it. False with errno when the file cannot be written.
  bool AddFrame(const uint8_t* indices, const uint8_t* palette, int colours);
  // The last picture and the trailer; false with errno.
  bool Finish();

 private:
  bool Flush();
  bool Drain(bool all);
  bool WriteImage();

  int fd_ = -1;
  int width_ = 0, height_ = 0;
  int64_t frames_ = 0;       // video frames given
  int64_t shown_ticks_ = 0;  // 20 ms moments of the grid handed out so far
  // The picture waiting to be written, and for how many moments of the grid it shows.
  std::vector<uint8_t> indices_, palette_;
  int colours_ = 0;
  int64_t ticks_ = 0;
  std::vector<uint8_t> out_;
};
