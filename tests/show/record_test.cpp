// Recording to video: short recordings made by the recorder itself and checked with ffprobe
// (codec, size, aspect, frame rate, sound track, duration, colours, the text screens), a whole
// show recorded by the program, and the rule that a failed recording leaves nothing under the
// name asked for.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "full_disk.h"
#include "host/outputs/recorder.h"
#include "host/outputs/run_outputs.h"
#include "host/outputs/screenshot.h"
#include "host/shared/output_gate.h"
#include "host/shared/text_screen.h"
#include "pc/text.h"
#include "pc/vga.h"
#include "run.h"
#include "wait_until.h"

namespace {

// ffprobe's key=value lines for one stream ("v:0", "a:0") or the format ("").
std::map<std::string, std::string> Probe(const std::string& file, const std::string& stream,
                                         const std::string& extra = "") {
  std::vector<std::string> args = {"-v", "error"};
  if (!extra.empty()) args.push_back(extra);
  if (stream.empty()) {
    args.push_back("-show_format");
  } else {
    args.insert(args.end(), {"-select_streams", stream, "-show_streams"});
  }
  args.insert(args.end(), {"-of", "default=noprint_wrappers=1", file});
  RunResult r = RunProgram(Which("ffprobe"), args, "");
  std::map<std::string, std::string> values;
  std::stringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) values.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return values;
}

