// The seek bar's thumbnails: which seconds have one, their pictures shrunk, their captions.
#include "host/shared/thumbnail.h"

#include <algorithm>

#include "host/shared/controls.h"
#include "main/sequence.h"
#include "system/tick.h"

// The 1 counts second 0: a last tick within second 187 makes 188 seconds.
int ThumbnailSeconds() { return kShowLastTick / kTickRateHz + 1; }

int ThumbnailSlots() { return ThumbnailSeconds() + kShowPartCount; }

int32_t ThumbnailTick(int second) { return second * kTickRateHz; }

int ThumbnailSlotAt(int32_t tick) {
  // Ticks before the show or past its end take the first or the last second's slot.
  int second = std::clamp(tick / kTickRateHz, 0, ThumbnailSeconds() - 1);
  int part = PartAtTick(tick);
  // The test for -1 has to come before the array is indexed. A part that begins exactly on the
  // second's first tick needs no slot of its own here, as the second's picture is taken from that
  // tick on.
  if (part >= 0 && kPartStartTicks[part] > ThumbnailTick(second)) return ThumbnailPartSlot(part);
  return second;
}

void ScaleThumbnail(const uint8_t* pixels, const uint8_t* dac, uint8_t* rgb) {
  constexpr int kArea = kThumbnailShrink * kThumbnailShrink;
  for (int ty = 0; ty < kThumbnailHeight; ++ty) {
    for (int tx = 0; tx < kThumbnailWidth; ++tx) {
      int sum[3] = {0, 0, 0};
      for (int dy = 0; dy < kThumbnailShrink; ++dy) {
        const uint8_t* row =
            pixels + (ty * kThumbnailShrink + dy) * pc::kMode13Width + tx * kThumbnailShrink;
        for (int dx = 0; dx < kThumbnailShrink; ++dx) {
          const uint8_t* colour = dac + row[dx] * 3;
          for (int c = 0; c < 3; ++c) sum[c] += pc::DacTo8Bit(colour[c]);
        }
      }
      uint8_t* out = rgb + (static_cast<size_t>(ty) * kThumbnailWidth + tx) * 3;
      // Adding half the area rounds to nearest: with 16 pixels, a sum of 40 gives 48 / 16 = 3,
      // where plain division would give 2.
      for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((sum[c] + kArea / 2) / kArea);
    }
  }
}

std::string ThumbnailCaption(int32_t tick, int part) {
  std::string label = PartLabel(part);
  return label.empty() ? ShowTime(tick) : ShowTime(tick) + "  " + label;
}

namespace {

void Put32(uint32_t value, uint8_t* out) {
  // Shifts fix the byte order whatever the machine's own: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t Get32(const uint8_t* in) {
  uint32_t value = 0;
  // The byte is widened before the shift, since a high byte moved up 24 places would not fit a
  // signed int.
  for (int i = 0; i < 4; ++i) value |= uint32_t{in[i]} << (8 * i);
  return value;
}

}  // namespace

void EncodeThumbnailRecord(const ThumbnailRecord& thumbnail, uint8_t* record) {
  Put32(static_cast<uint32_t>(thumbnail.slot), record);
  Put32(static_cast<uint32_t>(thumbnail.frame_tick), record + 4);
  Put32(static_cast<uint32_t>(thumbnail.part), record + 8);
  std::copy(thumbnail.rgb, thumbnail.rgb + kThumbnailBytes, record + 12);
}

ThumbnailRecord DecodeThumbnailRecord(const uint8_t* record) {
  ThumbnailRecord thumbnail;
  auto slot = static_cast<int32_t>(Get32(record));
  thumbnail.frame_tick = static_cast<int32_t>(Get32(record + 4));
  auto part = static_cast<int32_t>(Get32(record + 8));
  thumbnail.part = part >= 0 && part < kShowPartCount ? part : -1;
  // Points into `record` without copying, so the buffer must outlive the result.
  thumbnail.rgb = record + 12;
  // Slot and part are checked because callers may index with them; a value out of range becomes
  // -1.
  thumbnail.slot = slot >= 0 && slot < ThumbnailSlots() ? slot : -1;
  return thumbnail;
}

bool ThumbnailTaker::OnFrame(const pc::Frame& frame, int part, const Take& take) {
  if (frame.mode != pc::VideoMode::kMode13) return false;
  bool part_begins = part >= 0 && part != part_given_;
  bool second_begins = next_ < ThumbnailSeconds() && frame.tick >= ThumbnailTick(next_);
  if (!part_begins && !second_begins) return false;
  // The records point at this local buffer, so `take` must copy the pixels before it returns.
  uint8_t rgb[kThumbnailBytes];
  ScaleThumbnail(frame.pixels, frame.dac, rgb);
  if (part_begins) take(ThumbnailRecord{ThumbnailPartSlot(part), frame.tick, part, rgb});
  // Stored even when it is -1, so a part that comes back after a gap is given again.
  part_given_ = part;
  // A frame that passes several seconds' first ticks is the first frame at or past each.
  while (next_ < ThumbnailSeconds() && frame.tick >= ThumbnailTick(next_)) {
    // With next_ at 5, a frame at second 7's first tick fills slots 5, 6 and 7 with the same
    // picture.
    take(ThumbnailRecord{next_++, frame.tick, part, rgb});
  }
  return next_ == ThumbnailSeconds();
}

std::vector<ThumbnailSpan> ThumbnailSpans() {
  std::vector<ThumbnailSpan> spans;
  for (int32_t tick = 0; tick <= kShowLastTick; ++tick) {
    int slot = ThumbnailSlotAt(tick);
    // A span opens only where the slot changes, so a part that begins in mid-second splits that
    // second in two: first the second's slot, then the part's.
    if (spans.empty() || spans.back().slot != slot) spans.push_back({tick, slot});
  }
  return spans;
}
