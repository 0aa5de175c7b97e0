// ffmpeg as the encoder: its command for each format, the process started and waited for, and
// the two pipes fed beside each other.
#include "host/outputs/ffmpeg_encoder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>

#include "host/outputs/held_signals.h"
#include "host/outputs/shown_name.h"
#include "host/outputs/write_all.h"

namespace {

// How long a pipe may take nothing before the encoder is asked whether it failed.
constexpr int kStalledPollMs = 250;

// The encoders running (a .webm's stretches are made by several at once), for the signal
// handler to stop: each slot is a process or 0, taken and given back without a lock.
constexpr size_t kRunningSlots = 32;
std::atomic<pid_t> running_ffmpeg[kRunningSlots];
static_assert(std::atomic<pid_t>::is_always_lock_free);

void NoteRunning(pid_t pid) {
  for (std::atomic<pid_t>& slot : running_ffmpeg) {
    pid_t free = 0;
    if (slot.compare_exchange_strong(free, pid)) return;
  }
}

void NoteEnded(pid_t pid) {
  for (std::atomic<pid_t>& slot : running_ffmpeg) {
    pid_t was = pid;
    if (slot.compare_exchange_strong(was, 0)) return;
  }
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

// Starts `program` (ffmpeg or ffprobe) with `args` (no shell), its standard input on /dev/null,
// each descriptor of `fds` (the run's own, the file names it is given are /dev/fd/N) at its
// number, and its standard error into `errors`. The child is recorded for the signal handler
// before a stop can come: the ending signals are held from before fork until then, and the child
// takes their default actions before it lets them in. Returns the process, or -1 with `error`
// set.
pid_t StartFfmpeg(const char* program, const std::vector<std::string>& args,
                  const std::vector<std::pair<int, int>>& fds, int errors, std::string* error) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    *error = std::string("cannot start ") + program + ": " + std::strerror(errno);
    return -1;
  }
  std::vector<char*> argv{const_cast<char*>(program)};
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
      execvp(program, argv.data());
      int code = errno;
      (void)!write(report[1], &code, sizeof code);
      _exit(127);
    }
    if (pid > 0) NoteRunning(pid);
  }
  close(report[1]);
  int code = 0;
  ssize_t n = pid > 0 ? read(report[0], &code, sizeof code) : -1;
  close(report[0]);
  if (pid < 0 || n > 0) {
    if (pid > 0) waitpid(pid, nullptr, 0);
    if (pid > 0) NoteEnded(pid);
    *error = std::string("cannot start ") + program + ": " + std::strerror(pid < 0 ? errno : code);
    return -1;
  }
  return pid;
}

// Waits for `program`; false with `error` when it did not end well (with its last line, the
// cause, from `errors`).
bool WaitFfmpeg(const char* program, pid_t pid, int errors, std::string* error) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  NoteEnded(pid);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  *error =
      WIFEXITED(status)
          ? std::string(program) + " failed (exit code " + std::to_string(WEXITSTATUS(status)) + ")"
          : std::string(program) + " was stopped by signal " + std::to_string(WTERMSIG(status)) +
                " (" + strsignal(WTERMSIG(status)) + ")";
  if (errors >= 0) {
    if (std::string cause = LastLineOf(errors); !cause.empty()) *error += ": " + cause;
  }
  return false;
}

// Whether execvp would find `program`.
bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
  }
  return false;
}

// What `fd` (a memfd of the run's) holds.
std::string TextOf(int fd) {
  std::string text;
  char chunk[4096];
  ssize_t n;
  for (off_t at = 0; (n = pread(fd, chunk, sizeof chunk, at)) > 0; at += n) text.append(chunk, n);
  return text;
}

}  // namespace

bool FfmpegFound(std::string* why) {
  if (OnPath("ffmpeg")) return true;
  *why = std::string("cannot start ffmpeg: ") + std::strerror(ENOENT);
  return false;
}