// The video frames decoded to 24-bit RGB, from the first (all of them when `count` is 0).
std::string FramesRgb(const std::string& file, int count = 1) {
  std::vector<std::string> args = {"-v", "error", "-i", file};
  if (count > 0) args.insert(args.end(), {"-frames:v", std::to_string(count)});
  args.insert(args.end(), {"-map", "0:v", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  return RunProgram(Which("ffmpeg"), args, "").out;
}
std::string FirstFrameRgb(const std::string& file) { return FramesRgb(file, 1); }

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

// Eight bars of known colours, 40 pixels wide, and a square that moves one pixel a frame.
constexpr uint8_t kBarDac[8][3] = {{63, 0, 0},  {0, 63, 0},  {0, 0, 63},   {63, 63, 0},
                                   {0, 63, 63}, {63, 0, 63}, {63, 63, 63}, {20, 40, 10}};
uint8_t Expand(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

struct Synthetic {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(64'000);
  std::vector<uint8_t> dac = std::vector<uint8_t>(pc::kDacBytes, 0);
  Synthetic() {
    for (int i = 0; i < 8; ++i) {
      for (int c = 0; c < 3; ++c) dac[i * 3 + c] = kBarDac[i][c];
    }
    dac[8 * 3] = 32;
  }
  pc::Frame Make(uint64_t n) {
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) pixels[y * 320 + x] = static_cast<uint8_t>(x / 40);
    }
    for (int y = 150; y < 170; ++y) {
      for (int x = 0; x < 20; ++x) pixels[y * 320 + static_cast<int>(n) + x] = 8;
    }
    pc::Frame f{};
    f.number = n;
    f.time_ps = pc::FrameStartPs(n);
    f.tick = static_cast<int32_t>(n);
    f.mode = pc::VideoMode::kMode13;
    f.pixels = pixels.data();
    f.dac = dac.data();
    return f;
  }
};

constexpr uint64_t kFirstFrame = 10;
constexpr int kFrames = 30;

// The closing box of the short recordings: the text screen when the recorder finishes.
constexpr const char* kClosingLine = "That was all.";

// Records kFrames frames from frame kFirstFrame with a 20 ms mono tone at 22,050 Hz that starts
// 60 ms before the first frame and runs on past the last, then one blank text frame.
// Plays the frames and sound of a short recording into `frames` and `sounds`.
void PlayShort(pc::FrameSink* frames, pc::SoundSink* sounds) {
  Synthetic picture;
  std::vector<int16_t> tone(441);
  pc::Picos sound_ps = pc::FrameStartPs(kFirstFrame) - 60'000'000'000;
  int64_t sample = 0;
  for (uint64_t n = kFirstFrame; n <= kFirstFrame + kFrames; ++n) {
    pc::Frame frame = picture.Make(n);
    if (n == kFirstFrame + kFrames) frame.mode = pc::VideoMode::kText;  // the show is over
    frames->OnFrame(frame);
    while (sound_ps < pc::FrameStartPs(n + 1)) {
      for (int16_t& s : tone)
        s = static_cast<int16_t>(8000 * std::sin(static_cast<double>(sample++) * 0.1254));
      sounds->OnSamples(tone.data(), tone.size(), 1, 22'050, sound_ps);
      sound_ps += 20'000'000'000;
    }
  }
}

bool RecordShort(const std::string& path, int exit_code, std::string* error,
                 RecordChoice choice = {}) {
  Recorder recorder;
  if (!recorder.Open(path, nullptr, error, choice)) return false;
  PlayShort(&recorder, &recorder);
  pc::ClearTextScreen();
  pc::WriteLine(kClosingLine);
  if (!recorder.Finish(exit_code, error)) return false;
  // The end of the run settles the outputs as the program entry does.
  if (exit_code != 0) {
    DiscardPendingOutputs("runtime error " + std::to_string(exit_code), error);
    return false;
  }
  return CommitPendingOutputs(error);
}

// The frames of a short recording: the graphics, and with the text screens the blank text
// frame and the closing box held.
int ShortFrames(bool graphics_only) {
  return graphics_only ? kFrames : kFrames + 1 + static_cast<int>(kClosingHoldFrames);
}

struct Format {
  const char* extension;
  bool graphics_only;
  const char* video_codec;
  const char* width;
  const char* height;
  const char* aspect;
  const char* audio_codec;
  const char* sample_rate = "22050";
};

class ShortRecording : public testing::TestWithParam<Format> {};

TEST_P(ShortRecording, HasTheFormatsFrameRateSoundAndLength) {
  const Format& format = GetParam();
  ScratchDir dir_scratch;
  std::string dir = dir_scratch.path();
  std::string path = dir + "/short" + format.extension;
  std::string error;
  ASSERT_TRUE(
      RecordShort(path, 0, &error, {.graphics_only = format.graphics_only, .until = std::nullopt}))
      << error;
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"short" + std::string(format.extension)});

  const int frames = ShortFrames(format.graphics_only);
  auto video = Probe(path, "v:0", "-count_frames");
  EXPECT_EQ(video["codec_name"], format.video_codec);
  EXPECT_EQ(video["width"], format.width);
  EXPECT_EQ(video["height"], format.height);
  EXPECT_EQ(video["sample_aspect_ratio"], format.aspect);
  EXPECT_EQ(video["display_aspect_ratio"], "4:3");
  EXPECT_EQ(video["nb_read_frames"], std::to_string(frames));
  auto audio = Probe(path, "a:0");
  EXPECT_EQ(audio["codec_name"], format.audio_codec);
  EXPECT_EQ(audio["sample_rate"], format.sample_rate);
  auto container = Probe(path, "");
  double expected_s = frames * static_cast<double>(pc::kDotsPerFrame) / pc::kDotClockHz;
  EXPECT_NEAR(std::atof(container["duration"].c_str()), expected_s, 0.03);
  if (std::string(format.extension) == ".mp4") {
    // Exact in MP4: the track's timescale holds a frame as a whole number of units.
    EXPECT_EQ(video["time_base"], "1/125875");
    EXPECT_EQ(video["r_frame_rate"], "125875/1796");
    EXPECT_EQ(video["pix_fmt"], "yuv420p");
    EXPECT_EQ(video["color_space"], "bt709");
    EXPECT_EQ(video["color_primaries"], "bt709");
    EXPECT_EQ(video["color_transfer"], "bt709");
    EXPECT_EQ(video["color_range"], "tv");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ShortRecording,
    testing::Values(Format{".mkv", false, "h264", "640", "400", "5:6", "flac"},
                    Format{".mkv", true, "h264", "320", "200", "5:6", "flac"},
                    Format{".mp4", false, "h264", "1600", "1200", "1:1", "aac"},
                    Format{".mp4", true, "h264", "1600", "1200", "1:1", "aac"},
                    Format{".webm", false, "vp9", "1600", "1200", "1:1", "opus", "48000"}),
    [](const testing::TestParamInfo<Format>& param) {
      return std::string(param.param.extension + 1) +
             (param.param.graphics_only ? "GraphicsOnly" : "Whole");
    });

// The graphics decode to exactly the colours sent, each pixel a whole square (1 x 1 alone,
// 2 x 2 beside the text screens), and the text screens to exactly what the window draws.
TEST(ShortRecording, MatroskaKeepsEveryPictureExactly) {
  for (bool graphics_only : {true, false}) {
    SCOPED_TRACE(graphics_only ? "graphics only" : "with the text screens");
    ScratchDir dir_scratch;
    std::string path = dir_scratch.path() + "/exact.mkv";
    std::string error;
    ASSERT_TRUE(
        RecordShort(path, 0, &error, {.graphics_only = graphics_only, .until = std::nullopt}))
        << error;
    const int scale = graphics_only ? 1 : 2;
    const size_t frame_bytes = 64'000u * scale * scale * 3;
    std::string rgb = FramesRgb(path, 0);
    ASSERT_EQ(rgb.size(), frame_bytes * ShortFrames(graphics_only));
    Synthetic picture;
    for (int k = 0; k < kFrames; k += 7) {
      pc::Frame f = picture.Make(kFirstFrame + static_cast<uint64_t>(k));
      const char* frame = rgb.data() + frame_bytes * k;
      for (int y = 0; y < 200 * scale; ++y) {
        for (int x = 0; x < 320 * scale; ++x) {
          const uint8_t* e = f.dac + f.pixels[(y / scale) * 320 + x / scale] * 3;
          for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(static_cast<uint8_t>(frame[(y * 320 * scale + x) * 3 + c]), Expand(e[c]))
                << "frame " << k << " x " << x << " y " << y;
          }
        }
      }
    }
    if (graphics_only) continue;
    // The last frame: the closing box, drawn with the 8 x 16 font in the text colours.
    pc::ClearTextScreen();
    pc::WriteLine(kClosingLine);
    std::vector<uint8_t> colours(kTextScreenWidth * kTextScreenHeight);
    RenderTextScreen(pc::TextCells(), pc::CursorRow(), pc::CursorColumn(),
                     CursorOnAtFrame(kFirstFrame + kFrames + kClosingHoldFrames), colours.data());
    const char* last = rgb.data() + frame_bytes * (ShortFrames(false) - 1);
    int lit = 0;
    for (size_t i = 0; i < colours.size(); ++i) {
      uint8_t want[3];
      pc::TextColourRgb(colours[i], want);
      lit += colours[i] != colours[0];
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(static_cast<uint8_t>(last[i * 3 + c]), want[c]) << "text pixel " << i;
      }
    }
    EXPECT_GT(lit, 100) << "the closing line is drawn";
  }
}

