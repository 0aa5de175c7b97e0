// The sound card: its kind and environment, its programmed rate, and the DMA that takes the
// player's samples on time, by the machine clock or by the host's audio device.
#include "pc/soundcard.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "pc/vga_internal.h"

namespace pc {
namespace {

constexpr int kUltraSoundRateHz = 44'100;
constexpr int kSoundBlasterMinRateHz = 4'000;      // time constant 6, the slowest the DSP plays
constexpr int kSoundBlaster1MaxRateHz = 22'050;    // 1.x: no high-speed transfers
constexpr int kSoundBlaster2MaxRateHz = 44'100;    // 2.x: high-speed mono transfers
constexpr int kSoundBlasterProMaxRateHz = 22'050;  // the Pro in stereo halves its top rate

// Installed by the host.
SoundCardKind kind = SoundCardKind::kNone;
std::string ultrasnd_env, blaster_env;
std::vector<SoundSink*> sinks;
SoundOutput* output = nullptr;
bool listening = false;

// Programmed by the player. Guarded by `card_mutex` while a live output pulls.
std::mutex card_mutex;
SoundFill fill = nullptr;
int rate_hz = 0;
int channels = 1;
bool playing = false;
Picos segment_start_ps = 0;   // the clock when playback (or the current rate) began
uint64_t segment_frames = 0;  // frames played since segment_start_ps
uint64_t frames_played = 0;   // frames played since StartSoundCard
std::vector<int16_t> scratch;

const char* FactoryBlaster(SoundCardKind k) {
  switch (k) {
    case SoundCardKind::kSoundBlaster1:
      return "A220 I7 D1 T1";
    case SoundCardKind::kSoundBlaster2:
      return "A220 I7 D1 T3";
    default:
      return "A220 I5 D1 T2";
  }
}

bool IsSoundBlaster(SoundCardKind k) {
  return k == SoundCardKind::kSoundBlaster1 || k == SoundCardKind::kSoundBlaster2 ||
         k == SoundCardKind::kSoundBlasterPro;
}

// The fill run beside the show while no sink wants the samples: the pieces the clock asks for
// are held, handed over in batches and filled in the same order on the card's own thread, into
// a buffer nobody reads, so that the player moves on exactly as if they had been played. The
// show never reads the player, and the fill charges no machine time, so nothing the show does
// depends on when they are filled. Used on the show's thread under card_mutex only.
class BackgroundFill {
 public:
  ~BackgroundFill() { Stop(); }
  // Holds one piece: `frames` for `piece_fill` at its channels and rate, the same as every piece
  // held or handed over until the next Settle.
  void Add(SoundFill piece_fill, size_t frames, int piece_channels, int piece_rate) {
    fill_ = piece_fill;
    channels_ = piece_channels;
    rate_ = piece_rate;
    held_.push_back(frames);
    held_frames_ += frames;
    if (held_frames_ >= kBatchFrames) HandOver();
  }
  // Returns once every piece has been filled: the card, its fill and the player may change.
  void Settle() {
    HandOver();
    if (!outstanding_) return;
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return queue_.empty() && !busy_; });
    outstanding_ = false;
  }
  // Settles, then ends the thread (started again by the next batch).
  void Stop() {
    Settle();
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
    stop_ = false;
  }

 private:
  // About three quarters of a second at 11,025 Hz: a wake-up for every few dozen frames.
  static constexpr size_t kBatchFrames = 8'192;

