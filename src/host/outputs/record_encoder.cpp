// Each recording format's encoder.
#include "host/outputs/record_encoder.h"

#include "host/outputs/ffmpeg_encoder.h"
#include "host/outputs/gif_encoder.h"
#include "host/outputs/segmented_encoder.h"

// Picks the encoder; GIF is settled before the ffmpeg check, so it needs no ffmpeg, while the
// other formats give null when FfmpegFound fails.
std::unique_ptr<RecordEncoder> MakeRecordEncoder(RecordFormat format, std::string* why) {
  if (format == RecordFormat::kGif) return std::make_unique<GifEncoder>();
  if (!FfmpegFound(why)) return nullptr;
  if (format == RecordFormat::kWebm) return std::make_unique<SegmentedEncoder>();
  return std::make_unique<FfmpegEncoder>(format);
}