// A GIF: the pictures on the 20 ms grid, each exact with its own palette (the first graphics
// frame's 256 colours, each pixel 2 x 2; the closing box's 16 text colours), for as long as the
// frames last, and no sound.
TEST(ShortRecording, GifHoldsEachPictureExactlyWithItsOwnPalette) {
  ScratchDir dir_scratch;
  std::string path = dir_scratch.path() + "/short.gif";
  std::string error;
  ASSERT_TRUE(RecordShort(path, 0, &error)) << error;
  auto video = Probe(path, "v:0");
  EXPECT_EQ(video["codec_name"], "gif");
  EXPECT_EQ(video["width"], "640");
  EXPECT_EQ(video["height"], "400");
  EXPECT_TRUE(Probe(path, "a:0").empty()) << "no sound";
  const double expected_s =
      ShortFrames(false) * static_cast<double>(pc::kDotsPerFrame) / pc::kDotClockHz;
  EXPECT_NEAR(std::atof(Probe(path, "")["duration"].c_str()), expected_s, 0.021);

  RunResult decoded = RunProgram(Which("ffmpeg"),
                                 {"-v", "error", "-i", path, "-fps_mode", "passthrough", "-f",
                                  "rawvideo", "-pix_fmt", "rgb24", "-"},
                                 "");
  const size_t frame_bytes = 768'000;
  ASSERT_GE(decoded.out.size(), frame_bytes * 2);
  ASSERT_EQ(decoded.out.size() % frame_bytes, 0u);
  Synthetic picture;
  pc::Frame f = picture.Make(kFirstFrame);
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 640; ++x) {
      const uint8_t* e = f.dac + f.pixels[(y / 2) * 320 + x / 2] * 3;
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(static_cast<uint8_t>(decoded.out[(y * 640 + x) * 3 + c]), Expand(e[c]))
            << x << "," << y;
      }
    }
  }
  pc::ClearTextScreen();
  pc::WriteLine(kClosingLine);
  std::vector<uint8_t> colours(kTextScreenWidth * kTextScreenHeight);
  const char* last = decoded.out.data() + decoded.out.size() - frame_bytes;
  int matching = 0;
  for (bool cursor_on : {false, true}) {
    RenderTextScreen(pc::TextCells(), pc::CursorRow(), pc::CursorColumn(), cursor_on,
                     colours.data());
    bool same = true;
    for (size_t i = 0; i < colours.size() && same; ++i) {
      uint8_t want[3];
      pc::TextColourRgb(colours[i], want);
      same = std::memcmp(last + i * 3, want, 3) == 0;
    }
    matching += same;
  }
  EXPECT_GE(matching, 1) << "the last picture is the closing box";
}

// A GIF clip of the show: every picture on every moment of its 20 ms grid is exactly the frame
// of the lossless recording of the same stretch that the moment shows, though after the first
// picture only the changed rectangle is written, its unchanged pixels transparent.
TEST(GifClip, EveryMomentShowsItsFrameExactly) {
  ScratchDir dir_scratch;
  std::string dir = dir_scratch.path();
  for (const char* name : {"clip.gif", "clip.mkv"}) {
    RunResult r = RunProgram(
        VELMORA_EXE,
        {"--record", name, "--start-at", "cube", "--until", "tick:2700", "--sound", "none"},
        kTypedConfirmation, dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  const size_t frame_bytes = 768'000;
  std::string frames = FramesRgb(dir + "/clip.mkv", 0);
  ASSERT_GT(frames.size(), frame_bytes * 50);
  RunResult pictures = RunProgram(Which("ffmpeg"),
                                  {"-v", "error", "-i", dir + "/clip.gif", "-fps_mode",
                                   "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                                  "");
  RunResult durations = RunProgram(
      Which("ffprobe"),
      {"-v", "error", "-show_entries", "packet=duration", "-of", "csv=p=0", dir + "/clip.gif"}, "");
  std::vector<int> centiseconds;
  std::stringstream lines(durations.out);
  for (std::string line; std::getline(lines, line);)
    centiseconds.push_back(std::atoi(line.c_str()));
  ASSERT_EQ(pictures.out.size(), centiseconds.size() * frame_bytes);
  ASSERT_GT(centiseconds.size(), 20u);
  // Frame k shows from the first moment at or after its start: ceil(k x period / 20 ms).
  auto frame_at = [](int64_t moment) {
    int64_t k = moment * 20 * pc::kDotClockHz / (1000 * pc::kDotsPerFrame);
    while ((k + 1) * pc::kDotsPerFrame * 50 <= moment * pc::kDotClockHz) ++k;
    while (k > 0 && k * pc::kDotsPerFrame * 50 > moment * pc::kDotClockHz) --k;
    return k;
  };
  int64_t moment = 0;
  for (size_t p = 0; p < centiseconds.size(); ++p) {
    ASSERT_EQ(centiseconds[p] % 2, 0) << "picture " << p;
    for (int m = 0; m < centiseconds[p] / 2; ++m, ++moment) {
      const size_t k = static_cast<size_t>(frame_at(moment));
      ASSERT_LT(k, frames.size() / frame_bytes);
      ASSERT_TRUE(std::string_view(pictures.out).substr(p * frame_bytes, frame_bytes) ==
                  std::string_view(frames).substr(k * frame_bytes, frame_bytes))
          << "moment " << moment << ": picture " << p << " is not frame " << k;
    }
  }
  // Written as changed rectangles with their unchanged pixels transparent: the file's images.
  const std::string gif = ReadFile(dir + "/clip.gif");
  size_t at = 13, images = 0, partial = 0, transparent = 0;
  auto skip_blocks = [&] {
    while (at < gif.size() && gif[at] != 0) at += 1 + static_cast<uint8_t>(gif[at]);
    ++at;
  };
  while (at < gif.size() && gif[at] != 0x3B) {
    if (gif[at] == 0x21) {
      if (static_cast<uint8_t>(gif[at + 1]) == 0xF9) transparent += gif[at + 3] & 1;
      at += 2;
      skip_blocks();
    } else {
      ASSERT_EQ(gif[at], 0x2C) << "at " << at;
      auto le16 = [&](size_t k) {
        return static_cast<uint8_t>(gif[k]) | static_cast<uint8_t>(gif[k + 1]) << 8;
      };
      ++images;
      partial += le16(at + 5) * le16(at + 7) < 640 * 400;
      const uint8_t flags = static_cast<uint8_t>(gif[at + 9]);
      at += 10 + ((flags & 0x80) ? 3u << ((flags & 7) + 1) : 0u) + 1;
      skip_blocks();
    }
  }
  EXPECT_EQ(images, centiseconds.size());
  EXPECT_GE(partial + 1, images) << "every image after the first is the changed rectangle";
  EXPECT_GE(transparent * 2, images) << "unchanged pixels left transparent";
}

// Each source pixel is a 5 x 6 block and the colours survive the BT.709 round trip (a file
// tagged BT.709 but converted with another matrix decodes with shifted colours).
TEST(ShortRecording, Mp4IsFiveBySixWithItsColours) {
  ScratchDir dir_scratch;
  std::string dir = dir_scratch.path();
  std::string path = dir + "/colours.mp4";
  std::string error;
  ASSERT_TRUE(RecordShort(path, 0, &error)) << error;
  std::string rgb = FirstFrameRgb(path);
  ASSERT_EQ(rgb.size(), 1600u * 1200 * 3);
  auto at = [&](int x, int y, int c) { return static_cast<uint8_t>(rgb[(y * 1600 + x) * 3 + c]); };
  for (int bar = 0; bar < 8; ++bar) {
    for (int x : {bar * 200 + 4, bar * 200 + 100, bar * 200 + 195}) {
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(at(x, 300, c), Expand(kBarDac[bar][c]), 6) << "bar " << bar << " x " << x;
      }
    }
  }
  // The square covers source rows 150..169 and, in the first frame, columns 10..29: output
  // rows 900..1019 and columns 50..149.
  EXPECT_NEAR(at(60, 894, 0), 255, 8);
  EXPECT_NEAR(at(60, 905, 0), Expand(32), 8);
  EXPECT_NEAR(at(60, 1014, 0), Expand(32), 8);
  EXPECT_NEAR(at(60, 1025, 0), 255, 8);
  EXPECT_NEAR(at(44, 960, 0), 255, 8);
  EXPECT_NEAR(at(55, 960, 0), Expand(32), 8);
}

// The time of the first decoded frame of `stream` ("v:0", "a:0"): for Opus, the first sample
// heard, after the samples the coder starts with and a player skips.
double FirstFrameTime(const std::string& file, const std::string& stream) {
  RunResult r = RunProgram(Which("ffprobe"),
                           {"-v", "error", "-select_streams", stream, "-show_entries",
                            "frame=pts_time", "-of", "csv=p=0", file},
                           "");
  return r.out.empty() ? -1.0 : std::atof(r.out.c_str());
}

// The .webm's first picture and its first sound heard come at one time, as in every format.
TEST(ShortRecording, FirstPictureAndFirstSoundAtOneTime) {
  for (const char* extension : {".webm", ".mp4", ".mkv"}) {
    SCOPED_TRACE(extension);
    ScratchDir dir_scratch;
    std::string path = dir_scratch.path() + "/start" + extension;
    std::string error;
    ASSERT_TRUE(RecordShort(path, 0, &error)) << error;
    double picture_s = FirstFrameTime(path, "v:0"), sound_s = FirstFrameTime(path, "a:0");
    EXPECT_NEAR(picture_s, 0.0, 0.001);
    EXPECT_NEAR(sound_s, picture_s, 0.001);
  }
}

TEST(ShortRecording, ShowStoppedByAnErrorLeavesNothing) {
  ScratchDir dir_scratch;
  std::string dir = dir_scratch.path();
  std::string error;
  EXPECT_FALSE(RecordShort(dir + "/broken.mkv", 1, &error));
  EXPECT_NE(error.find("broken.mkv was not written"), std::string::npos) << error;
  EXPECT_TRUE(FilesIn(dir).empty());
}

// Names ffmpeg would read as options, protocols or its own output: it is given none of them,
// only descriptors of files the run made.
TEST(ShortRecording, NamesAreNeverReadAsFfmpegsOwn) {
  ScratchDir dir_scratch;
  std::string dir = dir_scratch.path();
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  std::vector<std::string> made;
  for (const char* name : {"-x.mkv", "x:y.mkv", "pipe:x.mkv", "file:r.mkv"}) {
    SCOPED_TRACE(name);
    std::string error;
    EXPECT_TRUE(RecordShort(name, 0, &error)) << error;
    made.push_back(name);
  }
  ASSERT_EQ(chdir(here), 0);
  std::vector<std::string> files = FilesIn(dir);
  std::sort(made.begin(), made.end());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, made);
  for (const std::string& name : made) EXPECT_GT(ReadFile(dir + "/" + name).size(), 1000u) << name;
}

// A stand-in ffmpeg in front of the real one on PATH.
class FakeFfmpeg {
 public:
  explicit FakeFfmpeg(const std::string& script) {
    std::string file = dir_ / "ffmpeg";
    FILE* f = std::fopen(file.c_str(), "w");
    std::fputs(script.c_str(), f);
    std::fclose(f);
    chmod(file.c_str(), 0755);
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir_.path() + ":" + old_path_).c_str(), 1);
  }
  ~FakeFfmpeg() { setenv("PATH", old_path_.c_str(), 1); }

 private:
  ScratchDir dir_;
  std::string old_path_;
};

