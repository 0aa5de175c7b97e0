// The recorder: frames to ffmpeg through a pipe, sound to a file, then one more ffmpeg run to
// mux the two, all under temporary names until the finished file is renamed into place.
#include "host/outputs/recorder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "host/shared/pacer.h"
#include "host/shared/start_points.h"
#include "host/outputs/write_all.h"
#include "pc/vga.h"
#include "system/tick.h"

namespace {

constexpr int kWidth = pc::kMode13Width;
constexpr int kHeight = pc::kMode13Height;
constexpr int kSilentRateHz = 44'100;   // the sound track when the card played nothing

// The encoder running, for the signal handler to stop.
volatile pid_t running_ffmpeg = -1;

// ffmpeg's own lines, kept apart from ours: the last one says why it failed.
std::string LastLineOf(int fd) {
  char text[8192];
  off_t size = lseek(fd, 0, SEEK_END);
  off_t from = size > static_cast<off_t>(sizeof text) ? size - static_cast<off_t>(sizeof text) : 0;
  ssize_t n = size > 0 ? pread(fd, text, sizeof text, from) : 0;
  std::string all(text, n > 0 ? static_cast<size_t>(n) : 0);
  while (!all.empty() && (all.back() == '\n' || all.back() == '\r' || all.back() == ' ')) {
    all.pop_back();
  }
  std::string line = all.substr(all.find_last_of("\r\n") == std::string::npos ? 0 : all.find_last_of("\r\n") + 1);
  // "[matroska @ 0x55d0c8a0] Error ...": the muxer's tag says nothing to the user.
  if (line.starts_with("[") && line.find("] ") != std::string::npos) line = line.substr(line.find("] ") + 2);
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return line.size() > 300 ? line.substr(0, 300) : line;
}

// Starts ffmpeg with `args` (no shell), its standard input on /dev/null, each descriptor of
// `fds` (the run's own, the file names ffmpeg is given are /dev/fd/N) at its number, and its
// standard error into `errors`. The child is recorded for the signal handler before a stop can
// come: the ending signals are held from before fork until then, and the child takes their
// default actions before it lets them in. Returns the process, or -1 with `error` set.
pid_t StartFfmpeg(const std::vector<std::string>& args, const std::vector<std::pair<int, int>>& fds,
                  int errors, std::string* error) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    *error = std::string("cannot start ffmpeg: ") + std::strerror(errno);
    return -1;
  }
  std::vector<char*> argv{const_cast<char*>("ffmpeg")};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  {
    HoldEndingSignals hold;
    pid = fork();
    if (pid == 0) {
      for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGTSTP}) {
        signal(sig, SIG_DFL);
      }
      setpgid(0, 0);  // Ctrl-C reaches the show, which stops ffmpeg itself
      pthread_sigmask(SIG_SETMASK, &hold.before(), nullptr);
      int null_fd = open("/dev/null", O_RDWR);
      // Out of the way of the numbers they go to first, then to them.
      std::vector<int> high;
      for (const auto& [from, to] : fds) high.push_back(fcntl(from, F_DUPFD_CLOEXEC, 64));
      dup2(null_fd, STDIN_FILENO);
      dup2(null_fd, STDOUT_FILENO);
      if (errors >= 0) dup2(errors, STDERR_FILENO);
      for (size_t i = 0; i < fds.size(); ++i) dup2(high[i], fds[i].second);
      execvp("ffmpeg", argv.data());
      int code = errno;
      (void)!write(report[1], &code, sizeof code);
      _exit(127);
    }
    if (pid > 0) running_ffmpeg = pid;
  }
  close(report[1]);
  int code = 0;
  ssize_t n = pid > 0 ? read(report[0], &code, sizeof code) : -1;
  close(report[0]);
  if (pid < 0 || n > 0) {
    if (pid > 0) waitpid(pid, nullptr, 0);
    running_ffmpeg = -1;
    *error = std::string("cannot start ffmpeg: ") + std::strerror(pid < 0 ? errno : code);
    return -1;
  }
  return pid;
}

// Waits for ffmpeg; false with `error` when it did not end well (with its last line, the
// cause, from `errors`).
bool WaitFfmpeg(pid_t pid, int errors, std::string* error) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  running_ffmpeg = -1;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  *error = WIFEXITED(status) ? "ffmpeg failed (exit code " + std::to_string(WEXITSTATUS(status)) + ")"
                             : "ffmpeg was stopped by signal " + std::to_string(WTERMSIG(status)) +
                                   " (" + strsignal(WTERMSIG(status)) + ")";
  if (errors >= 0) {
    if (std::string cause = LastLineOf(errors); !cause.empty()) *error += ": " + cause;
  }
  return false;
}

