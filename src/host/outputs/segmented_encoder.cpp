// A .webm in stretches: the stretches' coders fed beside each other by threads of their own,
// the sound beside them, and the join.
#include "host/outputs/segmented_encoder.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "host/outputs/held_signals.h"
#include "host/outputs/shown_name.h"

// One stretch: its file, its ffmpeg, and the thread that feeds it the pictures as they come.
class SegmentedEncoder::Stretch {
 public:
  Stretch(int64_t first, int threads)
      : first_(first),
        encoder_(std::make_unique<FfmpegEncoder>(
            RecordFormat::kWebm, FfmpegPart{FfmpegPart::kPictures, first, threads})) {}
  ~Stretch() { Stop(); }

  // Makes its file beside the recording and starts its ffmpeg and its feeder; false with the
  // reason.
  bool Start(const RecordStream& stream, std::string* why) {
    int err = 0;
    if (!MakeTemporary(stream.path, "stretch", &file_, &err)) {
      *why = "cannot write " + ShownName(stream.path) + ": " + std::strerror(err);
      return false;
    }
    RecordStream own = stream;
    own.out_fd = file_.fd;
    if (!encoder_->Start(own, why)) return false;
    // The feeder keeps the ending signals held: a stop is taken on the show's thread, never
    // between a file made and remembered there.
    HoldEndingSignals hold;
    feeder_ = std::thread([this] { Feed(); });
    return true;
  }

  void Add(const RecordedFrame& frame) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      frames_.push_back(frame);
    }
    changed_.notify_one();
  }

  // The pictures queued for its ffmpeg.
  int64_t Waiting() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int64_t>(frames_.size());
  }

  // Whether its ffmpeg has failed; the reason in `why`.
  bool Failed(std::string* why) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) *why = why_;
    return failed_;
  }

  // No more pictures: waits until its file is complete; false with the reason. Its ffmpeg's
  // buffers go then; the file stays for the join.
  bool End(std::string* why) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      last_ = true;
    }
    changed_.notify_one();
    if (feeder_.joinable()) feeder_.join();
    encoder_.reset();
    if (failed_) *why = why_;
    return !failed_;
  }

  // Its feeder and its ffmpeg stopped, its file removed.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_one();
    if (feeder_.joinable()) feeder_.join();
    encoder_.reset();
    RemoveTemporary(&file_);
  }

  int fd() const { return file_.fd; }
  int64_t first() const { return first_; }

 private:
  void Feed() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || last_ || !frames_.empty(); });
      if (stopping_) return;
      std::string why;
      bool ok;
      if (frames_.empty()) {
        lock.unlock();
        ok = encoder_->Finish(&why);
      } else {
        RecordedFrame frame = std::move(frames_.front());
        frames_.pop_front();
        lock.unlock();
        ok = encoder_->AddPicture(frame, &why);
        if (ok) {
          lock.lock();
          continue;
        }
      }
      lock.lock();
      failed_ = !ok;
      why_ = why;
      return;
    }
  }

  const int64_t first_;
  std::unique_ptr<FfmpegEncoder> encoder_;
  Temporary file_;
  std::thread feeder_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<RecordedFrame> frames_;
  bool last_ = false, stopping_ = false, failed_ = false;
  std::string why_;
};

SegmentedEncoder::SegmentedEncoder(int lanes, int threads)
    : lanes_(lanes),
      threads_(threads),
      sound_(RecordFormat::kWebm, {FfmpegPart::kSound}),
      joined_(RecordFormat::kWebm) {
  // libvpx's real-time mode keeps four or five cores busy on one stretch, and gains less from
  // each one it adds: a lane for every four processors, at least two (two coders on two
  // threads each code more than one on four), the processors shared among them.
  const int processors = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  if (lanes_ <= 0) lanes_ = std::clamp(processors / 4, 2, 8);
  if (threads_ <= 0) threads_ = std::max(1, processors / lanes_);
}

SegmentedEncoder::~SegmentedEncoder() { Stop(); }

bool SegmentedEncoder::Start(const RecordStream& stream, std::string* why) {
  stream_ = stream;
  int err = 0;
  if (!MakeTemporary(stream.path, "sound", &sound_file_, &err)) {
    *why = "cannot write " + ShownName(stream.path) + ": " + std::strerror(err);
    return false;
  }
  RecordStream sound = stream;
  sound.out_fd = sound_file_.fd;
  return sound_.Start(sound, why);
}

void SegmentedEncoder::AddSound(const int16_t* samples, size_t values) {
  sound_.AddSound(samples, values);
}

bool SegmentedEncoder::AddPicture(const RecordedFrame& frame, std::string* why) {
  if (!sound_.PassSound(why)) return false;
  if (pictures_ % kStretchFrames == 0 && !StartStretch(why)) return false;
  for (size_t k = complete_; k < stretches_.size(); ++k) {
    if (stretches_[k]->Failed(why)) return false;
  }
  stretches_.back()->Add(frame);
  ++pictures_;
  return true;
}

// The next stretch, from this picture: as many run at once as there are lanes, so the one that
// many before it is waited for first.
bool SegmentedEncoder::StartStretch(std::string* why) {
  while (stretches_.size() - complete_ >= static_cast<size_t>(lanes_)) {
    if (!EndOldestRunning(why)) return false;
  }
  stretches_.push_back(std::make_unique<Stretch>(pictures_, threads_));
  return stretches_.back()->Start(stream_, why);
}

bool SegmentedEncoder::EndOldestRunning(std::string* why) {
  if (!stretches_[complete_]->End(why)) return false;
  ++complete_;
  return true;
}

bool SegmentedEncoder::Finish(std::string* why) {
  while (complete_ < stretches_.size()) {
    if (!EndOldestRunning(why)) return false;
  }
  if (!sound_.Finish(why)) return false;
  std::vector<int> fds;
  std::vector<int64_t> firsts;
  for (const std::unique_ptr<Stretch>& s : stretches_) {
    fds.push_back(s->fd());
    firsts.push_back(s->first());
  }
  // Each stretch's file goes as soon as ffmpeg has it; the rest, and the sound's, once the file
  // is joined (or could not be).
  bool joined = joined_.Join(
      stream_, fds, firsts, sound_file_.fd, [&](size_t k) { stretches_[k]->Stop(); }, why);
  stretches_.clear();
  RemoveTemporary(&sound_file_);
  return joined;
}

int64_t SegmentedEncoder::PicturesWaiting() {
  int64_t waiting = 0;
  for (size_t k = complete_; k < stretches_.size(); ++k) waiting += stretches_[k]->Waiting();
  return waiting;
}

bool SegmentedEncoder::Verify(int out_fd, std::string* why) { return joined_.Verify(out_fd, why); }

void SegmentedEncoder::Stop() {
  stretches_.clear();
  complete_ = 0;
  sound_.Stop();
  joined_.Stop();
  RemoveTemporary(&sound_file_);
}