TEST(FailedRecording, LeavesNothingUnderTheNameAskedFor) {
  struct Case {
    const char* what;
    const char* script;
    const char* message;
    bool stops_the_show;  // it dies while the show runs: the show stops there
  } cases[] = {
      {"ffmpeg that fails at once", "#!/bin/sh\nexit 1\n", "ffmpeg", true},
      {"ffmpeg that takes every frame and then fails", "#!/bin/sh\ncat <&3 >/dev/null\nexit 3\n",
       "exit code 3", false},
      {"no ffmpeg at all", "", "cannot start ffmpeg", true},
      // Its own lines are kept apart, and the last one says why it failed.
      {"ffmpeg that says why it failed",
       "#!/bin/sh\ncat <&3 >/dev/null\necho 'something first' >&2\n"
       "echo '[matroska @ 0x5a] Error writing trailer: No space left on device' >&2\nexit 1\n",
       "velmora: --record: ffmpeg failed (exit code 1): Error writing trailer: No space left on "
       "device; show.mkv was not written\n",
       false},
      // Killed after 20 frames.
      {"ffmpeg killed during the show", "#!/bin/sh\nhead -c 3840000 <&3 >/dev/null\nkill -9 $$\n",
       "velmora: --record: ffmpeg was stopped by signal 9 (Killed); show.mkv was not written\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir_scratch;
    std::string dir = dir_scratch.path();
    RunResult r;
    if (*c.script != '\0') {
      FakeFfmpeg fake(c.script);
      r = RunProgram(VELMORA_EXE, {"--record", "show.mkv", "--sound", "none"}, kTypedConfirmation,
                     dir);
    } else {
      const char* path = std::getenv("PATH");
      std::string old = path ? path : "";
      ScratchDir empty;
      setenv("PATH", empty.path().c_str(), 1);
      r = RunProgram(VELMORA_EXE, {"--record", "show.mkv", "--sound", "none"}, kTypedConfirmation,
                     dir);
      setenv("PATH", old.c_str(), 1);
    }
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("something first"), std::string::npos) << r.err;
    if (c.stops_the_show) {
      EXPECT_EQ(r.out.find("Btw, set your system clock.."), std::string::npos) << "ran to its end";
    }
    EXPECT_TRUE(FilesIn(dir).empty()) << FilesIn(dir).front();
  }
}