std::vector<std::string> RecordArguments(RecordFormat format, RecordFrameSize size, int rate_hz,
                                         int channels, const std::string& out_path,
                                         FfmpegPart part) {
  const bool pictures = part.kind != FfmpegPart::kSound;
  const bool sound = part.kind != FfmpegPart::kPictures;
  // Both inputs are described whole: ffmpeg starts without reading ahead in them, which it could
  // not do in the sound before the frames it belongs with are sent.
  std::vector<std::string> args = {"-hide_banner", "-loglevel", "error",
                                   "-nostdin",     "-y",        "-nofind_stream_info"};
  if (pictures) {
    args.insert(
        args.end(),
        {"-thread_queue_size", "64", "-f", "rawvideo", "-pixel_format", "rgb24", "-video_size",
         std::to_string(size.width) + "x" + std::to_string(size.height), "-framerate",
         std::to_string(kFrameRateNum) + "/" + std::to_string(kFrameRateDen), "-r",
         std::to_string(kFrameRateNum) + "/" + std::to_string(kFrameRateDen), "-i", "pipe:3"});
  }
  if (sound) {
    if (format == RecordFormat::kWebm) {
      // Opus's encoder starts each stream with 312 samples of its own (6.5 ms at 48 kHz) that a
      // player skips, and the WebM muxer, made to avoid times below zero, moves the pictures
      // that much later instead: the sound's times are set that much later where they come in,
      // and the times are then written as they are, which puts the first picture and the first
      // sample heard both at 0.
      args.insert(args.end(), {"-itsoffset", "0.0065"});
    }
    args.insert(args.end(),
                {"-thread_queue_size", "64", "-f", "s16le", "-ar", std::to_string(rate_hz), "-ac",
                 std::to_string(channels), "-i", "pipe:4"});
  }
  if (pictures) args.insert(args.end(), {"-map", "0:v:0"});
  if (sound) args.insert(args.end(), {"-map", pictures ? "1:a:0" : "0:a:0"});
  const std::string square_width = std::to_string(pc::kMode13Width * pc::kMode13PixelWidth);
  const std::string square_height = std::to_string(pc::kMode13Height * pc::kMode13PixelHeight);
  const std::string pixel_aspect = "setsar=" + std::to_string(pc::kMode13PixelWidth) + "/" +
                                   std::to_string(pc::kMode13PixelHeight);
  // The pictures of the .mp4 and the .webm: RGB to BT.709 limited-range YUV at the size sent,
  // then nearest neighbour to the size shared, each graphics pixel an exact square of pixels.
  const std::string to_shared_yuv =
      "scale=out_color_matrix=bt709:out_range=tv:flags=accurate_rnd+full_chroma_int,"
      "format=yuv444p,scale=" +
      square_width + ":" + square_height + ":flags=neighbor,format=yuv420p,setsar=1";
  const std::vector<std::string> bt709_tags = {"-colorspace", "bt709", "-color_primaries", "bt709",
                                               "-color_trc",  "bt709", "-color_range",     "tv"};
  switch (format) {
    case RecordFormat::kMp4:
      // RGB to BT.709 limited-range YUV at the size sent, where it is 64,000 or 256,000 pixels,
      // not 1.9 million; then nearest neighbour to 1600 x 1200, which makes each graphics pixel
      // exactly 5 x 6 at either size, tagged so. The luma is what converting after the scale
      // gives, to the bit. x264 at constant quality (CRF 18) with its "veryfast" preset and
      // the tune for flat colour ("animation": more B-frames, less psychovisual noise), and nine
      // reference frames: the closing part shows its eight sphere buffers in turn, each frame
      // like the one eight before it and unlike its neighbours, which nine references find
      // (a third of the bytes there). A file to send, under half the size of a constant
      // quantizer's with every picture above 38 dB of luma PSNR; "faster" at CRF 19 makes the
      // same size and look with 1.7 times the processor time. AAC by the fast coder: 0.9 s for
      // the show's sound instead of 3.1 s.
      args.insert(args.end(), {"-vf", to_shared_yuv, "-c:v", "libx264", "-preset", "veryfast",
                               "-crf", "18", "-tune", "animation", "-x264-params", "ref=9"});
      args.insert(args.end(), bt709_tags.begin(), bt709_tags.end());
      args.insert(args.end(),
                  {"-c:a", "aac", "-aac_coder", "fast", "-b:a", "192k", "-video_track_timescale",
                   "125875", "-movflags", "+faststart", "-f", "mp4"});
      break;
    case RecordFormat::kWebm:
      if (pictures) {
        // The same pictures as the .mp4, in VP9: libvpx's real-time mode (its other modes take
        // several times as long) at speed 6 and a constant quality of 34, tuned for screen
        // content (flat colour and sharp edges: the closing part takes less than half the bytes
        // of the default tuning), in tiles and rows, a key frame every kWebmKeyFrameFrames. A
        // stretch's pictures keep their times in the whole recording: its frames are counted
        // from its first.
        std::string filter = to_shared_yuv;
        if (part.kind == FfmpegPart::kPictures) {
          filter = "setpts=PTS+" + std::to_string(part.first_frame) + "," + filter;
        }
        args.insert(
            args.end(),
            {"-vf",           filter,     "-c:v",      "libvpx-vp9",
             "-deadline",     "realtime", "-cpu-used", "6",
             "-crf",          "34",       "-b:v",      "0",
             "-tune-content", "screen",   "-row-mt",   "1",
             "-tile-columns", "2",        "-g",        std::to_string(kWebmKeyFrameFrames)});
        if (part.threads > 0) args.insert(args.end(), {"-threads", std::to_string(part.threads)});
        args.insert(args.end(), bt709_tags.begin(), bt709_tags.end());
      }
      // Opus at 48 kHz (the card's rate resampled: Opus takes no other).
      if (sound) args.insert(args.end(), {"-c:a", "libopus", "-b:a", "128k", "-ar", "48000"});
      args.insert(args.end(), {"-avoid_negative_ts", "disabled", "-f", "webm"});
      break;
    case RecordFormat::kGif:  // written by GifEncoder, without ffmpeg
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

FfmpegEncoder::~FfmpegEncoder() {
  Stop();
  for (PictureBuffer& b : ring_) {
    if (b.data != nullptr) munmap(b.data, ring_bytes_);
  }
}

bool FfmpegEncoder::Start(const RecordStream& stream, std::string* why) {
  scale_ = stream.size.graphics_scale;
  picture_bytes_ = static_cast<size_t>(stream.size.width) * stream.size.height * 3;
  path_ = stream.path;
  errors_fd_ = memfd_create("ffmpeg-errors", MFD_CLOEXEC);
  progress_fd_ = memfd_create("ffmpeg-progress", MFD_CLOEXEC);
  if (errors_fd_ < 0 || progress_fd_ < 0) {
    *why = "cannot write " + ShownName(stream.path) + ": " + std::strerror(errno);
    return false;
  }
  int video[2], audio[2];
  if (pipe2(video, O_CLOEXEC) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  if (pipe2(audio, O_CLOEXEC) != 0) {
    *why = std::strerror(errno);
    close(video[0]);
    close(video[1]);
    return false;
  }
  fcntl(video[1], F_SETPIPE_SZ, 1 << 20);
  fcntl(audio[1], F_SETPIPE_SZ, 1 << 20);
  // Enough buffers that the pipe, full, holds none of the oldest: the other pictures fill it.
  const int pipe_bytes = std::max(fcntl(video[1], F_GETPIPE_SZ), 1 << 16);
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t buffer_bytes = (picture_bytes_ + page - 1) / page * page;
  // (The sound alone needs none.)
  if (part_.kind != FfmpegPart::kSound) {
    ring_.resize(2 + (static_cast<size_t>(pipe_bytes) + picture_bytes_ - 1) / picture_bytes_);
  }
  // Pages of their own (mapped, not from the heap): once unmapped, a page the pipe still holds
  // keeps its bytes until ffmpeg has read them, and nothing else is ever written into it.
  ring_bytes_ = buffer_bytes;
  for (PictureBuffer& b : ring_) {
    void* pages =
        mmap(nullptr, buffer_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    b.data = pages != MAP_FAILED ? static_cast<uint8_t*>(pages) : nullptr;
    if (b.data == nullptr) {
      *why = std::strerror(ENOMEM);
      close(video[0]);
      close(video[1]);
      close(audio[0]);
      close(audio[1]);
      return false;
    }
  }
  // ffmpeg is given none of the names: only a descriptor of the file this run made (/dev/fd/5).
  // Its progress report (on 6) ends with the size it wrote.
  std::vector<std::string> args = RecordArguments(format_, stream.size, stream.rate_hz,
                                                  stream.channels, "file:/dev/fd/5", part_);
  args.insert(args.end() - 1, {"-progress", "pipe:6"});
  // A part given no pictures or no sound is not given their pipe: it reads none.
  std::vector<std::pair<int, int>> fds = {{stream.out_fd, 5}, {progress_fd_, 6}};
  if (part_.kind != FfmpegPart::kSound) fds.emplace_back(video[0], 3);
  if (part_.kind != FfmpegPart::kPictures) fds.emplace_back(audio[0], 4);
  pid_ = StartFfmpeg("ffmpeg", args, fds, errors_fd_, why);
  close(video[0]);
  close(audio[0]);
  video_fd_ = video[1];
  audio_fd_ = audio[1];
  if (pid_ < 0) return false;
  // Both pipes are fed beside each other (WriteToPipes): neither write may block the other.
  for (int fd : {video_fd_, audio_fd_}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return true;
}

void FfmpegEncoder::AddSound(const int16_t* samples, size_t values) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(samples);
  audio_out_.insert(audio_out_.end(), bytes, bytes + values * sizeof(int16_t));
}

bool FfmpegEncoder::AddPicture(const RecordedFrame& frame, std::string* why) {
  PictureBuffer& buffer = ring_[ring_at_];
  ring_at_ = (ring_at_ + 1) % ring_.size();
  if (WaitRead(buffer.end)) {
    RecordedFrameToRgb(frame, scale_, buffer.data);
    buffer.end = video_sent_ + picture_bytes_;
    if (WriteToPipes(buffer.data, picture_bytes_, false)) return true;
  }
  *why = Died(errno);
  return false;
}

bool FfmpegEncoder::PassSound(std::string* why) {
  if (WriteToPipes(nullptr, 0, false)) return true;
  *why = Died(errno);
  return false;
}

// Until ffmpeg has read the video bytes up to `end`: by the ring's length it has, unless the
// pipe is larger than it said; false with errno when the pipe is gone.
bool FfmpegEncoder::WaitRead(uint64_t end) {
  for (;;) {
    int unread = 0;
    if (ioctl(video_fd_, FIONREAD, &unread) != 0) return false;
    if (video_sent_ - static_cast<uint64_t>(unread) >= end) return true;
    pollfd p{video_fd_, 0, 0};
    if (poll(&p, 1, 1) < 0 && errno != EINTR) return false;
    if ((p.revents & (POLLERR | POLLHUP)) != 0) {
      errno = EPIPE;
      return false;
    }
  }
}

// Hands the pipe what it takes of the placed sound without waiting; false when it is gone.
bool FfmpegEncoder::PipeAudio() {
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
bool FfmpegEncoder::WriteToPipes(const uint8_t* video, size_t video_bytes, bool all_audio) {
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
      ok = !HasComplained();
      if (!ok) errno = EPIPE;
      continue;
    }
    if (video_at >= 0 && fds[video_at].revents != 0) {
      iovec pages{const_cast<uint8_t*>(video), video_bytes};
      ssize_t n = splice_ ? vmsplice(video_fd_, &pages, 1, SPLICE_F_NONBLOCK) : -1;
      if (n < 0 && splice_ && (errno == EINVAL || errno == ENOSYS)) splice_ = false;
      if (!splice_) n = write(video_fd_, video, video_bytes);
      if (n > 0) {
        video += n;
        video_bytes -= static_cast<size_t>(n);
        video_sent_ += static_cast<uint64_t>(n);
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
bool FfmpegEncoder::HasComplained() const {
  struct stat st;
  return errors_fd_ >= 0 && fstat(errors_fd_, &st) == 0 && st.st_size > 0;
}

// ffmpeg stopped taking what it was sent: its end says why.
std::string FfmpegEncoder::Died(int err) {
  std::string why = std::string("ffmpeg stopped taking frames: ") + std::strerror(err);
  for (int* fd : {&video_fd_, &audio_fd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  WaitFfmpeg("ffmpeg", pid_, errors_fd_, &why);  // its end is the reason, when it did not end well
  pid_ = -1;
  return why;
}

bool FfmpegEncoder::Finish(std::string* why) {
  close(video_fd_);
  video_fd_ = -1;
  bool ok = WriteToPipes(nullptr, 0, true);
  int err = errno;
  close(audio_fd_);
  audio_fd_ = -1;
  *why = std::string("ffmpeg stopped taking the sound: ") + std::strerror(err);
  bool encoded = WaitFfmpeg("ffmpeg", pid_, errors_fd_, why);
  pid_ = -1;
  if (!ok || !encoded) return false;
  // At the level it is run with ffmpeg says nothing but errors, and a failure to write the
  // file's end (its disk full) is one it still exits 0 after.
  if (HasComplained()) {
    *why = "ffmpeg could not complete the file: " + Cause();
    return false;
  }
  return true;
}

// ffmpeg's last line, with the name it was given for the file as the user gave it.
std::string FfmpegEncoder::Cause() const {
  std::string line = LastLineOf(errors_fd_);
  for (const char* given : {"file:/dev/fd/5", "/dev/fd/5"}) {
    if (size_t at = line.find(given); at != std::string::npos) {
      line.replace(at, std::strlen(given), ShownName(path_));
      break;
    }
  }
  return line;
}

namespace {

// The time of frame `n` in a .webm, in whole milliseconds as its muxer rounds it (to the
// nearest, halves up).
int64_t WebmMillisecondOf(int64_t n) {
  const __int128 num = static_cast<__int128>(n) * kFrameRateDen * 1000;
  return static_cast<int64_t>((2 * num + kFrameRateNum) / (2 * kFrameRateNum));
}

// Where the join finds its inputs: the list of stretches, the sound, and the stretches from
// kFirstStretchFd on.
constexpr int kListFd = 7, kSoundFd = 8, kFirstStretchFd = 10;

}  // namespace

// Hands ffmpeg the whole of the file `from` through the pipe `to`: its pages moved, not
// copied (splice), where the kernel can; false with errno.
bool PassFile(int from, int to) {
  loff_t at = 0;
  bool moves = true;
  std::vector<char> chunk;
  for (;;) {
    ssize_t n = moves ? splice(from, &at, to, nullptr, 1 << 20, SPLICE_F_MOVE) : -1;
    if (n < 0 && moves && errno == EINVAL) {
      moves = false;
      chunk.resize(1 << 16);
    }
    if (!moves) {
      n = pread(from, chunk.data(), chunk.size(), at);
      if (n > 0 && !WriteAll(to, chunk.data(), static_cast<size_t>(n))) return false;
      if (n > 0) at += n;
    }
    if (n == 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

bool FfmpegEncoder::Join(const RecordStream& stream, const std::vector<int>& stretch_fds,
                         const std::vector<int64_t>& firsts, int sound_fd,
                         const std::function<void(size_t)>& passed, std::string* why) {
  path_ = stream.path;
  errors_fd_ = memfd_create("ffmpeg-errors", MFD_CLOEXEC);
  progress_fd_ = memfd_create("ffmpeg-progress", MFD_CLOEXEC);
  int list_fd = memfd_create("stretches", MFD_CLOEXEC);
  // The stretches in order, each lasting to the next one's first picture as the file's own
  // times have it: the join moves no picture, and the sound is copied beside them as it is.
  std::string list = "ffconcat version 1.0\n";
  for (size_t k = 0; k < stretch_fds.size(); ++k) {
    list += "file /dev/fd/" + std::to_string(kFirstStretchFd + static_cast<int>(k)) + "\n";
    if (k + 1 < stretch_fds.size()) {
      const int64_t ms = WebmMillisecondOf(firsts[k + 1]) - WebmMillisecondOf(firsts[k]);
      list += "duration " + std::to_string(ms / 1000) + "." +
              std::to_string(1000 + ms % 1000).substr(1) + "\n";
    }
  }
  if (errors_fd_ < 0 || progress_fd_ < 0 || list_fd < 0 ||
      write(list_fd, list.data(), list.size()) != static_cast<ssize_t>(list.size())) {
    *why = "cannot write " + ShownName(stream.path) + ": " + std::strerror(errno);
    if (list_fd >= 0) close(list_fd);
    return false;
  }
  std::vector<std::pair<int, int>> fds = {
      {stream.out_fd, 5}, {progress_fd_, 6}, {list_fd, kListFd}, {sound_fd, kSoundFd}};
  // A pipe for each stretch: ffmpeg reads them in order, and each stretch's file can go once
  // its pipe has it all, so the stretches and the file never take twice the room on the disk.
  std::vector<int> pipes;
  auto close_pipes = [&] {
    for (int fd : pipes) close(fd);
    pipes.clear();
  };
  for (size_t k = 0; k < stretch_fds.size(); ++k) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
      *why = std::strerror(errno);
      for (auto& [fd, at] : fds) {
        if (at >= kFirstStretchFd) close(fd);
      }
      close_pipes();
      close(list_fd);
      return false;
    }
    fds.emplace_back(ends[0], kFirstStretchFd + static_cast<int>(k));
    pipes.push_back(ends[1]);
  }
  const std::vector<std::string> args = {"-hide_banner",
                                         "-loglevel",
                                         "error",
                                         "-nostdin",
                                         "-y",
                                         "-f",
                                         "concat",
                                         "-safe",
                                         "0",
                                         "-i",
                                         "file:/dev/fd/" + std::to_string(kListFd),
                                         "-i",
                                         "file:/dev/fd/" + std::to_string(kSoundFd),
                                         "-map",
                                         "0:v:0",
                                         "-map",
                                         "1:a:0",
                                         "-c",
                                         "copy",
                                         "-avoid_negative_ts",
                                         "disabled",
                                         "-progress",
                                         "pipe:6",
                                         "-f",
                                         "webm",
                                         "file:/dev/fd/5"};
  pid_ = StartFfmpeg("ffmpeg", args, fds, errors_fd_, why);
  close(list_fd);
  for (auto& [fd, at] : fds) {
    if (at >= kFirstStretchFd) close(fd);
  }
  if (pid_ < 0) {
    close_pipes();
    return false;
  }
  // SIGPIPE held back meanwhile (and taken if a write raised it): an ffmpeg that stopped
  // reading shows in its end.
  sigset_t pipe_signal, before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  bool handed = true;
  for (size_t k = 0; k < pipes.size() && handed; ++k) {
    handed = PassFile(stretch_fds[k], pipes[k]);
    close(pipes[k]);
    pipes[k] = -1;
    if (handed) passed(k);
  }
  int err = errno;
  close_pipes();
  if (!handed && err == EPIPE) {
    timespec now{0, 0};
    sigtimedwait(&pipe_signal, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  *why = std::string("ffmpeg stopped taking the stretches: ") + std::strerror(err);
  bool joined = WaitFfmpeg("ffmpeg", pid_, errors_fd_, why);
  pid_ = -1;
  if (!joined || !handed) return false;
  if (HasComplained()) {
    *why = "ffmpeg could not complete the file: " + Cause();
    return false;
  }
  return true;
}

bool FfmpegEncoder::Verify(int out_fd, std::string* why) {
  // The size ffmpeg's last report gives is the size the file has.
  std::string progress = TextOf(progress_fd_);
  size_t end = progress.rfind("progress=end");
  size_t at = end == std::string::npos ? end : progress.rfind("total_size=", end);
  struct stat st;
  if (at == std::string::npos || fstat(out_fd, &st) != 0) {
    *why = "ffmpeg did not report the file complete";
    return false;
  }
  long long reported = std::atoll(progress.c_str() + at + std::strlen("total_size="));
  if (reported != static_cast<long long>(st.st_size)) {
    *why = "the file holds " + std::to_string(st.st_size) + " bytes where ffmpeg wrote " +
           std::to_string(reported);
    return false;
  }
  // Its container read back whole, index and all, by ffprobe where it is installed.
  if (!OnPath("ffprobe")) return true;
  lseek(errors_fd_, 0, SEEK_SET);
  if (ftruncate(errors_fd_, 0) != 0) return true;
  std::string probe_why;
  pid_t probe = StartFfmpeg("ffprobe", {"-v", "error", "-i", "file:/dev/fd/5"}, {{out_fd, 5}},
                            errors_fd_, &probe_why);
  if (probe > 0 && WaitFfmpeg("ffprobe", probe, errors_fd_, &probe_why) && !HasComplained()) {
    return true;
  }
  *why = "the finished file cannot be read back: " + (HasComplained() ? Cause() : probe_why);
  return false;
}

void FfmpegEncoder::Stop() {
  for (int* fd : {&video_fd_, &audio_fd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    NoteEnded(pid_);
    pid_ = -1;
  }
  for (int* fd : {&errors_fd_, &progress_fd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void StopEncoderFromSignal() {
  for (std::atomic<pid_t>& slot : running_ffmpeg) {
    pid_t pid = slot.load();
    if (pid <= 0) continue;
    kill(pid, SIGKILL);
  }
  // Gone before their files are removed, so that none can make one again after that.
  for (std::atomic<pid_t>& slot : running_ffmpeg) {
    pid_t pid = slot.load();
    if (pid <= 0) continue;
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}
