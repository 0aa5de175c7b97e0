// The program's pictures: what the encoder makes decodes (with libpng) to the frame's colours
// (the frames' indexed files and the screenshots' RGB ones),
// each frame's file is byte for byte the same whatever the number of workers, and a failed
// write is reported with its frame.
#include <gtest/gtest.h>

#include <png.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/outputs/frame_png.h"
#include "host/outputs/screenshot.h"
#include "scratch_dir.h"

namespace {

constexpr int kW = FramePngPipeline::kWidth, kH = FramePngPipeline::kHeight;

struct TestFrame {
  std::vector<uint8_t> pixels, dac;
};

// Frame n: a pattern that moves with n, or the frame before it again (every third frame), or
// the same pixels under other colours (every fifth).
std::vector<TestFrame> MakeFrames(int count) {
  std::vector<TestFrame> frames;
  for (int n = 0; n < count; ++n) {
    if (n > 0 && n % 3 == 0) {
      frames.push_back(frames.back());
      continue;
    }
    TestFrame f{std::vector<uint8_t>(kW * kH), std::vector<uint8_t>(pc::kDacBytes)};
    int shape = n % 5 == 0 && n > 0 ? n - 1 : n;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        f.pixels[static_cast<size_t>(y * kW + x)] =
            static_cast<uint8_t>((x / 7 + y / 5 + shape * 3) % 256 ^ (x * y > 9000 ? 0x55 : 0));
      }
    }
    for (int i = 0; i < pc::kDacBytes; ++i)
      f.dac[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 7 + n) % 64);
    frames.push_back(f);
  }
  return frames;
}

// Decodes a PNG in memory to 8-bit RGB with libpng's own reader.
std::vector<uint8_t> DecodeRgb(const std::vector<uint8_t>& png, int* width, int* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return rgb;
}

TEST(FramePng, DecodesToTheFrameColours) {
  PngEncoder encoder;
  std::vector<uint8_t> png;
  for (const TestFrame& f : MakeFrames(3)) {
    ASSERT_TRUE(encoder.Encode(f.pixels.data(), kW, kH, f.dac.data(), &png));
    int w = 0, h = 0;
    std::vector<uint8_t> rgb = DecodeRgb(png, &w, &h);
    ASSERT_EQ(w, kW);
    ASSERT_EQ(h, kH);
    for (size_t i = 0; i < f.pixels.size(); ++i) {
      const uint8_t* e = &f.dac[f.pixels[i] * 3u];
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(rgb[i * 3 + static_cast<size_t>(c)], (e[c] << 2) | (e[c] >> 4)) << "pixel " << i;
      }
    }
  }
}

// A screenshot: each pixel repeated 5 across and 6 down, in the frame's colours, as RGB.
TEST(FramePng, ScreenshotDecodesToTheScaledFrame) {
  TestFrame f = MakeFrames(1)[0];
  ScratchDir dir;
  std::string error;
  ASSERT_TRUE(
      WriteScreenshotPng(dir / "shot.png", f.pixels.data(), kW, kH, f.dac.data(), 5, 6, &error))
      << error;
  std::ifstream in(dir / "shot.png", std::ios::binary);
  std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), {});
  int w = 0, h = 0;
  std::vector<uint8_t> rgb = DecodeRgb(png, &w, &h);
  ASSERT_EQ(w, kW * 5);
  ASSERT_EQ(h, kH * 6);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* e = &f.dac[f.pixels[static_cast<size_t>(y / 6 * kW + x / 5)] * 3u];
      const uint8_t* got = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      for (int c = 0; c < 3; ++c) ASSERT_EQ(got[c], (e[c] << 2) | (e[c] >> 4)) << x << "," << y;
    }
  }
}

// The files as the workers wrote them: frame number to bytes.
std::map<uint64_t, std::vector<uint8_t>> RunPipeline(int workers,
                                                     const std::vector<TestFrame>& frames,
                                                     uint64_t fail_at, bool* finished_ok,
                                                     uint64_t* compressed = nullptr) {
  std::map<uint64_t, std::vector<uint8_t>> written;
  std::mutex written_mutex;
  FramePngPipeline pipeline;
  pipeline.Start(workers, [&](uint64_t frame, const uint8_t* png, size_t size, int* err) {
    if (frame == fail_at) {
      *err = ENOSPC;
      return false;
    }
    std::lock_guard<std::mutex> lock(written_mutex);
    written[frame].assign(png, png + size);
    return true;
  });
  // Frame numbers with gaps, as text-mode frames leave them.
  for (size_t i = 0; i < frames.size(); ++i) {
    pipeline.Submit(10 + i * 2, frames[i].pixels.data(), frames[i].dac.data());
  }
  *finished_ok = pipeline.Finish();
  if (compressed != nullptr) *compressed = pipeline.Compressed();
  return written;
}

// Each file is what one encoder makes of its frame, and a frame that repeats the one before is
// not compressed again (every third frame here; a frame with the same pixels under other
// colours is compressed).
TEST(FramePng, EveryWorkerCountWritesWhatOneThreadWrites) {
  std::vector<TestFrame> frames = MakeFrames(40);
  bool ok = false;
  uint64_t compressed = 0;
  auto one = RunPipeline(1, frames, UINT64_MAX, &ok, &compressed);
  ASSERT_TRUE(ok);
  EXPECT_EQ(compressed, 40u - 13u);
  ASSERT_EQ(one.size(), frames.size());
  PngEncoder encoder;
  std::vector<uint8_t> png;
  for (size_t i = 0; i < frames.size(); ++i) {
    ASSERT_TRUE(encoder.Encode(frames[i].pixels.data(), kW, kH, frames[i].dac.data(), &png));
    EXPECT_EQ(one[10 + i * 2], png) << "frame " << i;
  }
  for (int workers : {2, 5, 8}) {
    EXPECT_EQ(RunPipeline(workers, frames, UINT64_MAX, &ok, &compressed), one)
        << workers << " workers";
    EXPECT_TRUE(ok);
    EXPECT_EQ(compressed, 40u - 13u) << workers << " workers";
  }
}

TEST(FramePng, AFailedWriteIsReportedWithItsFrame) {
  std::vector<TestFrame> frames = MakeFrames(30);
  for (int workers : {1, 4}) {
    FramePngPipeline pipeline;
    pipeline.Start(workers, [](uint64_t frame, const uint8_t*, size_t, int* err) {
      if (frame != 17) return true;
      *err = EACCES;
      return false;
    });
    for (size_t i = 0; i < frames.size(); ++i) {
      pipeline.Submit(i, frames[i].pixels.data(), frames[i].dac.data());
    }
    EXPECT_FALSE(pipeline.Finish());
    uint64_t frame = 0;
    int err = 0;
    ASSERT_TRUE(pipeline.Failed(&frame, &err));
    EXPECT_EQ(frame, 17u) << workers << " workers";
    EXPECT_EQ(err, EACCES);
  }
}

}  // namespace
