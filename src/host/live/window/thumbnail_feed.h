// The seek bar's thumbnails as they come from the run that makes them (the program again, as a
// child: host/process/thumbnail_maker.h), kept for the window to show under the pointer.
// 201 thumbnails of 80 x 50 RGB (188 seconds and 13 parts' first frames), the whole show:
// 2.4 MB.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <vector>

class ThumbnailFeed {
 public:
  // Starts the maker: its pipe's read end (not blocking) and its process; false when it cannot.
  using Start = std::function<bool(int* fd, pid_t* pid)>;
  ThumbnailFeed() = default;
  ~ThumbnailFeed();
  ThumbnailFeed(const ThumbnailFeed&) = delete;
  ThumbnailFeed& operator=(const ThumbnailFeed&) = delete;

  void SetStart(Start start) { start_ = std::move(start); }
  // Called at each of the show's pictures (not the text screen's: the dialogue is over by the
  // first): starts the maker once.
  void Begin();
  // Takes the thumbnails that have come since the last call, never waiting; true when one came.
  bool Poll();
  // The thumbnail in `slot` (kThumbnailBytes of RGB) and the part its picture shows into
  // `part`, or null (`part` as it was) when not made yet.
  const uint8_t* At(int slot, int* part) const;

 private:
  void Reap(bool now);

  Start start_;
  bool begun_ = false;
  int fd_ = -1;
  pid_t pid_ = -1;
  std::vector<std::vector<uint8_t>> thumbnails_;  // by slot; empty until it comes
  std::vector<int> parts_;
  std::vector<uint8_t> record_;  // the record being read
  size_t have_ = 0;
};
