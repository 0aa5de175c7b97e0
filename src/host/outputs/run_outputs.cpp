// The run's file outputs: opened, routed, started afresh, finished and dropped in one place.
#include "host/outputs/run_outputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "host/outputs/ffmpeg_encoder.h"
#include "host/outputs/output_target.h"
#include "host/outputs/pending_outputs.h"
#include "host/outputs/remembered_paths.h"
#include "host/outputs/screenshot.h"
#include "host/outputs/shown_name.h"
#include "host/outputs/signal_notes.h"
#include "host/shared/exit_codes.h"
#include "host/shared/output_gate.h"
#include "pc/dos.h"
#include "pc/soundcard.h"

namespace {

// Whether the show ran to its end (the closing text was reached and the show's own end exited),
// or to the end the outputs were given.
bool ShowFinished(int code) {
  return code == 0 && !AnOutputFailed() &&
         (ShowGate().CurrentPart() == kShowPartCount - 1 || ShowGate().EndReached());
}

// --until reached: the sound due until then goes to the outputs, and the run ends there, as the
// show's own end does (nothing after it is computed).
void EndAtUntil() {
  pc::StopSoundCard();
  pc::DosExit(kExitShowEnded);
}

// How a run that did not finish ended, for the lines that say what was not written and for the
// trace's last line.
std::string HowItEnded(int code) {
  if (AnOutputFailed()) return "an output could not be written";
  if (code != 0) return "runtime error " + std::to_string(code);
  return "the show stopped at start-up";
}

// One "velmora: " line for each line of `lines`.
void Report(const std::string& lines) {
  for (size_t at = 0; at < lines.size();) {
    size_t end = std::min(lines.find('\n', at), lines.size());
    std::fprintf(stderr, "velmora: %.*s\n", static_cast<int>(end - at), lines.data() + at);
    at = end + 1;
  }
}

}  // namespace

// Sees every frame after the file outputs: an output that failed while the show runs (a full
// disk, an encoder that died) stops the run there.
class RunOutputs::FailedOutputStop : public pc::FrameSink {
 public:
  void OnFrame(const pc::Frame&) override {
    if (AnOutputFailed()) pc::DosExit(kExitHostError);
  }
};

// A capture: the recorder behind the gate. The card's samples may come on the audio device's
// thread, which must never wait for the encoder: they are kept here and handed to the recorder
// before each frame, on the show's thread.
class RunOutputs::Capture : public pc::FrameSink, public pc::SoundSink {
 public:
  Recorder recorder;
  std::string path;

  void OnFrame(const pc::Frame& frame) override {
    Drain();
    recorder.OnFrame(frame);
  }
  void OnSamples(const int16_t* samples, size_t frames, int channels, int rate_hz,
                 pc::Picos time_ps) override {
    std::lock_guard<std::mutex> lock(mutex_);
    pieces_.push_back(Piece{frames, channels, rate_hz, time_ps});
    samples_.insert(samples_.end(), samples, samples + frames * static_cast<size_t>(channels));
  }
  // The samples kept so far, to the recorder. The two sets of buffers change places, so the
  // audio device's thread gets back buffers that keep their room and seldom allocates.
  void Drain() {
    taken_pieces_.clear();
    taken_samples_.clear();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      taken_pieces_.swap(pieces_);
      taken_samples_.swap(samples_);
    }
    const int16_t* at = taken_samples_.data();
    for (const Piece& p : taken_pieces_) {
      recorder.OnSamples(at, p.frames, p.channels, p.rate_hz, p.time_ps);
      at += p.frames * static_cast<size_t>(p.channels);
    }
  }

 private:
  struct Piece {
    size_t frames;
    int channels, rate_hz;
    pc::Picos time_ps;
  };
  std::mutex mutex_;
  std::vector<Piece> pieces_;
  std::vector<int16_t> samples_;
  std::vector<Piece> taken_pieces_;  // the show's thread's, between two drains
  std::vector<int16_t> taken_samples_;
};

RunOutputs::RunOutputs() : stop_(std::make_unique<FailedOutputStop>()) {}

RunOutputs::~RunOutputs() = default;

bool RunOutputs::Open(const Options& options, std::string* error) {
  options_ = options;
  ShowGate().SetEnd(options_.until, options_.until ? EndAtUntil : nullptr);
  bool ok = OpenFrames(error) && OpenTrace(error);
  if (ok && !options_.record_path.empty()) {
    recorder_ = std::make_unique<Recorder>();
    RecordChoice choice{.graphics_only = options_.graphics_only, .until = options_.until};
    ok = recorder_->Open(options_.record_path, trace_.get(), error, choice);
    if (!ok) recorder_.reset();
  }
  ok = ok && OpenWav(error);
  if (!ok) {
    Abandon();
    return false;
  }
  Route();
  for (const auto& [option, path] : NamedOutputs()) {
    if (!path.empty()) NoteUnwrittenOnSignal(option, path);
  }
  return true;
}

// Each output's option and the name asked for (empty when not asked for).
std::vector<std::pair<const char*, std::string>> RunOutputs::NamedOutputs() const {
  return {{"--record", options_.record_path},
          {"--frames", options_.frames_dir},
          {"--wav", options_.wav_path},
          {"--trace", options_.trace_path}};
}

bool RunOutputs::OpenFrames(std::string* error) {
  if (options_.frames_dir.empty()) return true;
  frames_ = std::make_unique<FramesWriter>();
  return frames_->Open(options_.frames_dir, error);
}

bool RunOutputs::OpenTrace(std::string* error) {
  if (options_.trace_path.empty()) return true;
  trace_ = std::make_unique<TraceWriter>();
  return trace_->Open(options_.trace_path, error);
}