// Writes to the encoder's pipe. SIGPIPE is held back meanwhile (and taken if the write raised
// it): an encoder that died shows as EPIPE here, while a closed standard output still stops
// the run by its signal.
bool WriteToEncoder(int fd, const uint8_t* data, size_t size) {
  sigset_t pipe_signal, before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  bool ok = WriteAll(fd, data, size);
  int err = errno;
  if (!ok && err == EPIPE) {
    timespec now{0, 0};
    sigtimedwait(&pipe_signal, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = err;
  return ok;
}

std::string Clock(double seconds) {
  int s = static_cast<int>(seconds + 0.5);
  char text[16];
  std::snprintf(text, sizeof text, "%d:%02d", s / 60, s % 60);
  return text;
}

}  // namespace

std::vector<std::string> EncodeArguments(bool mp4, const std::string& video_path) {
  std::vector<std::string> args = {
      "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
      "-f", "rawvideo", "-pixel_format", "rgb24", "-video_size",
      std::to_string(kWidth) + "x" + std::to_string(kHeight),
      "-framerate", std::to_string(kFrameRateNum) + "/" + std::to_string(kFrameRateDen),
      "-i", "pipe:3"};
  const std::string square_width = std::to_string(kWidth * pc::kMode13PixelWidth);
  const std::string square_height = std::to_string(kHeight * pc::kMode13PixelHeight);
  const std::string pixel_aspect = "setsar=" + std::to_string(pc::kMode13PixelWidth) + "/" +
                                   std::to_string(pc::kMode13PixelHeight);
  if (mp4) {
    // RGB to BT.709 limited-range YUV at 320 x 200, where it is 64,000 pixels, not 1.9 million;
    // then nearest neighbour to exactly 5 x 6, tagged so. The luma is what converting after the
    // scale gives, to the bit. x264's "superfast" preset at a constant quantizer of 21, with
    // no scene-cut detection, adaptive B-frames or weighted prediction: then x264 needs no
    // half-size look-ahead picture, whose making in ffmpeg's own thread bounded the speed.
    // Against "superfast" at CRF 18: 3.7 dB more luma PSNR over the show (49.9 dB) for a file
    // 1.24 times the size and 0.64 times the processor time; "medium" takes three times as long.
    args.insert(args.end(),
                {"-vf",
                 "scale=out_color_matrix=bt709:out_range=tv:flags=accurate_rnd+full_chroma_int,"
                 "format=yuv444p,scale=" + square_width + ":" + square_height +
                     ":flags=neighbor,format=yuv420p,setsar=1",
                 "-c:v", "libx264", "-preset", "superfast", "-qp", "21", "-x264-params",
                 "scenecut=0:b-adapt=0:weightp=0",
                 "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
                 "-color_range", "tv"});
  } else {
    // Lossless H.264 in RGB (the High 4:4:4 Predictive profile at QP 0): the frames decode to
    // the very bytes sent, in a file the size of FFV1's with its range coder, at three times
    // its speed.
    args.insert(args.end(), {"-vf", pixel_aspect, "-c:v", "libx264rgb", "-qp", "0", "-preset",
                             "ultrafast", "-pix_fmt", "rgb24"});
  }
  args.insert(args.end(), {"-f", "nut", video_path});
  return args;
}

std::vector<std::string> MuxArguments(bool mp4, const std::string& video_path,
                                      const std::string& audio_path, int rate_hz, int channels,
                                      const std::string& out_path) {
  std::vector<std::string> args = {
      "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", video_path,
      "-f", "s16le", "-ar", std::to_string(rate_hz), "-ac", std::to_string(channels),
      "-i", audio_path, "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy"};
  if (mp4) {
    args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k", "-video_track_timescale", "125875",
                             "-movflags", "+faststart", "-f", "mp4"});
  } else {
    args.insert(args.end(), {"-aspect", "4:3", "-c:a", "flac", "-f", "matroska"});
  }
  args.push_back(out_path);
  return args;
}

int64_t SampleFramesFor(int64_t frames, int rate_hz) {
  __int128 num = static_cast<__int128>(frames) * kFrameRateDen * rate_hz;
  return static_cast<int64_t>((num + kFrameRateNum / 2) / kFrameRateNum);
}

Recorder::~Recorder() { Discard(); }