  void HandOver() {
    if (held_.empty()) return;
    if (!thread_.joinable() && !StartThread()) {
      for (size_t frames : held_) FillOne(frames);
    } else {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.insert(queue_.end(), held_.begin(), held_.end());
        queue_fill_ = fill_;
        queue_channels_ = channels_;
        queue_rate_ = rate_;
      }
      wake_.notify_one();
      outstanding_ = true;
    }
    held_.clear();
    held_frames_ = 0;
  }

  bool StartThread() {
#ifdef __EMSCRIPTEN__
    return false;  // the page's build has no threads: the pieces are filled at once
#else
    try {
      thread_ = std::thread([this] { Work(); });
      return true;
    } catch (const std::system_error&) {
      return false;
    }
#endif
  }

  void FillOne(size_t frames) {
    scratch_.resize(frames * static_cast<size_t>(channels_));
    fill_(scratch_.data(), frames, channels_, rate_);
  }

  void Work() {
    std::vector<size_t> taken;
    std::vector<int16_t> out;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      taken.swap(queue_);
      SoundFill taken_fill = queue_fill_;
      int taken_channels = queue_channels_, taken_rate = queue_rate_;
      busy_ = true;
      lock.unlock();
      for (size_t frames : taken) {
        out.resize(frames * static_cast<size_t>(taken_channels));
        taken_fill(out.data(), frames, taken_channels, taken_rate);
      }
      taken.clear();
      lock.lock();
      busy_ = false;
      if (queue_.empty()) done_.notify_all();
    }
  }

  // The show's side.
  SoundFill fill_ = nullptr;
  int channels_ = 1, rate_ = 0;
  std::vector<size_t> held_;
  size_t held_frames_ = 0;
  bool outstanding_ = false;  // pieces handed over that may not be filled yet
  std::vector<int16_t> scratch_;
  std::thread thread_;
  // Shared with the card's thread under mutex_.
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<size_t> queue_;
  SoundFill queue_fill_ = nullptr;
  int queue_channels_ = 1, queue_rate_ = 0;
  bool busy_ = false, stop_ = false;
};
BackgroundFill background;

bool AnySinkWants() {
  for (const SoundSink* sink : sinks) {
    if (sink->WantsSamples()) return true;
  }
  return false;
}

Picos SegmentFramePs(uint64_t frame) {
  return segment_start_ps +
         static_cast<Picos>(static_cast<__int128>(frame) * kPicosPerSecond / rate_hz);
}

// Fills `out` from the player and hands the frames to the sinks. Caller holds card_mutex.
void Play(int16_t* out, size_t frames, Picos time_ps) {
  if (frames == 0) return;
  background.Settle();
  size_t values = frames * static_cast<size_t>(channels);
  if (playing && fill != nullptr) {
    fill(out, frames, channels, rate_hz);
  } else {
    std::fill(out, out + values, int16_t{0});
  }
  for (SoundSink* sink : sinks) sink->OnSamples(out, frames, channels, rate_hz, time_ps);
}

// The clock-driven DMA: plays every frame due up to Now(). Caller holds card_mutex.
void CatchUp() {
  if (!playing || output != nullptr || rate_hz == 0) return;
  Picos elapsed = Now() - segment_start_ps;
  if (elapsed <= 0) return;
  uint64_t due = static_cast<uint64_t>(static_cast<__int128>(elapsed) * rate_hz / kPicosPerSecond);
  if (due <= segment_frames) return;
  size_t frames = static_cast<size_t>(due - segment_frames);
  if (fill != nullptr && !AnySinkWants()) {
    background.Add(fill, frames, channels, rate_hz);
  } else {
    scratch.resize(frames * static_cast<size_t>(channels));
    Play(scratch.data(), frames, SegmentFramePs(segment_frames));
  }
  segment_frames = due;
  frames_played += frames;
}

void OnFrameStart() {
  if (!playing || output != nullptr) return;
  std::lock_guard<std::mutex> lock(card_mutex);
  CatchUp();
}

}  // namespace

void AddSoundSink(SoundSink* sink) {
  std::lock_guard<std::mutex> lock(card_mutex);
  sinks.push_back(sink);
}

void RemoveSoundSink(SoundSink* sink) {
  std::lock_guard<std::mutex> lock(card_mutex);
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
}

void SetSoundOutput(SoundOutput* new_output) {
  std::lock_guard<std::mutex> lock(card_mutex);
  // Handing a playing card from the clock to a device: what the clock owes is played first, so
  // the device goes on from this very moment of the music.
  CatchUp();
  output = new_output;
}