bool RunOutputs::OpenWav(std::string* error) {
  if (options_.wav_path.empty()) return true;
  wav_ = std::make_unique<WavWriter>();
  if (wav_->Open(options_.wav_path, error)) return true;
  wav_.reset();
  return false;
}

void RunOutputs::Route() {
  FileOutputs routes;
  if (frames_) routes.frames.push_back(frames_.get());
  if (recorder_) routes.frames.push_back(recorder_.get());
  if (capture_) routes.frames.push_back(capture_.get());
  routes.frames.push_back(stop_.get());
  if (recorder_) routes.sounds.push_back(recorder_.get());
  if (wav_) routes.sounds.push_back(wav_.get());
  if (capture_) routes.sounds.push_back(capture_.get());
  routes.trace = recorder_ ? static_cast<pc::TraceSink*>(recorder_.get()) : trace_.get();
  ShowGate().SetFileOutputs(std::move(routes));
}

bool RunOutputs::RunAgain(std::string* error) {
  // Nothing reaches the old files while they are replaced.
  ShowGate().SetFileOutputs({});
  bool ok = true;
  if (wav_) {
    wav_->Discard();
    ok = OpenWav(error);
  }
  if (ok && frames_) {
    frames_->Discard();
    ok = OpenFrames(error);
  }
  if (ok && trace_) {
    trace_->Abandon();
    ok = OpenTrace(error);
  }
  Route();
  return ok;
}

bool RunOutputs::Finish(int exit_code, void (*end_text)()) {
  // Nothing reaches the outputs once they are being completed.
  ShowGate().SetFileOutputs({});
  bool finished = ShowFinished(exit_code);
  std::string how = finished ? "" : HowItEnded(exit_code);
  std::string error;
  bool ok = true;
  if (recorder_ && !recorder_->Finish(exit_code, &error)) {
    Report(error);
    ok = false;
  }
  if (end_text != nullptr) end_text();
  if (frames_ && !frames_->Close(&error)) {
    Report(error);
    ok = false;
  }
  if (wav_) {
    bool closed = wav_->Close(&error);
    wav_.reset();
    if (!closed) {
      Report(error);
      ok = false;
    }
  }
  // The trace goes into place with the others: everything complete and synced before the
  // first rename.
  if (ok && finished && trace_ && !trace_->HandOver(&error)) {
    Report(error);
    ok = false;
  }
  if (ok && finished) {
    if (!CommitPendingOutputs(&error)) {
      Report(error);
      ok = false;
      how = "an output could not be written";
    }
  } else {
    // Not written, whether the show stopped early (its own ends keep their exit code) or an
    // output failed (that failure has been reported and sets the exit code).
    std::string notes;
    if (how.empty()) how = "another output failed";
    DiscardPendingOutputs(how, &notes);
    Report(notes);
    ForgetUnwrittenOnSignal();
  }
  if (trace_ && !trace_->Close(ok && finished ? "" : how, &error)) {
    Report(error);
    ok = false;
  }
  return ok;
}

void RunOutputs::Quit() {
  ShowGate().SetFileOutputs({});
  if (wav_) wav_->Discard();
  if (frames_) frames_->Discard();
  if (trace_) trace_->Abandon();
  RemoveRememberedPaths();
  ForgetUnwrittenOnSignal();
  for (const auto& [option, path] : NamedOutputs()) {
    if (!path.empty())
      std::fprintf(stderr, "velmora: %s: %s was not written: the viewer quit\n", option,
                   ShownName(path).c_str());
  }
}

void RunOutputs::Abandon() {
  ForgetUnwrittenOnSignal();
  ShowGate().SetFileOutputs({});
  recorder_.reset();
  wav_.reset();
  trace_.reset();
  frames_.reset();
}

[[gnu::cold]] bool RunOutputs::StartCapture(std::string* path, std::string* error) {
  if (capture_) {
    *path = capture_->path;
    return true;
  }
  std::string folder = VideosFolderHere();
  char* real = realpath(folder.c_str(), nullptr);
  if (real == nullptr) {
    *error = "cannot capture into " + ShownName(folder) + ": " + std::strerror(errno);
    return false;
  }
  folder = real;
  std::free(real);
  if (folder != "/") folder += '/';
  auto capture = std::make_unique<Capture>();
  std::time_t now = std::time(nullptr);
  // A name nothing has yet, not even a link that leads nowhere: the count goes on past those
  // taken.
  struct stat st;
  do {
    capture->path = folder + TimeStampedName(now, ++captures_, "mkv");
  } while (lstat(capture->path.c_str(), &st) == 0);
  RecordChoice choice{.graphics_only = true, .until = std::nullopt, .capture = true};
  std::string why;
  if (!capture->recorder.Open(capture->path, nullptr, &why, choice)) {
    *error = "cannot capture: " + why;
    return false;
  }
  *path = capture->path;
  capture_ = std::move(capture);
  Route();
  return true;
}

[[gnu::cold]] bool RunOutputs::StopCapture(std::string* path, std::string* error) {
  error->clear();
  if (!capture_) return false;
  std::unique_ptr<Capture> capture = std::move(capture_);
  Route();  // the gate no longer feeds it, on either thread
  capture->Drain();
  *path = capture->path;
  if (capture->recorder.FinishCapture(error)) return true;
  *error = "the capture failed: " + *error;
  return false;
}

bool RunOutputs::WriteIntoStandardOutput(const Options& options) {
  for (const std::string* path : {&options.wav_path, &options.trace_path}) {
    if (!path->empty() && NamesStandardOutput(*path)) return true;
  }
  return false;
}

void RunOutputs::AbortFromSignal() {
  StopEncoderFromSignal();
  HaltPicturesFromSignal();
}