// The whole show's graphics, recorded once: the frames from the switch to mode 13h to the return to
// text, the music as its sound track, one progress line per part on a standard error that is a
// file.
TEST(WholeShowRecording, GraphicsOnlyHoldTheShowFromMode13ToTextWithItsMusic) {
  ScratchDir dir_scratch;
  std::string dir = dir_scratch.path();
  RunResult r = RunProgram(
      VELMORA_EXE,
      {"--record", "show.mkv", "--graphics-only", "--sound", "sbpro", "--trace", "t.jsonl"},
      "22000\n", dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with("Btw, set your system clock..\n"));
  // Each part by its title, never by the name the program gives it.
  EXPECT_NE(r.err.find("velmora: recording Dot sphere: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("velmora: recording Logo interlude 1: "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("recording Run"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("velmora: recorded show.mkv: "), std::string::npos) << r.err;

  // The expected frames: those that start between the two mode switches of the trace.
  std::string trace = ReadFile(dir + "/t.jsonl");
  auto mode_time = [&](const std::string& mode, size_t from) -> std::pair<int64_t, size_t> {
    size_t at = trace.find("\"name\":\"" + mode + "\"", from);
    size_t t = trace.find("\"time_ns\":", at) + 10;
    return {std::atoll(trace.c_str() + t), at};
  };
  auto [start_ns, at] = mode_time("13h", 0);
  int64_t end_ns = mode_time("text", at).first;
  int64_t expected = 0;
  for (uint64_t n = 0; pc::FrameStartPs(n) < end_ns * 1000; ++n) {
    if (pc::FrameStartPs(n) >= start_ns * 1000) ++expected;
  }
  auto video = Probe(dir + "/show.mkv", "v:0", "-count_frames");
  EXPECT_EQ(video["nb_read_frames"], std::to_string(expected));
  EXPECT_EQ(video["sample_aspect_ratio"], "5:6");
  double expected_s =
      static_cast<double>(expected) * static_cast<double>(pc::kDotsPerFrame) / pc::kDotClockHz;
  EXPECT_NEAR(std::atof(Probe(dir + "/show.mkv", "")["duration"].c_str()), expected_s, 0.01);

  // The music: the sound track is at the card's rate and not silent.
  auto audio = Probe(dir + "/show.mkv", "a:0");
  EXPECT_EQ(audio["codec_name"], "flac");
  EXPECT_EQ(audio["sample_rate"], "22000");
  RunResult pcm = RunProgram(
      Which("ffmpeg"),
      {"-v", "error", "-i", dir + "/show.mkv", "-map", "0:a", "-f", "s16le", "-ac", "1", "-"}, "");
  double seconds = static_cast<double>(pcm.out.size()) / 2 / 22'000;
  EXPECT_NEAR(seconds, expected_s, 0.01);
  double energy = 0;
  const auto* s = reinterpret_cast<const int16_t*>(pcm.out.data());
  for (size_t i = 0; i < pcm.out.size() / 2; i += 97) energy += static_cast<double>(s[i]) * s[i];
  EXPECT_GT(std::sqrt(energy / (static_cast<double>(pcm.out.size()) / 2 / 97.0)), 300.0);
  std::vector<std::string> files = FilesIn(dir);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"show.mkv", "t.jsonl"}));
}

