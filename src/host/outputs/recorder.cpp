// The recorder: frames and sound to one ffmpeg process through two pipes, into a temporary
// file this run made until the finished file is renamed into place.
#include "host/outputs/recorder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>

#include "host/shared/pacer.h"
#include "host/shared/start_points.h"
#include "pc/vga.h"
#include "system/tick.h"

namespace {

constexpr int kSilentRateHz = 44'100;
// How long a pipe may take nothing before the encoder is asked whether it failed.
constexpr int kStalledPollMs = 250;  // the sound track when the card played nothing
// The graphics frames kept while no sound has come: a card that has played nothing by then
// plays nothing, and the sound track is silence.
constexpr size_t kWaitGraphicsFrames = 70;
// Text frames kept at most before the encoder is started anyway.
constexpr size_t kWaitFrames = 4'096;
// How far the frames sent stay behind the frames taken (a second and a half), and how late
// sound may come for a moment before that moment is taken to be silent (half a second): the
// sound sent is then always a second ahead of the pictures sent.
constexpr size_t kLeadFrames = 105;
constexpr int64_t kLateSoundFrames = 35;

// The encoder running, for the signal handler to stop.
volatile pid_t running_ffmpeg = -1;

// Whether execvp would find ffmpeg: checked before the show, so that a missing encoder is said
// before anything runs.
bool FfmpegFound(std::string* error) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/ffmpeg";
    if (access(candidate.c_str(), X_OK) == 0) return true;
  }
  *error = std::string("cannot start ffmpeg: ") + std::strerror(ENOENT);
  return false;
}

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
  std::string line =
      all.substr(all.find_last_of("\r\n") == std::string::npos ? 0 : all.find_last_of("\r\n") + 1);
  // "[matroska @ 0x55d0c8a0] Error ...": the muxer's tag says nothing to the user.
  if (line.starts_with("[") && line.find("] ") != std::string::npos)
    line = line.substr(line.find("] ") + 2);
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
      for (int sig :
           {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGTSTP}) {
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
  *error = WIFEXITED(status)
               ? "ffmpeg failed (exit code " + std::to_string(WEXITSTATUS(status)) + ")"
               : "ffmpeg was stopped by signal " + std::to_string(WTERMSIG(status)) + " (" +
                     strsignal(WTERMSIG(status)) + ")";
  if (errors >= 0) {
    if (std::string cause = LastLineOf(errors); !cause.empty()) *error += ": " + cause;
  }
  return false;
}

std::string Clock(double seconds) {
  int s = static_cast<int>(seconds + 0.5);
  char text[16];
  std::snprintf(text, sizeof text, "%d:%02d", s / 60, s % 60);
  return text;
}

}  // namespace

Recorder::~Recorder() { Discard(); }

bool Recorder::Open(const std::string& path, pc::TraceSink* forward, std::string* error,
                    RecordChoice choice) {
  path_ = path;
  std::optional<RecordFormat> format = RecordFormatOf(path);
  if (!format) {
    *error = "--record: the file must end in " + RecordExtensions() + ": " + path;
    return false;
  }
  format_ = *format;
  choice_ = choice;
  size_ = RecordFrameSizeFor(!choice.graphics_only);
  forward_ = forward;
  // Checked before the show: a folder or special file under that name, a folder that cannot be
  // written, a name another run is recording to, no encoder to run.
  Target target;
  if (!CheckOutputTarget("--record", path, false, &target, error)) return false;
  if (!claim_.TakeFile("--record", path, error)) return false;
  gif_ = format_ == RecordFormat::kGif;
  std::string why;
  if (!gif_ && !FfmpegFound(&why)) {
    *error = "--record: " + why;
    Discard();
    return false;
  }
  // ffmpeg is given none of the names: only a descriptor of the file this run made (/dev/fd/5).
  int err = 0;
  if (!MakeTemporary(path, nullptr, &out_, &err)) {
    *error = WriteFailure("--record", path, err);
    Discard();
    return false;
  }
  errors_fd_ = memfd_create("ffmpeg-errors", MFD_CLOEXEC);
  if (errors_fd_ < 0) {
    *error = WriteFailure("--record", path, errno);
    Discard();
    return false;
  }
  rgb_.resize(static_cast<size_t>(size_.width) * size_.height * 3);
  progress_tty_ = isatty(STDERR_FILENO);
  return true;
}