void InstallSoundCard(SoundCardKind new_kind, std::string_view ultrasnd, std::string_view blaster) {
  kind = new_kind;
  ultrasnd_env.clear();
  blaster_env.clear();
  if (kind == SoundCardKind::kUltraSound) {
    ultrasnd_env = ultrasnd.empty() ? kFactoryUltrasnd : std::string(ultrasnd);
  } else if (IsSoundBlaster(kind)) {
    blaster_env = blaster.empty() ? FactoryBlaster(kind) : std::string(blaster);
  }
  if (!listening) {
    AddFrameListener(OnFrameStart);
    listening = true;
  }
}

SoundCardKind InstalledSoundCard() { return kind; }

std::optional<std::string> DosEnvironment(std::string_view name) {
  if (name == "ULTRASND" && kind == SoundCardKind::kUltraSound) return ultrasnd_env;
  if (name == "BLASTER" && IsSoundBlaster(kind)) return blaster_env;
  return std::nullopt;
}

int NearestCardRate(SoundCardKind k, int64_t rate) {
  int top = kSoundBlasterProMaxRateHz;
  switch (k) {
    case SoundCardKind::kNone:
      return 0;
    case SoundCardKind::kUltraSound:
      return kUltraSoundRateHz;
    case SoundCardKind::kSoundBlaster1:
      top = kSoundBlaster1MaxRateHz;
      break;
    case SoundCardKind::kSoundBlaster2:
      top = kSoundBlaster2MaxRateHz;
      break;
    case SoundCardKind::kSoundBlasterPro:
      top = kSoundBlasterProMaxRateHz;
      break;
  }
  return static_cast<int>(std::clamp<int64_t>(rate, kSoundBlasterMinRateHz, top));
}

int CardChannels(SoundCardKind k) {
  return k == SoundCardKind::kSoundBlasterPro || k == SoundCardKind::kUltraSound ? 2 : 1;
}

void SetSoundFill(SoundFill new_fill) {
  std::lock_guard<std::mutex> lock(card_mutex);
  background.Settle();
  fill = new_fill;
}

int ProgramSoundCard(int64_t rate) {
  std::lock_guard<std::mutex> lock(card_mutex);
  CatchUp();
  background.Settle();
  rate_hz = NearestCardRate(kind, rate);
  channels = CardChannels(kind);
  segment_start_ps = Now();
  segment_frames = 0;
  if (output != nullptr && rate_hz != 0) output->OnProgram(rate_hz, channels);
  return rate_hz;
}

int SoundCardRate() { return rate_hz; }
int SoundCardChannels() { return channels; }
bool SoundCardPlaying() { return playing; }
uint64_t SoundFramesPlayed() { return frames_played; }

Picos SoundCardNextFramePs() {
  std::lock_guard<std::mutex> lock(card_mutex);
  return rate_hz != 0 ? SegmentFramePs(segment_frames) : Now();
}

void StartSoundCard() {
  {
    std::lock_guard<std::mutex> lock(card_mutex);
    if (playing || rate_hz == 0) return;
    playing = true;
    segment_start_ps = Now();
    segment_frames = 0;
    frames_played = 0;
  }
  if (output != nullptr) output->OnStart();
}

void StopSoundCard() {
  if (!playing) return;
  // The live output stops pulling before the card goes quiet, so no fill runs after this.
  if (output != nullptr) output->OnStop();
  std::lock_guard<std::mutex> lock(card_mutex);
  CatchUp();
  background.Settle();
  playing = false;
}

void PullSoundCard(int16_t* out, size_t frames) {
  std::lock_guard<std::mutex> lock(card_mutex);
  if (rate_hz == 0) {
    std::fill(out, out + frames * static_cast<size_t>(channels), int16_t{0});
    return;
  }
  Play(out, frames, SegmentFramePs(segment_frames));
  if (playing) {
    segment_frames += frames;
    frames_played += frames;
  }
}

namespace detail {

void ResetSoundCard() {
  std::lock_guard<std::mutex> lock(card_mutex);
  background.Settle();
  fill = nullptr;
  rate_hz = 0;
  channels = 1;
  playing = false;
  segment_start_ps = 0;
  segment_frames = 0;
  frames_played = 0;
}

void StopSoundCardThread() {
  std::lock_guard<std::mutex> lock(card_mutex);
  background.Stop();
}

}  // namespace detail

}  // namespace pc