// The start of the whole experience as a clip: the start-up dialogue, then the show until tick
// 100; every picture of --frames of the same run is in it, in order, each decoding to exactly
// its picture with each pixel a 2 x 2 square, and the sound track lasts as long as the frames.
TEST(ClipRecording, HoldsTheDialogueAndEveryPictureOfFramesExactly) {
  ScratchDir dir_scratch;
  std::string dir = dir_scratch.path();
  RunResult r = RunProgram(
      VELMORA_EXE,
      {"--record", "clip.mkv", "--until", "tick:100", "--frames", "fr", "--sound", "sbpro"}, "\n\n",
      dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The frames taken: every frame from the first to the first graphics frame at tick 100.
  std::vector<std::string> lines;
  std::stringstream index(ReadFile(dir + "/fr/frames.jsonl"));
  for (std::string line; std::getline(index, line);) {
    if (line.find("\"mode\":\"13h\"") != std::string::npos &&
        std::atoi(line.c_str() + line.find("\"tick\":") + 7) >= 100) {
      break;
    }
    lines.push_back(line);
  }
  auto graphics = [&](size_t i) { return lines[i].find("\"mode\":\"13h\"") != std::string::npos; };
  ASSERT_FALSE(graphics(0));
  size_t first = 0;
  while (first < lines.size() && !graphics(first)) ++first;
  ASSERT_LT(first + 50, lines.size()) << "the show's first pictures are in the clip";

  // The dialogue's screens are held (DialogueRecording): the recording holds more text frames
  // than the machine showed, and then the pictures.
  std::string rgb = FramesRgb(dir + "/clip.mkv", 0);
  ASSERT_EQ(rgb.size() % 768'000, 0u);
  const size_t recorded = rgb.size() / 768'000, pictures_taken = lines.size() - first;
  ASSERT_GT(recorded, lines.size());
  EXPECT_EQ(Probe(dir + "/clip.mkv", "v:0")["width"], "640");
  EXPECT_EQ(Probe(dir + "/clip.mkv", "v:0")["height"], "400");
  const double expected_s =
      static_cast<double>(recorded) * static_cast<double>(pc::kDotsPerFrame) / pc::kDotClockHz;
  RunResult pcm =
      RunProgram(Which("ffmpeg"),
                 {"-v", "error", "-i", dir + "/clip.mkv", "-map", "0:a", "-f", "s16le", "-"}, "");
  EXPECT_NEAR(static_cast<double>(pcm.out.size()) / 4 / 11'025, expected_s, 0.001);
  const size_t first_picture = recorded - pictures_taken;
  // The pictures --frames wrote, decoded the same way, from the first graphics frame on.
  int number = std::atoi(lines[first].c_str() + 9);
  RunResult pictures =
      RunProgram(Which("ffmpeg"),
                 {"-v", "error", "-start_number", std::to_string(number), "-i",
                  dir + "/fr/frame_%06d.png", "-frames:v", std::to_string(lines.size() - first),
                  "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                 "");
  ASSERT_EQ(pictures.out.size(), (lines.size() - first) * 192'000);
  for (size_t i = first; i < lines.size(); ++i) {
    ASSERT_TRUE(graphics(i)) << lines[i];
    const char* frame = rgb.data() + (first_picture + i - first) * 768'000;
    const char* picture = pictures.out.data() + (i - first) * 192'000;
    for (int y = 0; y < 400; ++y) {
      for (int x = 0; x < 640; ++x) {
        for (int c = 0; c < 3; ++c) {
          ASSERT_EQ(frame[(y * 640 + x) * 3 + c], picture[((y / 2) * 320 + x / 2) * 3 + c])
              << lines[i] << " at " << x << "," << y;
        }
      }
    }
  }
  std::vector<std::string> files = FilesIn(dir);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"clip.mkv", "fr"}));
}

// A recording's frames of 640 x 400, decoded, and its sound as 16-bit stereo samples.
struct Decoded {
  std::string rgb, pcm;
  size_t frames() const { return rgb.size() / 768'000; }
  std::string_view frame(size_t i) const {
    return std::string_view(rgb).substr(i * 768'000, 768'000);
  }
};
Decoded Decode(const std::string& path) {
  Decoded d;
  d.rgb = FramesRgb(path, 0);
  d.pcm = RunProgram(Which("ffmpeg"),
                     {"-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "-ac", "2", "-"}, "")
              .out;
  return d;
}

// Two text frames show one screen: the same but for the cursor's two rows of each cell.
bool SameScreen(std::string_view a, std::string_view b) {
  for (int y = 0; y < 400; ++y) {
    if (y % 16 >= 14) continue;
    if (a.substr(y * 1920, 1920) != b.substr(y * 1920, 1920)) return false;
  }
  return true;
}

// The screens of the dialogue in a clip recorded with --frames: how many frames each is shown.
std::vector<size_t> DialogueScreens(const Decoded& d, size_t first_picture) {
  std::vector<size_t> runs;
  for (size_t i = 0; i < first_picture; ++i) {
    if (i > 0 && SameScreen(d.frame(i), d.frame(i - 1))) {
      ++runs.back();
    } else {
      runs.push_back(1);
    }
  }
  return runs;
}

// The pictures --frames wrote for the clip up to tick `until`.
size_t PicturesUntil(const std::string& index_path, int until) {
  size_t pictures = 0;
  std::stringstream index(ReadFile(index_path));
  for (std::string line; std::getline(index, line);) {
    if (line.find("\"mode\":\"13h\"") == std::string::npos) continue;
    if (std::atoi(line.c_str() + line.find("\"tick\":") + 7) >= until) break;
    ++pictures;
  }
  return pictures;
}

// The dialogue as a viewer reads it: the recording starts with the show's own text screen (not
// the screen before it, nor its white flash), every screen is held at least a second (the last
// one three before the first picture), the typed sentence appears a character at a time, all
// over silence; the sound of the show then starts in step with its first picture.
TEST(DialogueRecording, EveryScreenIsHeldLongEnoughToReadOverSilence) {
  struct Case {
    const char* what;
    const char* sound;
    std::string typed;
    size_t typed_steps;  // screens of the typed line: one for each character that shows
  } cases[] = {
      {"the Sound Blaster Pro's rate taken with Enter", "sbpro", "\n\n", 0},
      {"no sound, the sentence typed", "none", kTypedConfirmation, 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir_scratch;
    std::string dir = dir_scratch.path();
    RunResult r = RunProgram(
        VELMORA_EXE,
        {"--record", "clip.mkv", "--until", "tick:40", "--frames", "fr", "--sound", c.sound},
        c.typed, dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Decoded d = Decode(dir + "/clip.mkv");
    const size_t first_picture = d.frames() - PicturesUntil(dir + "/fr/frames.jsonl", 40);
    ASSERT_GT(first_picture, 0u);

    // The first frame: the title bar on the dialogue's own background, nothing white.
    std::string_view first = d.frame(0);
    size_t white = 0;
    for (size_t k = 0; k < first.size(); k += 3) white += first.substr(k, 3) == "\xff\xff\xff";
    EXPECT_LT(white, 640u * 400 / 10) << "the first frame is white";
    EXPECT_EQ(first.substr((200 * 640 + 600) * 3, 3), std::string_view("\0\0A", 3))
        << "the background of the dialogue";

    std::vector<size_t> screens = DialogueScreens(d, first_picture);
    ASSERT_GE(screens.size(), 3u);
    EXPECT_GE(screens.back(), static_cast<size_t>(kLastDialogueHoldFrames));
    size_t typed_steps = 0;
    for (size_t i = 0; i + 1 < screens.size(); ++i) {
      if (screens[i] >= static_cast<size_t>(kDialogueHoldFrames)) continue;
      // Shorter: a typed character (a space shows only as the cursor moving on).
      EXPECT_EQ(screens[i] % kTypedCharacterFrames, 0u) << "screen " << i << " of " << screens[i];
      ++typed_steps;
    }
    EXPECT_GE(typed_steps, c.typed_steps);
    if (c.typed_steps == 0) {
      EXPECT_EQ(typed_steps, 0u);
    }

    // Silence under the dialogue up to the last frame before the first picture, and the sound
    // as long as the frames.
    const size_t sample_frames_before = SampleFramesFor(first_picture - 1, 11'025);
    if (std::string(c.sound) == "sbpro") {
      ASSERT_GT(d.pcm.size(), sample_frames_before * 4);
      EXPECT_EQ(d.pcm.substr(0, sample_frames_before * 4).find_first_not_of('\0'),
                std::string::npos)
          << "sound under the dialogue";
      EXPECT_NE(d.pcm.find_first_not_of('\0', sample_frames_before * 4), std::string::npos)
          << "the music with the pictures";
    }
  }
}

// The end of the whole experience: the closing box after the show's last picture, held still
// for five seconds with silence.
TEST(ClipRecording, TheShowsEndHoldsTheClosingBox) {
  ScratchDir dir_scratch;
  std::string dir = dir_scratch.path();
  RunResult r = RunProgram(
      VELMORA_EXE, {"--record", "end.mkv", "--start-at", "14", "--sound", "sbpro"}, "\n\n", dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string rgb = RunProgram(Which("ffmpeg"),
                               {"-v", "error", "-sseof", "-6", "-i", dir + "/end.mkv", "-map",
                                "0:v", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                               "")
                        .out;
  const size_t frame_bytes = 768'000;
  ASSERT_GE(rgb.size(), frame_bytes * static_cast<size_t>(kClosingHoldFrames));
  const size_t frames = rgb.size() / frame_bytes;
  // The last frames: one picture, the cursor blinking on the line after the box.
  auto frame = [&](size_t i) { return std::string_view(rgb).substr(i * frame_bytes, frame_bytes); };
  const std::string_view last = frame(frames - 1);
  size_t same = 0;
  for (size_t i = 0; i < frames; ++i) {
    std::string_view f = frame(i);
    size_t differ = 0;
    for (size_t k = 0; k < frame_bytes; ++k) differ += f[k] != last[k];
    if (differ <= 8 * 2 * 3) ++same;  // at most the cursor's two rows of a cell
  }
  EXPECT_GE(same, static_cast<size_t>(kClosingHoldFrames));
  size_t lit = 0;
  for (size_t k = 0; k < frame_bytes; k += 3) lit += last[k] != last[0];
  EXPECT_GT(lit, 5'000u) << "the box is drawn";
  RunResult pcm = RunProgram(
      Which("ffmpeg"),
      {"-v", "error", "-sseof", "-4", "-i", dir + "/end.mkv", "-map", "0:a", "-f", "s16le", "-"},
      "");
  ASSERT_GT(pcm.out.size(), 1'000u);
  EXPECT_EQ(pcm.out.find_first_not_of('\0'), std::string::npos) << "silence under the box";
}

// A stretch whose --until tick no picture reaches (the show turns back to text just before its
// last tick) ends with the pictures: the closing box is not the stretch's.
TEST(ClipRecording, AnUntilTickNoPictureReachesEndsWithThePictures) {
  ScratchDir dir_scratch;
  std::string dir = dir_scratch.path();
  RunResult r = RunProgram(VELMORA_EXE,
                           {"--record", "end.mkv", "--start-at", "tick:14000", "--until",
                            "tick:" + std::to_string(kShowLastTick), "--sound", "sbpro"},
                           "\n\n", dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // 50 ticks of pictures at 70 frames a second, and nothing after them.
  int frames = std::stoi(Probe(dir + "/end.mkv", "v:0", "-count_frames")["nb_read_frames"]);
  EXPECT_GT(frames, 40);
  EXPECT_LT(frames, 50);
}

// A .webm is coded in stretches beside each other and joined: a clip of three stretches holds
// every picture of the same clip's .mkv, in order and each close to its lossless picture, each
// at its time in whole milliseconds, a key frame every 128 pictures as one coder makes them
// (every stretch starts on one), and the sound from the first picture on, as long as the
// pictures. Nothing of the stretches' own is left beside it.
TEST(ClipRecording, AWebmCodedInStretchesHoldsEveryPictureAtItsTime) {
  ScratchDir dir_scratch;
  std::string dir = dir_scratch.path();
  for (const char* name : {"clip.webm", "clip.mkv"}) {
    RunResult r = RunProgram(VELMORA_EXE,
                             {"--record", name, "--start-at", "tick:3000", "--until", "tick:3850",
                              "--graphics-only", "--sound", "sbpro"},
                             "\n\n", dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  const std::string webm = dir + "/clip.webm", mkv = dir + "/clip.mkv";
  const int frames = std::stoi(Probe(mkv, "v:0", "-count_frames")["nb_read_frames"]);
  ASSERT_GT(frames, 2 * 384);

  RunResult packets = RunProgram(Which("ffprobe"),
                                 {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                  "packet=pts,flags", "-of", "csv=p=0", webm},
                                 "");
  std::vector<std::pair<int64_t, bool>> pictures;  // (time in ms, key frame)
  std::stringstream lines(packets.out);
  for (std::string line; std::getline(lines, line);) {
    pictures.emplace_back(std::atoll(line.c_str()), line.find(",K") != std::string::npos);
  }
  std::sort(pictures.begin(), pictures.end());
  ASSERT_EQ(pictures.size(), static_cast<size_t>(frames));
  for (int64_t n = 0; n < frames; ++n) {
    const int64_t ms = (2 * n * pc::kDotsPerFrame * 1000 + pc::kDotClockHz) / (2 * pc::kDotClockHz);
    ASSERT_EQ(pictures[n].first, ms) << "picture " << n;
    ASSERT_EQ(pictures[n].second, n % 128 == 0) << "picture " << n;
  }

  // Each picture against the .mkv's, converted as the recording converts it.
  const std::string log = dir + "/psnr.log";
  RunResult psnr = RunProgram(
      Which("ffmpeg"),
      {"-v", "error", "-i", webm, "-i", mkv, "-lavfi",
       "[1:v]scale=out_color_matrix=bt709:out_range=tv:flags=accurate_rnd+full_chroma_int,"
       "format=yuv444p,scale=1600:1200:flags=neighbor,format=yuv420p,setsar=1,settb=1/125875,"
       "setpts=N*1796[ref];[0:v]settb=1/125875,setpts=N*1796[out];[out][ref]psnr=stats_file=" +
           log,
       "-f", "null", "-"},
      "");
  ASSERT_EQ(psnr.exit_code, 0) << psnr.err;
  std::stringstream stats(ReadFile(log));
  int compared = 0;
  for (std::string line; std::getline(stats, line); ++compared) {
    size_t at = line.find("psnr_y:");
    ASSERT_NE(at, std::string::npos) << line;
    const std::string value = line.substr(at + 7, line.find(' ', at) - at - 7);
    if (value != "inf") {
      EXPECT_GT(std::atof(value.c_str()), 30.0) << line;
    }
  }
  EXPECT_EQ(compared, frames);

  double picture_s = FirstFrameTime(webm, "v:0"), sound_s = FirstFrameTime(webm, "a:0");
  EXPECT_NEAR(picture_s, 0.0, 0.001);
  EXPECT_NEAR(sound_s, picture_s, 0.001);
  const double expected_s = frames * static_cast<double>(pc::kDotsPerFrame) / pc::kDotClockHz;
  RunResult pcm =
      RunProgram(Which("ffmpeg"),
                 {"-v", "error", "-i", webm, "-map", "0:a", "-f", "s16le", "-ac", "1", "-"}, "");
  EXPECT_NEAR(static_cast<double>(pcm.out.size()) / 2 / 48'000, expected_s, 0.03);
  EXPECT_NE(pcm.out.find_first_not_of('\0'), std::string::npos) << "the music is in it";
  std::vector<std::string> files = FilesIn(dir);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"clip.mkv", "clip.webm", "psnr.log"}));
}

// The processes whose parent is `parent`.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const std::string& name : FilesIn("/proc")) {
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = ReadFile("/proc/" + name + "/stat");
    size_t end = stat.rfind(')');
    if (end == std::string::npos) continue;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + end + 1, " %*c %d", &ppid) == 1 && ppid == parent) {
      children.push_back(std::atoi(name.c_str()));
    }
  }
  return children;
}

// A stop while a .webm's stretches are coded side by side: every coder goes with the run, and
// nothing is left, neither the recording nor the file of any stretch or of the sound.
TEST(WholeShowRecording, AStopWhileTheWebmsStretchesAreCodedLeavesNothing) {
  ScratchDir dir_scratch;
  const std::string dir = dir_scratch.path();
  {
    std::FILE* keys = std::fopen((dir + "/keys").c_str(), "w");
    std::fputs("\n\n", keys);
    std::fclose(keys);
  }
  pid_t pid = SpawnProgram({VELMORA_EXE, "--record", dir + "/r.webm", "--sound", "sbpro"}, {},
                           dir + "/run.out", dir + "/keys");
  auto stretches = [&] {
    std::vector<std::string> files = FilesIn(dir);
    return std::count_if(files.begin(), files.end(), [](const std::string& name) {
      return name.ends_with(".stretch.velmora-part");
    });
  };
  std::vector<pid_t> coders;
  EXPECT_TRUE(WaitUntil("two stretches and their coders", std::chrono::seconds(30), [&] {
    coders = ChildrenOf(pid);
    return stretches() >= 2 && coders.size() >= 3;  // two stretches and the sound at least
  }));
  int status = StopProgram(pid, SIGTERM);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  for (pid_t coder : coders) EXPECT_NE(kill(coder, 0), 0) << "ffmpeg " << coder << " is left";
  EXPECT_NE(ReadFile(dir + "/run.out.err")
                .find("velmora: --record: " + dir + "/r.webm was not written: stopped by SIGTERM"),
            std::string::npos)
      << ReadFile(dir + "/run.out.err");
  std::vector<std::string> files = FilesIn(dir);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"keys", "run.out", "run.out.err"}));
}

// The viewer's capture, as the run's outputs make it: into the videos folder under a name that
// nothing has, not even a link that leads nowhere; its messages name the capture, never an
// option; and it counts as captured only when the finished file is whole.
class Capture : public testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    old_path_ = path != nullptr ? path : "";
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    unsetenv("XDG_VIDEOS_DIR");
  }
  // Captures the short recording into `videos`: true with its path, or false with the reason.
  bool CaptureShort(const std::string& videos, std::string* path, std::string* error) {
    setenv("XDG_VIDEOS_DIR", videos.c_str(), 1);
    RunOutputs outputs;
    if (!outputs.StartCapture(path, error)) return false;
    PlayShort(&ShowGate(), &ShowGate());
    return outputs.StopCapture(path, error);
  }

  std::string old_path_;
};

TEST_F(Capture, NeverUnderALinkThatLeadsNowhere) {
  ScratchDir videos;
  std::time_t now = std::time(nullptr);
  std::vector<std::string> planted;
  for (std::time_t t = now; t < now + 10; ++t) {
    planted.push_back(videos / TimeStampedName(t, 1, "mkv"));
    ASSERT_EQ(symlink("nowhere", planted.back().c_str()), 0);
  }
  std::string path, error;
  ASSERT_TRUE(CaptureShort(videos.path(), &path, &error)) << error;
  EXPECT_EQ(std::find(planted.begin(), planted.end(), path), planted.end()) << path;
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(Probe(path, "v:0")["codec_name"], "h264");
  EXPECT_EQ(FilesIn(videos.path()).size(), planted.size() + 1);
}

TEST_F(Capture, ItsMessagesNameTheCapture) {
  ScratchDir videos, empty;
  setenv("PATH", empty.path().c_str(), 1);
  std::string path, error;
  EXPECT_FALSE(CaptureShort(videos.path(), &path, &error));
  EXPECT_EQ(error, "cannot capture: cannot start ffmpeg: No such file or directory");
  EXPECT_TRUE(FilesIn(videos.path()).empty());
}

TEST_F(Capture, ShortOfRoomAtItsEndIsNotCaptured) {
  ScratchDir dir;
  FullDisk disk(dir / "videos", "256k");
  if (!disk.mounted()) GTEST_SKIP() << FullDisk::kSkipped;
  const std::string videos = dir / "videos";
  {
    std::FILE* f = std::fopen((videos + "/filler").c_str(), "wb");
    std::string filler((256 - 4) * 1024, 'x');
    std::fwrite(filler.data(), 1, filler.size(), f);
    std::fclose(f);
  }
  std::string path, error;
  EXPECT_FALSE(CaptureShort(videos, &path, &error));
  EXPECT_TRUE(error.starts_with("the capture failed: ")) << error;
  EXPECT_NE(error.find("No space left on device; " + path + " was not written"), std::string::npos)
      << error;
  EXPECT_EQ(FilesIn(videos), std::vector<std::string>{"filler"});
}

}  // namespace
