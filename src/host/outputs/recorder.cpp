// The recording front: the frames a recording holds and when they go, the sound placed beside
// them, the progress line, and the file from its temporary to its name.
#include "host/outputs/recorder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "host/outputs/output_target.h"
#include "host/outputs/remembered_paths.h"
#include "host/outputs/shown_name.h"
#include "host/shared/output_gate.h"
#include "host/shared/pacer.h"
#include "host/shared/start_points.h"
#include "pc/vga.h"
#include "system/tick.h"

namespace {

constexpr int kSilentRateHz = 44'100;  // the sound track when the card played nothing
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
  choice_ = choice;
  size_ = RecordFrameSizeFor(!choice.graphics_only);
  forward_ = forward;
  // Checked before the show: a folder or special file under that name, a folder that cannot be
  // written, a name another run is recording to, no encoder to run. A capture's messages say
  // what it is themselves.
  const char* option = choice.capture ? "" : "--record";
  Target target;
  if (!CheckOutputTarget(option, path, false, &target, &path_, error)) return false;
  if (!claim_.TakeFile(option, path_, error)) return false;
  std::string why;
  encoder_ = MakeRecordEncoder(*format, &why);
  if (encoder_ == nullptr) {
    *error = OptionPrefix(option) + why;
    Discard();
    return false;
  }
  // The encoder is given none of the names: only a descriptor of the file this run made.
  int err = 0;
  if (!MakeTemporary(path_, nullptr, &out_, &err)) {
    *error = WriteFailure(option, path_, err);
    Discard();
    return false;
  }
  progress_tty_ = isatty(STDERR_FILENO);
  if (HoldsDialogue()) pc::SetTextWatcher(this);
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
  // The screen that was showing when the program started, and its flash, are not the show's:
  // the recording starts with the show's own text screen.
  if (frame.mode != pc::VideoMode::kMode13 && frames_ == 0 && !text_screen_set_ &&
      !choice_.capture) {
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
  if (graphics_frames_ == 0 && HoldsDialogue()) {
    if (graphics) {
      EndDialogue(false);
    } else {
      DialogueFrame(frame);
    }
  }
  if (graphics) {
    tick_ = frame.tick;
    ++graphics_frames_;
  }
  ++frames_;
  // The limit is on the show's own frames: the dialogue's held screens cost a GIF next to nothing.
  if (std::string why; !encoder_->Admits(frames_ - inserted_frames_, &why)) {
    Fail(why);
    return;
  }
  if (!spare_.empty()) {
    queue_.push_back(std::move(spare_.back()));
    spare_.pop_back();
  } else {
    queue_.emplace_back();
  }
  queue_.back().Take(frame);
  if (graphics_frames_ == 0 && HoldsDialogue()) TookDialogueFrame();
  if (!started_ && (rate_hz_ != 0 || !encoder_->KeepsSound() || queue_.size() >= kWaitFrames ||
                    static_cast<size_t>(graphics_frames_) >= kWaitGraphicsFrames)) {
    StartEncoder();
  }
  Pump(false);
  Progress(false);
}

// Once the sound's format is known (or known to be none): the encoder.
void Recorder::StartEncoder() {
  if (started_ || failed_) return;
  started_ = true;
  if (encoder_->KeepsSound() && rate_hz_ == 0) {
    rate_hz_ = kSilentRateHz;
    channels_ = 2;
  }
  std::string why;
  RecordStream stream{
      .out_fd = out_.fd, .path = path_, .size = size_, .rate_hz = rate_hz_, .channels = channels_};
  if (!encoder_->Start(stream, &why)) Fail(why);
}

// Sends the frames that are far enough behind the show (with `all`, every frame taken), the
// sound of every frame taken going ahead of them.
void Recorder::Pump(bool all) {
  if (!started_) return;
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
  if (std::string why; !encoder_->AddPicture(frame, &why)) Fail(why);
}

void Recorder::PadSilence(int64_t up_to) {
  if (placed_ >= up_to) return;
  placed_audio_.resize(placed_audio_.size() + static_cast<size_t>(up_to - placed_) * channels_, 0);
  placed_ = up_to;
}

// The sound placed up to sample frame `up_to` goes to the encoder.
void Recorder::ReleaseAudio(int64_t up_to) {
  int64_t n = std::min(up_to, placed_) - released_;
  if (n <= 0) return;
  size_t values = static_cast<size_t>(n) * channels_;
  encoder_->AddSound(placed_audio_.data(), values);
  placed_audio_.erase(placed_audio_.begin(),
                      placed_audio_.begin() + static_cast<ptrdiff_t>(values));
  released_ += n;
}

void Recorder::OnSamples(const int16_t* samples, size_t frames, int channels, int rate_hz,
                         pc::Picos time_ps) {
  if (!encoder_ || !encoder_->KeepsSound() || failed_ || frames == 0 || channels <= 0 ||
      rate_hz <= 0) {
    return;
  }
  if (rate_hz_ == 0 && !started_) {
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
  if (!started_) StartEncoder();
}

// Places a block by its machine time; a block within two samples of where the track has got to
// is taken as following on, a gap is filled with silence, an overlap is cut.
void Recorder::AddSamples(const int16_t* samples, int64_t frames, pc::Picos time_ps) {
  __int128 offset = static_cast<__int128>(time_ps - start_ps_ + InsertedPs()) * rate_hz_;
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
  if (event == "mode" && name == "text") text_screen_set_ = true;
  // The last screen of the dialogue, as the show leaves it for the pictures.
  if (event == "mode" && name == "13h" && graphics_frames_ == 0 && frames_ > 0 && HoldsDialogue()) {
    EndDialogue(true);
  }
  const std::optional<SeekPoint>& until = choice_.until;
  if (until && until->part >= 0 && !ended_ && ShowPartOfEvent(event, name) == until->part) {
    ended_ = clipped_ = true;
    Progress(true);
    if (progress_tty_) std::fputc('\n', stderr);
    progress_done_ = true;
  }
  // Each part by its title, as the viewer knows it.
  if (int part = ShowPartOfEvent(event, name); event == "enter" && part >= 0 && !ended_) {
    part_ = ShowPartAt(part).title;
    Progress(true);
  }
  // Back to text after the show: the bar is complete and its line ends before the closing box.
  if (event == "mode" && name == "text" && graphics_frames_ > 0 && !ended_ && !progress_done_) {
    if (choice_.graphics_only) ended_ = true;
    // An --until tick that no picture reached: the stretch ends with the pictures, without the
    // closing box.
    if (until && until->tick >= 0) ended_ = clipped_ = true;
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
  // What is recorded: the frames taken, but for those still waiting for their coder.
  const int64_t waiting =
      started_ ? std::clamp<int64_t>(encoder_->PicturesWaiting(), 0, frames_) : 0;
  const double waiting_s = static_cast<double>(waiting) * kFrameRateDen / kFrameRateNum;
  double shown_s = frames_ > 0
                       ? std::max(0.0, static_cast<double>(last_ps_ - start_ps_) / 1e12 - waiting_s)
                       : 0.0;
  double wall_s = frames_ > 0 ? static_cast<double>(now - wall_start_ns_) / 1e9 : 0.0;
  double speed = wall_s > 0.0 ? shown_s / wall_s : 0.0;
  int32_t tick =
      std::clamp(tick_ - static_cast<int32_t>(waiting_s * kTickRateHz), 0, kShowLastTick);
  int percent = static_cast<int>(int64_t{tick} * 100 / kShowLastTick);
  double left_s = speed > 0.0 ? (kShowLastTick - tick) / double{kTickRateHz} / speed : 0.0;
  char line[256];
  if (progress_tty_) {
    char bar[21];
    int filled = percent / 5;
    for (int i = 0; i < 20; ++i) bar[i] = i < filled ? '#' : '.';
    bar[20] = '\0';
    std::snprintf(line, sizeof line, "\r\x1b[K[%s] %-18s %3d%%  %6lld frames  %5.1fx  %s left", bar,
                  part_.c_str(), percent, static_cast<long long>(frames_ - waiting), speed,
                  Clock(left_s).c_str());
  } else {
    std::snprintf(line, sizeof line, "velmora: recording %s: %d%%, %lld frames, %.1fx real time\n",
                  part_.c_str(), percent, static_cast<long long>(frames_ - waiting), speed);
  }
  std::fputs(line, stderr);
  std::fflush(stderr);
}

// The closing box (when asked), the sound track made as long as the pictures, everything sent
// and the encoder's end, the file on the disk.
bool Recorder::CompleteEncoding(bool hold_closing_box, std::string* error) {
  StartEncoder();
  if (hold_closing_box && !choice_.graphics_only) {
    for (int64_t k = 0; k < kClosingHoldFrames; ++k) {
      queue_.push_back(RecordedFrame::TextScreenNow(last_number_ + 1 + static_cast<uint64_t>(k)));
      ++frames_;
    }
  }
  if (encoder_->KeepsSound()) PadSilence(SampleFramesFor(frames_, rate_hz_));
  Pump(true);
  if (failed_) {
    *error = failure_;
    return false;
  }
  if (!encoder_->Finish(error)) return false;
  // On the disk before it is renamed into place, and checked whole there.
  if (fsync(out_.fd) != 0) {
    *error = "cannot write " + ShownName(path_) + ": " + std::strerror(errno);
    return false;
  }
  return encoder_->Verify(out_.fd, error);
}

bool Recorder::Finish(int exit_code, std::string* error) {
  if (finish_done_) return true;
  finish_done_ = true;
  // The run ended at --until before this recorder saw the moment: the clip ends there.
  if (choice_.until && !choice_.capture && ShowGate().EndReached()) ended_ = clipped_ = true;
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
  if (pc::detail::text_watcher() == this) pc::SetTextWatcher(nullptr);
  if (encoder_) encoder_->Stop();
  RemoveTemporary(&out_);
  claim_.Release();
}