bool Recorder::Open(const std::string& path, pc::TraceSink* forward, std::string* error) {
  path_ = path;
  mp4_ = path.ends_with(".mp4");
  forward_ = forward;
  // Checked before the show: a folder or special file under that name, a folder that cannot be
  // written, a name another run is recording to.
  Target target;
  if (!CheckOutputTarget("--record", path, false, &target, error)) return false;
  if (!claim_.TakeFile("--record", path, error)) return false;
  // ffmpeg is given none of the names: only descriptors of files this run made (/dev/fd/N).
  int err = 0;
  if (!MakeTemporary(path, "video", &video_, &err) ||
      !MakeTemporary(path, "audio", &audio_file_, &err) ||
      !MakeTemporary(path, nullptr, &out_, &err)) {
    *error = WriteFailure("--record", path, err);
    Discard();
    return false;
  }
  int audio_fd = fcntl(audio_file_.fd, F_DUPFD_CLOEXEC, 3);
  audio_ = audio_fd >= 0 ? fdopen(audio_fd, "wb") : nullptr;
  errors_fd_ = memfd_create("ffmpeg-errors", MFD_CLOEXEC);
  if (audio_ == nullptr || errors_fd_ < 0) {
    *error = WriteFailure("--record", path, errno);
    if (audio_ == nullptr && audio_fd >= 0) close(audio_fd);
    Discard();
    return false;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *error = std::string("--record: ") + std::strerror(errno);
    Discard();
    return false;
  }
  fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  encoder_ = StartFfmpeg(EncodeArguments(mp4_, "file:/dev/fd/4"), {{fds[0], 3}, {video_.fd, 4}},
                         errors_fd_, error);
  close(fds[0]);
  if (encoder_ < 0) {
    close(fds[1]);
    *error = "--record: " + *error;
    Discard();
    return false;
  }
  video_fd_ = fds[1];
  rgb_.resize(kWidth * kHeight * 3);
  progress_tty_ = isatty(STDERR_FILENO);
  return true;
}

void Recorder::OnFrame(const pc::Frame& frame) {
  if (ended_ || failed_) return;
  if (frame.mode != pc::VideoMode::kMode13) {
    if (frames_ > 0) ended_ = true;  // back to text: the show is over
    return;
  }
  if (frames_ == 0) {
    start_ps_ = frame.time_ps;
    wall_start_ns_ = WallNowNs();
    std::vector<Block> pending = std::move(pending_);
    for (const Block& b : pending) {
      AddSamples(b.samples.data(), static_cast<int64_t>(b.samples.size()) / channels_, b.time_ps);
    }
  }
  last_ps_ = frame.time_ps;
  tick_ = frame.tick;
  WriteFrame(frame);
  ++frames_;
  Progress(false);
}

void Recorder::WriteFrame(const pc::Frame& frame) {
  // Each colour padded to four bytes, so that a pixel is one four-byte store (its fourth byte
  // is overwritten by the next pixel; the last pixel takes three).
  uint8_t colours[256][4];
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) {
      colours[i][c] = pc::DacTo8Bit(frame.dac[i * 3 + c]);
    }
    colours[i][3] = 0;
  }
  uint8_t* out = rgb_.data();
  const int last = kWidth * kHeight - 1;
  for (int i = 0; i < last; ++i, out += 3) std::memcpy(out, colours[frame.pixels[i]], 4);
  std::memcpy(out, colours[frame.pixels[last]], 3);
  if (!WriteToEncoder(video_fd_, rgb_.data(), rgb_.size())) {
    // The encoder died: its end says why, and the run stops at once.
    std::string why = std::string("ffmpeg stopped taking frames: ") + std::strerror(errno);
    close(video_fd_);
    video_fd_ = -1;
    WaitFfmpeg(encoder_, errors_fd_, &why);  // its end is the reason, when it did not end well
    encoder_ = -1;
    Fail(why);
  }
}

void Recorder::OnSamples(const int16_t* samples, size_t frames, int channels, int rate_hz,
                         pc::Picos time_ps) {
  if (failed_ || frames == 0 || channels <= 0 || rate_hz <= 0) return;
  if (rate_hz_ == 0) {
    rate_hz_ = rate_hz;
    channels_ = channels;
  }
  if (rate_hz != rate_hz_ || channels != channels_) return;  // one format per sound track
  if (frames_ == 0) {
    // Before the first frame: keep the last few seconds until the start is known.
    pending_.push_back(Block{time_ps, std::vector<int16_t>(samples, samples + frames * channels)});
    if (pending_.size() > 512) pending_.erase(pending_.begin());
    return;
  }
  AddSamples(samples, static_cast<int64_t>(frames), time_ps);
}

