// --record FILE: the show from its first mode-13h frame to the return to text mode, with the
// sound card's output as its sound track, encoded by the ffmpeg program (.mkv: lossless H.264
// RGB 320 x 200 with a 5:6 pixel aspect and FLAC; .mp4: H.264 1600 x 1200 by 5 x 6 nearest
// neighbour, BT.709 yuv420p, constant quantizer 21, and AAC). Frames go through a pipe as
// they come; the sound is gathered in a file and muxed in when the show has ended. Everything
// is written under temporary names and the file asked for appears only when it is complete.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/outputs/output_file.h"
#include "pc/sinks.h"
#include "pc/soundcard.h"
#include "pc/vga.h"

// Frames per second of the 70 Hz mode as an exact ratio: the dot clock over the dots of a frame.
inline constexpr int64_t kFrameRateNum = pc::kDotClockHz;
inline constexpr int64_t kFrameRateDen = pc::kDotsPerFrame;

// The ffmpeg argument lists (without the program name), for the encoding pass that reads raw
// 320 x 200 RGB frames from file descriptor 3 and for the pass that muxes in the sound.
std::vector<std::string> EncodeArguments(bool mp4, const std::string& video_path);
std::vector<std::string> MuxArguments(bool mp4, const std::string& video_path,
                                      const std::string& audio_path, int rate_hz, int channels,
                                      const std::string& out_path);
// Sample frames that cover `frames` video frames at `rate_hz`, rounded to the nearest.
int64_t SampleFramesFor(int64_t frames, int rate_hz);

class Recorder : public pc::FrameSink, public pc::SoundSink, public pc::TraceSink,
                 public PendingOutput {
 public:
  ~Recorder() override;
  // Starts the encoder; on failure `error` says why and nothing is left behind. Trace events
  // are passed on to `forward` (may be null).
  bool Open(const std::string& path, pc::TraceSink* forward, std::string* error);
  void OnFrame(const pc::Frame& frame) override;
  void OnSamples(const int16_t* samples, size_t frames, int channels, int rate_hz,
                 pc::Picos time_ps) override;
  void OnTrace(std::string_view event, std::string_view name, pc::Picos time_ps,
               int32_t tick) override;
  // Called at exit with the program's exit code: completes the file under its temporary name
  // and hands it to the end of the run (AddPendingOutput), or (after a failure, or when the
  // show did not run to its end) removes everything and says why in `error`.
  bool Finish(int exit_code, std::string* error);
  // Renames the file into place; Settle says what was recorded.
  bool Commit(std::string* error) override;
  void Undo() override;
  void Settle() override;
  // Stops the encoder and removes every temporary.
  void Discard() override;
  std::string Describe() const override { return "--record: " + path_; }

 private:
  struct Block {
    pc::Picos time_ps;
    std::vector<int16_t> samples;
  };
  void WriteFrame(const pc::Frame& frame);
  void AddSamples(const int16_t* samples, int64_t frames, pc::Picos time_ps);
  bool WriteSilence(int64_t frames);
  void Fail(const std::string& why);
  void Progress(bool force_line);
  bool CompleteAudio(std::string* error);
  bool Mux(std::string* error);

  std::string path_;
  OutputClaim claim_;
  // The encoded pictures, the sound track and the finished file, each made by this run.
  Temporary video_, audio_file_, out_;
  PlacedFile placed_;
  int errors_fd_ = -1;  // ffmpeg's standard error
  bool finish_done_ = false;  // Finish has run
  bool unfinished_ = false;   // the show ended before its end: nothing was encoded
  bool mp4_ = false;
  pc::TraceSink* forward_ = nullptr;
  pid_t encoder_ = -1;
  int video_fd_ = -1;
  std::FILE* audio_ = nullptr;
  bool failed_ = false, ended_ = false;
  bool progress_done_ = false;  // the bar's last line is written and ended
  std::string failure_;
  std::vector<uint8_t> rgb_;
  int64_t frames_ = 0;
  pc::Picos start_ps_ = 0, last_ps_ = 0;
  int32_t tick_ = 0;
  int rate_hz_ = 0, channels_ = 0;
  int64_t samples_written_ = 0;
  std::vector<Block> pending_;  // sound that came before the first frame
  std::string part_;
  bool progress_tty_ = false;
  int64_t wall_start_ns_ = 0, wall_progress_ns_ = 0;
};

// From the signal handler: stops ffmpeg (async-signal-safe); the temporaries are removed with
// every other remembered path.
void AbortRecordingFromSignal();