// Which frames the recording holds: every frame from the first it sees, or (graphics only) the
// mode-13h frames up to the return to text.
bool Recorder::Wanted(const pc::Frame& frame) {
  if (ended_ || failed_) return false;
  const std::optional<SeekPoint>& until = choice_.until;
  if (until && until->tick >= 0 && frame.mode == pc::VideoMode::kMode13 &&
      frame.tick >= until->tick) {
    ended_ = clipped_ = true;
    return false;
  }
  if (frame.mode == pc::VideoMode::kMode13 || !choice_.graphics_only) return true;
  if (graphics_frames_ > 0) ended_ = true;  // back to text: the show is over
  return false;
}

void Recorder::OnFrame(const pc::Frame& frame) {
  if (!Wanted(frame)) return;
  if (frames_ == 0) {
    start_ps_ = frame.time_ps;
    wall_start_ns_ = WallNowNs();
    std::vector<Block> pending = std::move(pending_);
    for (const Block& b : pending) {
      AddSamples(b.samples.data(), static_cast<int64_t>(b.samples.size()) / channels_, b.time_ps);
    }
  }
  last_ps_ = frame.time_ps;
  last_number_ = frame.number;
  const bool graphics = frame.mode == pc::VideoMode::kMode13;
  if (graphics) {
    tick_ = frame.tick;
    ++graphics_frames_;
  }
  ++frames_;
  if (gif_ && frames_ * kFrameRateDen > int64_t{kGifMaxSeconds} * kFrameRateNum) {
    Fail("a .gif keeps every picture whole and has no sound: this clip passes the " +
         std::to_string(kGifMaxSeconds) +
         " s it is made for (end it sooner with --until, or "
         "record .webm or .mp4)");
    return;
  }
  if (!spare_.empty()) {
    queue_.push_back(std::move(spare_.back()));
    spare_.pop_back();
  } else {
    queue_.emplace_back();
  }
  queue_.back().Take(frame);
  if (encoder_ < 0 && (rate_hz_ != 0 || queue_.size() >= kWaitFrames ||
                       static_cast<size_t>(graphics_frames_) >= kWaitGraphicsFrames)) {
    StartEncoder();
  }
  Pump(false);
  Progress(false);
}

