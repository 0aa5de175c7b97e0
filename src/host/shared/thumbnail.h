// The seek bar's thumbnails: one small picture for each second of the show, the first frame at
// or past the second's first tick scaled down, made by a run of the show that nobody watches
// and shown under the pointer with the second's time and part.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pc/sinks.h"
#include "pc/vga.h"

// A thumbnail is the 320 x 200 picture shrunk 4 times each way (each of its pixels the mean
// of 4 x 4 of the picture's), in 8-bit RGB: 12,000 bytes.
inline constexpr int kThumbnailShrink = 4;
inline constexpr int kThumbnailWidth = pc::kMode13Width / kThumbnailShrink;
inline constexpr int kThumbnailHeight = pc::kMode13Height / kThumbnailShrink;
inline constexpr size_t kThumbnailBytes = size_t{kThumbnailWidth} * kThumbnailHeight * 3;

// The thumbnails' slots: one for each of the show's seconds (0:00 to the last tick's second),
// its picture the first frame at or past the second's first tick, then one for each part, its
// picture the part's first frame (so that a point just past a part's start shows that part).
int ThumbnailSeconds();
int ThumbnailSlots();
inline int ThumbnailPartSlot(int part) { return ThumbnailSeconds() + part; }
// The first tick of second `second`.
int32_t ThumbnailTick(int second);
// The slot that shows `tick`: its second's, or its part's (as PartAtTick has it) when the part
// begins after the second's first tick.
int ThumbnailSlotAt(int32_t tick);

// `pixels` (320 x 200 indexes into the 6-bit `dac`) shrunk into `rgb` (kThumbnailBytes), each
// pixel the rounded mean of the 8-bit colours of its 4 x 4.
void ScaleThumbnail(const uint8_t* pixels, const uint8_t* dac, uint8_t* rgb);

// What the thumbnail of `tick` says: the show's time there and the part its picture shows,
// "0:58  7/14 Plasma" (the time alone before the first part).
std::string ThumbnailCaption(int32_t tick, int part);

// How a thumbnail travels from the run that makes it to the window that shows it: its slot, its
// frame's tick and the part playing then (little-endian 32 bits each), then its pixels.
inline constexpr size_t kThumbnailRecordBytes = 12 + kThumbnailBytes;
struct ThumbnailRecord {
  int slot = -1;  // -1: not one of the slots
  int32_t frame_tick = 0;
  int part = -1;
  const uint8_t* rgb = nullptr;
};
void EncodeThumbnailRecord(const ThumbnailRecord& thumbnail, uint8_t* record);
ThumbnailRecord DecodeThumbnailRecord(const uint8_t* record);

// The thumbnails of a run from power-on as its frames come, for the run that makes them (the
// program's child, the page's worker).
class ThumbnailTaker {
 public:
  using Take = std::function<void(const ThumbnailRecord&)>;
  // Called with each frame and the part playing then (the gate's): gives `take` the thumbnail
  // of each slot the frame is the picture of (a part's first mode-13h frame, the first at or
  // past a second's first tick). True once the last second's has been given.
  bool OnFrame(const pc::Frame& frame, int part, const Take& take);

 private:
  int next_ = 0;  // the next second to give
  int part_given_ = -1;
};

// Where each slot begins along the show: the ticks at which ThumbnailSlotAt changes, from 0,
// and the slot from each on (for the page, which looks a tick's slot up in them).
struct ThumbnailSpan {
  int32_t from_tick;
  int slot;
};
std::vector<ThumbnailSpan> ThumbnailSpans();