// Places a block by its machine time; a block within two samples of where the track has got to
// is taken as following on, a gap is filled with silence, an overlap is cut.
void Recorder::AddSamples(const int16_t* samples, int64_t frames, pc::Picos time_ps) {
  __int128 offset = static_cast<__int128>(time_ps - start_ps_) * rate_hz_;
  int64_t at = static_cast<int64_t>(offset >= 0 ? offset / pc::kPicosPerSecond
                                                : -((-offset) / pc::kPicosPerSecond));
  int64_t skip = 0;
  if (at > samples_written_ + 2) {
    if (!WriteSilence(at - samples_written_)) return;
  } else if (at < samples_written_ - 2) {
    skip = std::min(frames, samples_written_ - at);
  }
  int64_t count = frames - skip;
  if (count <= 0) return;
  size_t values = static_cast<size_t>(count) * channels_;
  if (std::fwrite(samples + skip * channels_, sizeof(int16_t), values, audio_) != values) {
    Fail("cannot write " + ShownName(path_) + ": " + std::strerror(errno));
    return;
  }
  samples_written_ += count;
}

bool Recorder::WriteSilence(int64_t frames) {
  static const int16_t kZeros[4096] = {};
  int64_t values = frames * channels_;
  while (values > 0) {
    size_t n = static_cast<size_t>(std::min<int64_t>(values, 4096));
    if (std::fwrite(kZeros, sizeof(int16_t), n, audio_) != n) {
      Fail("cannot write " + ShownName(path_) + ": " + std::strerror(errno));
      return false;
    }
    values -= static_cast<int64_t>(n);
  }
  samples_written_ += frames;
  return true;
}

void Recorder::OnTrace(std::string_view event, std::string_view name, pc::Picos time_ps,
                       int32_t tick) {
  if (forward_ != nullptr) forward_->OnTrace(event, name, time_ps, tick);
  if (event == "enter" && !ended_) {
    part_ = std::string(name);
    Progress(true);
  }
  // Back to text after the show: the bar is complete and its line ends before the closing box.
  if (event == "mode" && name == "text" && frames_ > 0 && !ended_) {
    ended_ = true;
    tick_ = kShowLastTick;
    Progress(true);
    if (progress_tty_) std::fputc('\n', stderr);
    progress_done_ = true;
  }
}

void Recorder::Fail(const std::string& why) {
  if (failed_) return;
  failed_ = true;
  failure_ = why;
  NoteOutputFailed();
}

// On a terminal a bar redrawn in place; otherwise one line as each part begins.
void Recorder::Progress(bool force_line) {
  int64_t now = WallNowNs();
  if (progress_tty_ ? (!force_line && now - wall_progress_ns_ < 100'000'000) : !force_line) {
    return;
  }
  wall_progress_ns_ = now;
  double shown_s = frames_ > 0 ? static_cast<double>(last_ps_ - start_ps_) / 1e12 : 0.0;
  double wall_s = frames_ > 0 ? static_cast<double>(now - wall_start_ns_) / 1e9 : 0.0;
  double speed = wall_s > 0.0 ? shown_s / wall_s : 0.0;
  int32_t tick = std::clamp(tick_, 0, kShowLastTick);
  int percent = static_cast<int>(int64_t{tick} * 100 / kShowLastTick);
  double left_s = speed > 0.0 ? (kShowLastTick - tick) / double{kTickRateHz} / speed : 0.0;
  char line[256];
  if (progress_tty_) {
    char bar[21];
    int filled = percent / 5;
    for (int i = 0; i < 20; ++i) bar[i] = i < filled ? '#' : '.';
    bar[20] = '\0';
    std::snprintf(line, sizeof line, "\r\x1b[K[%s] %-14s %3d%%  %6lld frames  %5.1fx  %s left",
                  bar, part_.c_str(), percent, static_cast<long long>(frames_), speed,
                  Clock(left_s).c_str());
  } else {
    std::snprintf(line, sizeof line, "velmora: recording %s: %d%%, %lld frames, %.1fx real time\n",
                  part_.c_str(), percent, static_cast<long long>(frames_), speed);
  }
  std::fputs(line, stderr);
  std::fflush(stderr);
}

