// Recording formats by extension and their ffmpeg command.
#include "host/outputs/record_format.h"

#include "host/shared/text_screen.h"

RecordFrameSize RecordFrameSizeFor(bool with_text_screens) {
  if (with_text_screens) return {kTextScreenWidth, kTextScreenHeight, 2};
  return {pc::kMode13Width, pc::kMode13Height, 1};
}

std::vector<std::string> RecordArguments(RecordFormat format, RecordFrameSize size, int rate_hz,
                                         int channels, const std::string& out_path) {
  std::vector<std::string> args = {
      // Both inputs are described whole: ffmpeg starts without reading ahead in them, which
      // it could not do in the sound before the frames it belongs with are sent.
      "-hide_banner",
      "-loglevel",
      "error",
      "-nostdin",
      "-y",
      "-nofind_stream_info",
      "-thread_queue_size",
      "64",
      "-f",
      "rawvideo",
      "-pixel_format",
      "rgb24",
      "-video_size",
      std::to_string(size.width) + "x" + std::to_string(size.height),
      "-framerate",
      std::to_string(kFrameRateNum) + "/" + std::to_string(kFrameRateDen),
      "-r",
      std::to_string(kFrameRateNum) + "/" + std::to_string(kFrameRateDen),
      "-i",
      "pipe:3",
      "-thread_queue_size",
      "64",
      "-f",
      "s16le",
      "-ar",
      std::to_string(rate_hz),
      "-ac",
      std::to_string(channels),
      "-i",
      "pipe:4",
      "-map",
      "0:v:0",
      "-map",
      "1:a:0"};
  const std::string square_width = std::to_string(pc::kMode13Width * pc::kMode13PixelWidth);
  const std::string square_height = std::to_string(pc::kMode13Height * pc::kMode13PixelHeight);
  const std::string pixel_aspect = "setsar=" + std::to_string(pc::kMode13PixelWidth) + "/" +
                                   std::to_string(pc::kMode13PixelHeight);
  switch (format) {
    case RecordFormat::kMp4:
      // RGB to BT.709 limited-range YUV at the size sent, where it is 64,000 or 256,000 pixels,
      // not 1.9 million; then nearest neighbour to 1600 x 1200, which makes each graphics pixel
      // exactly 5 x 6 at either size, tagged so. The luma is what converting after the scale
      // gives, to the bit. x264's "superfast" preset at a constant quantizer of 21, with no
      // scene-cut detection, adaptive B-frames or weighted prediction: then x264 needs no
      // half-size look-ahead picture, whose making in ffmpeg's own thread bounded the speed.
      // Against "superfast" at CRF 18: 3.7 dB more luma PSNR over the show (49.9 dB) for a file
      // 1.24 times the size and 0.64 times the processor time; "medium" takes three times as
      // long. AAC by the fast coder: 0.9 s for the show's sound instead of 3.1 s.
      args.insert(
          args.end(),
          {"-vf",
           "scale=out_color_matrix=bt709:out_range=tv:flags=accurate_rnd+full_chroma_int,"
           "format=yuv444p,scale=" +
               square_width + ":" + square_height + ":flags=neighbor,format=yuv420p,setsar=1",
           "-c:v",
           "libx264",
           "-preset",
           "superfast",
           "-qp",
           "21",
           "-x264-params",
           "scenecut=0:b-adapt=0:weightp=0",
           "-colorspace",
           "bt709",
           "-color_primaries",
           "bt709",
           "-color_trc",
           "bt709",
           "-color_range",
           "tv",
           "-c:a",
           "aac",
           "-aac_coder",
           "fast",
           "-b:a",
           "192k",
           "-video_track_timescale",
           "125875",
           "-movflags",
           "+faststart",
           "-f",
           "mp4"});
      break;
    case RecordFormat::kWebm:
      // The same pictures as the .mp4, in VP9: libvpx's real-time mode at its fastest setting
      // and a constant quality of 30, on every core, in tiles and rows; Opus at 48 kHz (the
      // card's rate resampled: Opus takes no other).
      args.insert(
          args.end(),
          {"-vf",
           "scale=out_color_matrix=bt709:out_range=tv:flags=accurate_rnd+full_chroma_int,"
           "format=yuv444p,scale=" +
               square_width + ":" + square_height + ":flags=neighbor,format=yuv420p,setsar=1",
           "-c:v",
           "libvpx-vp9",
           "-deadline",
           "realtime",
           "-cpu-used",
           "8",
           "-crf",
           "30",
           "-b:v",
           "0",
           "-row-mt",
           "1",
           "-tile-columns",
           "2",
           "-colorspace",
           "bt709",
           "-color_primaries",
           "bt709",
           "-color_trc",
           "bt709",
           "-color_range",
           "tv",
           "-c:a",
           "libopus",
           "-b:a",
           "128k",
           "-ar",
           "48000",
           "-f",
           "webm"});
      break;
    case RecordFormat::kGif:  // written by GifWriter, without ffmpeg
      break;
    case RecordFormat::kMkv:
      // Lossless H.264 in RGB (the High 4:4:4 Predictive profile at QP 0): the frames decode to
      // the very bytes sent, in a file the size of FFV1's with its range coder, at three times
      // its speed. Either size shows at 4:3 with pixels of 5:6.
      args.insert(args.end(),
                  {"-vf", pixel_aspect, "-c:v", "libx264rgb", "-qp", "0", "-preset", "ultrafast",
                   "-pix_fmt", "rgb24", "-aspect", "4:3", "-c:a", "flac", "-f", "matroska"});
      break;
  }
  args.push_back(out_path);
  return args;
}

int64_t SampleFramesFor(int64_t frames, int rate_hz) {
  __int128 num = static_cast<__int128>(frames) * kFrameRateDen * rate_hz;
  return static_cast<int64_t>((num + kFrameRateNum / 2) / kFrameRateNum);
}
