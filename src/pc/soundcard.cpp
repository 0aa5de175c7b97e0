// The sound card: its kind and environment, its programmed rate, and the DMA that takes the
// player's samples on time, by the machine clock or by the host's audio device.
#include "pc/soundcard.h"

#include <algorithm>
#include <mutex>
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

Picos SegmentFramePs(uint64_t frame) {
  return segment_start_ps +
         static_cast<Picos>(static_cast<__int128>(frame) * kPicosPerSecond / rate_hz);
}

// Fills `out` from the player and hands the frames to the sinks. Caller holds card_mutex.
void Play(int16_t* out, size_t frames, Picos time_ps) {
  if (frames == 0) return;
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
  scratch.resize(frames * static_cast<size_t>(channels));
  Play(scratch.data(), frames, SegmentFramePs(segment_frames));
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
  fill = new_fill;
}

int ProgramSoundCard(int64_t rate) {
  std::lock_guard<std::mutex> lock(card_mutex);
  CatchUp();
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
  fill = nullptr;
  rate_hz = 0;
  channels = 1;
  playing = false;
  segment_start_ps = 0;
  segment_frames = 0;
  frames_played = 0;
}

}  // namespace detail

}  // namespace pc