// Once the sound's rate is known (or known to be none): the encoder.
void Recorder::StartEncoder() {
  if (encoder_ > 0 || gif_started_ || failed_) return;
  if (gif_) {
    gif_started_ = true;
    if (!gif_writer_.Start(out_.fd, size_.width, size_.height)) {
      Fail("cannot write " + ShownName(path_) + ": " + std::strerror(errno));
    }
    return;
  }
  if (rate_hz_ == 0) {
    rate_hz_ = kSilentRateHz;
    channels_ = 2;
  }
  int video[2], audio[2];
  if (pipe2(video, O_CLOEXEC) != 0) {
    Fail(std::strerror(errno));
    return;
  }
  if (pipe2(audio, O_CLOEXEC) != 0) {
    Fail(std::strerror(errno));
    close(video[0]);
    close(video[1]);
    return;
  }
  fcntl(video[1], F_SETPIPE_SZ, 1 << 20);
  fcntl(audio[1], F_SETPIPE_SZ, 1 << 20);
  std::string why;
  encoder_ = StartFfmpeg(RecordArguments(format_, size_, rate_hz_, channels_, "file:/dev/fd/5"),
                         {{video[0], 3}, {audio[0], 4}, {out_.fd, 5}}, errors_fd_, &why);
  close(video[0]);
  close(audio[0]);
  video_fd_ = video[1];
  audio_fd_ = audio[1];
  if (encoder_ < 0) {
    Fail(why);
    return;
  }
  // Both pipes are fed beside each other (WriteToPipes): neither write may block the other.
  for (int fd : {video_fd_, audio_fd_}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Sends the frames that are far enough behind the show (with `all`, every frame taken), the
// sound of every frame taken going ahead of them.
void Recorder::Pump(bool all) {
  if (encoder_ < 0 && !gif_started_) return;
  while (!failed_ && !queue_.empty() && (all || queue_.size() > kLeadFrames)) {
    // No sound for this long: that stretch is silent (the card had not started, or stopped).
    if (frames_ > kLateSoundFrames)
      PadSilence(SampleFramesFor(frames_ - kLateSoundFrames, rate_hz_));
    ReleaseAudio(SampleFramesFor(frames_, rate_hz_));
    SendFrame(queue_.front());
    spare_.push_back(std::move(queue_.front()));
    queue_.pop_front();
  }
}

void Recorder::SendFrame(const RecordedFrame& frame) {
  if (gif_) {
    int colours = RecordedFrameToIndices(frame, size_.graphics_scale, &indices_, &palette_);
    ++frames_sent_;
    if (!gif_writer_.AddFrame(indices_.data(), palette_.data(), colours)) {
      Fail("cannot write " + ShownName(path_) + ": " + std::strerror(errno));
    }
    return;
  }
  RecordedFrameToRgb(frame, size_.graphics_scale, rgb_.data());
  ++frames_sent_;
  if (!WriteToPipes(rgb_.data(), rgb_.size(), false)) EncoderDied(errno);
}

void Recorder::PadSilence(int64_t up_to) {
  if (placed_ >= up_to) return;
  placed_audio_.resize(placed_audio_.size() + static_cast<size_t>(up_to - placed_) * channels_, 0);
  placed_ = up_to;
}

// The sound placed up to sample frame `up_to` becomes the pipe's to take.
void Recorder::ReleaseAudio(int64_t up_to) {
  int64_t n = std::min(up_to, placed_) - released_;
  if (n <= 0) return;
  size_t values = static_cast<size_t>(n) * channels_;
  const auto* bytes = reinterpret_cast<const uint8_t*>(placed_audio_.data());
  audio_out_.insert(audio_out_.end(), bytes, bytes + values * sizeof(int16_t));
  placed_audio_.erase(placed_audio_.begin(),
                      placed_audio_.begin() + static_cast<ptrdiff_t>(values));
  released_ += n;
}

// Hands the pipe what it takes of the released sound without waiting; false when it is gone.
bool Recorder::PipeAudio() {
  while (audio_out_at_ < audio_out_.size()) {
    ssize_t n =
        write(audio_fd_, audio_out_.data() + audio_out_at_, audio_out_.size() - audio_out_at_);
    if (n > 0) {
      audio_out_at_ += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n < 0 && errno == EAGAIN) break;
      if (n == 0) errno = EIO;
      return false;
    }
  }
  if (audio_out_at_ == audio_out_.size()) {
    audio_out_.clear();
    audio_out_at_ = 0;
  } else if (audio_out_at_ > (1u << 20)) {
    audio_out_.erase(audio_out_.begin(),
                     audio_out_.begin() + static_cast<ptrdiff_t>(audio_out_at_));
    audio_out_at_ = 0;
  }
  return true;
}

// Writes the frame whole to the video pipe and, beside it, what the sound pipe takes; with
// `all_audio`, waits until the sound is taken too. SIGPIPE is held back meanwhile (and taken if
// a write raised it): an encoder that died shows as EPIPE here, while a closed standard output
// still stops the run by its signal.
bool Recorder::WriteToPipes(const uint8_t* video, size_t video_bytes, bool all_audio) {
  sigset_t pipe_signal, before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  bool ok = PipeAudio();
  while (ok && (video_bytes > 0 || (all_audio && audio_out_at_ < audio_out_.size()))) {
    pollfd fds[2];
    int count = 0, video_at = -1, audio_at = -1;
    if (video_bytes > 0) {
      video_at = count;
      fds[count++] = pollfd{video_fd_, POLLOUT, 0};
    }
    if (audio_out_at_ < audio_out_.size()) {
      audio_at = count;
      fds[count++] = pollfd{audio_fd_, POLLOUT, 0};
    }
    int ready = poll(fds, static_cast<nfds_t>(count), kStalledPollMs);
    if (ready < 0) {
      ok = errno == EINTR;
      continue;
    }
    if (ready == 0) {
      // An encoder that failed (its output's disk full, say) can stop reading one pipe while
      // it waits for the other to end: it has said why on its standard error, and the pipes
      // are closed so that it can finish.
      ok = !EncoderHasComplained();
      if (!ok) errno = EPIPE;
      continue;
    }
    if (video_at >= 0 && fds[video_at].revents != 0) {
      ssize_t n = write(video_fd_, video, video_bytes);
      if (n > 0) {
        video += n;
        video_bytes -= static_cast<size_t>(n);
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        if (n == 0) errno = EIO;
        ok = false;
      }
    }
    if (ok && audio_at >= 0 && fds[audio_at].revents != 0) ok = PipeAudio();
  }
  int err = errno;
  if (!ok && err == EPIPE) {
    timespec now{0, 0};
    sigtimedwait(&pipe_signal, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = err;
  return ok;
}

// Whether ffmpeg has written anything on its standard error: at the level it is run with, only
// an error does.
bool Recorder::EncoderHasComplained() const {
  struct stat st;
  return errors_fd_ >= 0 && fstat(errors_fd_, &st) == 0 && st.st_size > 0;
}

// The encoder stopped taking what it was sent: its end says why, and the run stops at once.
void Recorder::EncoderDied(int err) {
  std::string why = std::string("ffmpeg stopped taking frames: ") + std::strerror(err);
  for (int* fd : {&video_fd_, &audio_fd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  WaitFfmpeg(encoder_, errors_fd_, &why);  // its end is the reason, when it did not end well
  encoder_ = -1;
  Fail(why);
}

void Recorder::OnSamples(const int16_t* samples, size_t frames, int channels, int rate_hz,
                         pc::Picos time_ps) {
  if (gif_ || failed_ || frames == 0 || channels <= 0 || rate_hz <= 0) return;
  if (rate_hz_ == 0 && encoder_ < 0) {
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
  if (encoder_ < 0) StartEncoder();
}

// Places a block by its machine time; a block within two samples of where the track has got to
// is taken as following on, a gap is filled with silence, an overlap is cut.
void Recorder::AddSamples(const int16_t* samples, int64_t frames, pc::Picos time_ps) {
  __int128 offset = static_cast<__int128>(time_ps - start_ps_) * rate_hz_;
  int64_t at = static_cast<int64_t>(offset >= 0 ? offset / pc::kPicosPerSecond
                                                : -((-offset) / pc::kPicosPerSecond));
  int64_t skip = 0;
  if (at > placed_ + 2) {
    placed_audio_.resize(placed_audio_.size() + static_cast<size_t>(at - placed_) * channels_, 0);
    placed_ = at;
  } else if (at < placed_ - 2) {
    skip = std::min(frames, placed_ - at);
  }
  int64_t count = frames - skip;
  if (count <= 0) return;
  placed_audio_.insert(placed_audio_.end(), samples + skip * channels_,
                       samples + (skip + count) * channels_);
  placed_ += count;
}

void Recorder::OnTrace(std::string_view event, std::string_view name, pc::Picos time_ps,
                       int32_t tick) {
  if (forward_ != nullptr) forward_->OnTrace(event, name, time_ps, tick);
  const std::optional<SeekPoint>& until = choice_.until;
  if (until && until->part >= 0 && !ended_ && ShowPartOfEvent(event, name) == until->part) {
    ended_ = clipped_ = true;
    Progress(true);
    if (progress_tty_) std::fputc('\n', stderr);
    progress_done_ = true;
  }
  if (event == "enter" && !ended_) {
    part_ = std::string(name);
    Progress(true);
  }
  // Back to text after the show: the bar is complete and its line ends before the closing box.
  if (event == "mode" && name == "text" && graphics_frames_ > 0 && !ended_ && !progress_done_) {
    if (choice_.graphics_only) ended_ = true;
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
  // A capture that fails is said when it stops; the run goes on.
  if (!choice_.capture) NoteOutputFailed();
}

// On a terminal a bar redrawn in place; otherwise one line as each part begins.
void Recorder::Progress(bool force_line) {
  if (choice_.capture) return;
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
    std::snprintf(line, sizeof line, "\r\x1b[K[%s] %-14s %3d%%  %6lld frames  %5.1fx  %s left", bar,
                  part_.c_str(), percent, static_cast<long long>(frames_), speed,
                  Clock(left_s).c_str());
  } else {
    std::snprintf(line, sizeof line, "velmora: recording %s: %d%%, %lld frames, %.1fx real time\n",
                  part_.c_str(), percent, static_cast<long long>(frames_), speed);
  }
  std::fputs(line, stderr);
  std::fflush(stderr);
}

// The closing box (when asked), the sound track made as long as the pictures, both pipes
// emptied and closed, and the encoder's end.
bool Recorder::CompleteEncoding(bool hold_closing_box, std::string* error) {
  StartEncoder();
  if (hold_closing_box && !choice_.graphics_only) {
    for (int64_t k = 0; k < kClosingHoldFrames; ++k) {
      queue_.push_back(RecordedFrame::TextScreenNow(last_number_ + 1 + static_cast<uint64_t>(k)));
      ++frames_;
    }
  }
  int64_t total = SampleFramesFor(frames_, rate_hz_);
  if (!gif_) PadSilence(total);
  Pump(true);
  if (failed_) {
    *error = failure_;
    return false;
  }
  if (gif_) {
    if (!gif_writer_.Finish() || fsync(out_.fd) != 0) {
      *error = "cannot write " + ShownName(path_) + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }
  close(video_fd_);
  video_fd_ = -1;
  bool ok = WriteToPipes(nullptr, 0, true);
  int err = errno;
  close(audio_fd_);
  audio_fd_ = -1;
  std::string why = std::string("ffmpeg stopped taking the sound: ") + std::strerror(err);
  bool encoded = WaitFfmpeg(encoder_, errors_fd_, &why);
  encoder_ = -1;
  if (!ok || !encoded) {
    *error = why;
    return false;
  }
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
  if (!failed_ && (graphics_frames_ == 0 || exit_code != 0)) {
    // The show did not run to its end: nothing to encode, and the end of the run drops it
    // with the other outputs.
    unfinished_ = true;
    AddPendingOutput(this);
    return true;
  }
  std::string why;
  if (!failed_ && !CompleteEncoding(!clipped_, &why)) Fail(why);
  if (failed_) {
    *error = "--record: " + failure_ + "; " + ShownName(path_) + " was not written";
    Discard();
    return false;
  }
  AddPendingOutput(this);
  return true;
}

bool Recorder::FinishCapture(std::string* error) {
  finish_done_ = true;
  std::string why;
  if (!failed_ && graphics_frames_ == 0) Fail("no frame of the show was captured");
  if (!failed_ && !CompleteEncoding(false, &why)) Fail(why);
  if (!failed_ && link(out_.path.c_str(), path_.c_str()) != 0) {
    Fail(std::string("cannot write ") + ShownName(path_) + ": " + std::strerror(errno));
  }
  if (failed_) *error = failure_ + "; " + ShownName(path_) + " was not written";
  Discard();  // the temporary goes; the name linked stays
  return !failed_;
}

bool Recorder::Commit(std::string* error) {
  if (unfinished_) {
    *error = "--record: " + ShownName(path_) + " was not written: the show did not run to its end";
    return false;
  }
  if (int err = placed_file_.Place(out_.path, path_); err != 0) {
    *error = WriteFailure("--record", path_, err);
    return false;
  }
  return true;
}

void Recorder::Undo() { placed_file_.Undo(); }

void Recorder::Settle() {
  placed_file_.Settle();
  ForgetPath(out_.slot);  // the file is in place under its name
  out_.slot = -1;
  Discard();
  double shown_s = static_cast<double>(frames_) * kFrameRateDen / kFrameRateNum;
  double wall_s = static_cast<double>(WallNowNs() - wall_start_ns_) / 1e9;
  std::fprintf(stderr,
               "velmora: recorded %s: %lld frames, %s of show in %.1f s (%.1fx real time)\n",
               ShownName(path_).c_str(), static_cast<long long>(frames_), Clock(shown_s).c_str(),
               wall_s, wall_s > 0 ? shown_s / wall_s : 0.0);
}

// Stops the encoder if it still runs and removes every temporary and the claim.
void Recorder::Discard() {
  for (int* fd : {&video_fd_, &audio_fd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  if (encoder_ > 0) {
    kill(encoder_, SIGKILL);
    waitpid(encoder_, nullptr, 0);
    encoder_ = -1;
    running_ffmpeg = -1;
  }
  RemoveTemporary(&out_);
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