bool Recorder::CompleteAudio(std::string* error) {
  if (rate_hz_ == 0) {
    rate_hz_ = kSilentRateHz;
    channels_ = 2;
  }
  int64_t total = SampleFramesFor(frames_, rate_hz_);
  if (samples_written_ < total && !WriteSilence(total - samples_written_)) {
    *error = failure_;
    return false;
  }
  bool ok = std::fflush(audio_) == 0;
  if (ok && samples_written_ > total) {
    ok = ftruncate(fileno(audio_), static_cast<off_t>(total * channels_ * 2)) == 0;
  }
  ok = std::fclose(audio_) == 0 && ok;
  audio_ = nullptr;
  if (!ok) *error = "cannot write " + ShownName(path_) + ": " + std::strerror(errno);
  return ok;
}

bool Recorder::Mux(std::string* error) {
  if (ftruncate(errors_fd_, 0) != 0) return false;
  pid_t pid = StartFfmpeg(
      MuxArguments(mp4_, "file:/dev/fd/3", "file:/dev/fd/4", rate_hz_, channels_, "file:/dev/fd/5"),
      {{video_.fd, 3}, {audio_file_.fd, 4}, {out_.fd, 5}}, errors_fd_, error);
  if (pid < 0) return false;
  if (!WaitFfmpeg(pid, errors_fd_, error)) return false;
  // On the disk before it is renamed into place.
  if (fsync(out_.fd) != 0) {
    *error = "cannot write " + ShownName(path_) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool Recorder::Finish(int exit_code, std::string* error) {
  if (finish_done_) return true;
  finish_done_ = true;
  if (progress_tty_ && !progress_done_) {
    if (frames_ > 0) Progress(true);
    std::fputc('\n', stderr);
  }
  if (video_fd_ >= 0) close(video_fd_);
  video_fd_ = -1;
  std::string why;
  if (encoder_ > 0) {
    bool encoded = WaitFfmpeg(encoder_, errors_fd_, &why);
    encoder_ = -1;
    if (!encoded) Fail(why);
  }
  if (!failed_ && (frames_ == 0 || exit_code != 0)) {
    // The show did not run to its end: nothing to encode, and the end of the run drops it
    // with the other outputs.
    unfinished_ = true;
    AddPendingOutput(this);
    return true;
  }
  if (!failed_ && !CompleteAudio(&why)) Fail(why);
  if (!failed_ && !Mux(&why)) Fail(why);
  if (failed_) {
    *error = "--record: " + failure_ + "; " + ShownName(path_) + " was not written";
    Discard();
    return false;
  }
  AddPendingOutput(this);
  return true;
}

bool Recorder::Commit(std::string* error) {
  if (unfinished_) {
    *error = "--record: " + ShownName(path_) + " was not written: the show did not run to its end";
    return false;
  }
  if (int err = placed_.Place(out_.path, path_); err != 0) {
    *error = WriteFailure("--record", path_, err);
    return false;
  }
  return true;
}

void Recorder::Undo() { placed_.Undo(); }

void Recorder::Settle() {
  placed_.Settle();
  ForgetPath(out_.slot);  // the file is in place under its name
  out_.slot = -1;
  Discard();
  double shown_s = static_cast<double>(frames_) * kFrameRateDen / kFrameRateNum;
  double wall_s = static_cast<double>(WallNowNs() - wall_start_ns_) / 1e9;
  std::fprintf(stderr, "velmora: recorded %s: %lld frames, %s of show in %.1f s (%.1fx real time)\n",
               ShownName(path_).c_str(), static_cast<long long>(frames_), Clock(shown_s).c_str(),
               wall_s, wall_s > 0 ? shown_s / wall_s : 0.0);
}

// Stops the encoder if it still runs and removes every temporary and the claim.
void Recorder::Discard() {
  if (video_fd_ >= 0) close(video_fd_);
  video_fd_ = -1;
  if (encoder_ > 0) {
    kill(encoder_, SIGKILL);
    waitpid(encoder_, nullptr, 0);
    encoder_ = -1;
    running_ffmpeg = -1;
  }
  if (audio_ != nullptr) {
    std::fclose(audio_);
    audio_ = nullptr;
  }
  for (Temporary* temp : {&video_, &audio_file_, &out_}) RemoveTemporary(temp);
  if (errors_fd_ >= 0) close(errors_fd_);
  errors_fd_ = -1;
  claim_.Release();
}

void AbortRecordingFromSignal() {
  pid_t pid = running_ffmpeg;
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  // Gone before its files are removed, so that it cannot make one again after that.
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}
