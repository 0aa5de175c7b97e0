// The SDL2 audio device behind the stand-in sound card.
#include "host/live/audio_out.h"

#include <dlfcn.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/outputs/sample_queue.h"

namespace {

// ALSA prints its own errors to standard error (eight lines when there is no card) unless it is
// given a handler. SDL loads the library at run time, so the handler is set through the same
// library, loaded here first; where there is no ALSA there is nothing to silence.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err,
                                  const char* fmt, ...);
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsaErrors() {
  static bool done = false;
  if (done) return;
  done = true;
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
  if (alsa == nullptr) return;
  using SetHandler = int (*)(AlsaErrorHandler);
  auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (set != nullptr) set(IgnoreAlsaError);
}

// About 20 ms of sound per callback: short enough for the pictures, long enough not to drop.
uint16_t BufferFrames(int rate_hz) {
  uint16_t frames = 256;
  while (frames < 4096 && frames * 50 < rate_hz) frames = static_cast<uint16_t>(frames * 2);
  return frames;
}

// The viewer's level, applied to what the device plays.
void ScaleByGain(int16_t* samples, size_t values, int gain) {
  if (gain == 256) return;
  for (size_t i = 0; i < values; ++i) samples[i] = static_cast<int16_t>(samples[i] * gain / 256);
}

}  // namespace

int64_t AudioAlignment::DueFrames(int64_t wall_ns, int64_t latency_ns, int rate_hz) const {
  int64_t heard_ns = wall_ns + latency_ns - anchor_wall_ns;
  return static_cast<int64_t>(static_cast<__int128>(heard_ns) * rate_hz / 1'000'000'000);
}

void AudioAlignment::Correction(int64_t wall_ns, int64_t latency_ns, int rate_hz, int64_t frames,
                                int64_t* skip_frames, int64_t* hold_frames) const {
  int64_t ahead = pulled_frames - DueFrames(wall_ns, latency_ns, rate_hz);
  int64_t tolerance = latency_ns * rate_hz / 2'000'000'000;
  *skip_frames = ahead < -tolerance ? -ahead : 0;
  *hold_frames = ahead > tolerance ? std::min(ahead, frames) : 0;
}

bool IsSilentAudioDriver(const char* driver) {
  return driver == nullptr || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "disk") == 0;
}

AudioOut::~AudioOut() { Close(); }

bool AudioOut::Probe(std::string* why) {
  SilenceAlsaErrors();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    *why = std::string("no audio: ") + SDL_GetError();
    return false;
  }
  audio_started_ = true;
  const char* driver = SDL_GetCurrentAudioDriver();
  if (IsSilentAudioDriver(driver)) {
    std::string name = driver != nullptr && *driver != '\0' ? driver : "none";
    *why = "no audio device (driver " + name + ")";
    return false;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = 44'100;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = BufferFrames(want.freq);
  SDL_AudioDeviceID probe = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (probe == 0) {
    *why = std::string("no audio device: ") + SDL_GetError();
    return false;
  }
  SDL_CloseAudioDevice(probe);
  return true;
}

void AudioOut::OnProgram(int rate_hz, int channels) {
  if (ring_ != nullptr && !plays_ring_) {
    // The screen process opens its device so when it is not open so already.
    rate_hz_ = rate_hz;
    channels_ = channels;
    if (ring_->rate_hz != rate_hz || ring_->channels != channels) {
      ring_->rate_hz = rate_hz;
      ring_->channels = channels;
      ring_->program_seq.fetch_add(1);
    }
    return;
  }
  if (!audio_started_) return;
  if (device_ != 0 && rate_hz == rate_hz_ && channels == channels_) return;
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  SDL_AudioSpec want{}, have{};
  want.freq = rate_hz;
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<uint8_t>(channels);
  want.samples = BufferFrames(rate_hz);
  want.callback = Callback;
  want.userdata = this;
  pulling_ = false;
  callbacks_ = 0;
  last_interval_ns_ = 0;
  last_callback_ns_ = 0;
  // SDL converts to what the device takes, so the card's rate and channels hold.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  channels_ = channels;
  rate_hz_ = rate_hz;
  buffer_frames_ = device_ != 0 ? have.samples : 0;
  // Running (silent) from now on, the stream is settled by the time the music starts.
  if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
  fresh_ = device_ != 0;
}

void AudioOut::Settle() {
  if (ring_ != nullptr && !plays_ring_) return;  // the screen process settles its own device
  // Only a stream just opened settles: one that ran before (a jump keeps the device) has, and
  // a device that did not settle once is not waited for again.
  if (device_ == 0 || !fresh_ || !settles_) return;
  fresh_ = false;
  // Steady: a few calls back, the last one a buffer's length after the one before.
  int64_t period_ns = LatencyNs();
  // A fresh PulseAudio stream was seen to take its first buffer and then stand for 0.2 to 1.5 s.
  int64_t give_up_ns = WallNowNs() + 2'500'000'000;
  while (WallNowNs() < give_up_ns) {
    int64_t interval = last_interval_ns_;
    if (callbacks_ >= 4 && interval > period_ns / 2 && interval < period_ns * 3 / 2) return;
    SleepUntilWallNs(WallNowNs() + 2'000'000);
  }
  settles_ = false;
}

void AudioOut::OnStart() {
  bool feeds = ring_ != nullptr && !plays_ring_;
  if (device_ == 0 && !feeds) return;
  // The card's next sample is heard when the picture of its moment is shown.
  pc::Picos next_ps = pc::SoundCardNextFramePs();
  int64_t heard_ns = pacer_ != nullptr && pacer_->HaveBearing()
                         ? pacer_->WallFor(next_ps)
                         : WallNowNs() + (next_ps - pc::Now()) / 1000;
  if (feeds) {
    // The card's next sample is the next one written into the ring.
    int64_t pos = ring_->write_pos.load();
    ring_->Lock();
    ring_->anchor_pos = pos;
    ring_->anchor_wall_ns = heard_ns;
    ring_->anchor_at_next_pull = false;
    ring_->anchor_seq++;
    ring_->pulling = true;
    ring_->Unlock();
    feeding_ = true;
    fill_anchor_pos_ = pos;
    fill_anchor_ns_ = heard_ns;
    return;
  }
  SDL_LockAudioDevice(device_);
  alignment_ = AudioAlignment{heard_ns, 0};
  anchor_at_next_pull_ = false;
  continues_seen_ = ContinueCount();
  pulling_ = true;
  SDL_UnlockAudioDevice(device_);
}

void AudioOut::OnStop() {
  if (ring_ != nullptr && !plays_ring_) {
    ring_->Lock();
    ring_->pulling = false;
    ring_->Unlock();
    feeding_ = false;
    return;
  }
  if (device_ == 0) return;
  SDL_LockAudioDevice(device_);
  pulling_ = false;
  SDL_UnlockAudioDevice(device_);
}

void AudioOut::Pause(bool paused) {
  if (ring_ != nullptr && !plays_ring_) {
    if (paused) {
      OnStop();
    } else if (pc::SoundCardPlaying()) {
      ring_->Lock();
      ring_->anchor_at_next_pull = true;
      ring_->anchor_seq++;
      ring_->pulling = true;
      ring_->Unlock();
      feeding_ = true;
      fill_anchor_ns_ = 0;
    }
    return;
  }
  if (device_ == 0) return;
  if (paused) {
    OnStop();
  } else if (pc::SoundCardPlaying()) {
    // On from the very sample where it stood: the first pull after the pause is heard as it
    // comes, and the ones after it keep to that.
    SDL_LockAudioDevice(device_);
    anchor_at_next_pull_ = true;
    pulling_ = true;
    SDL_UnlockAudioDevice(device_);
  }
}

void AudioOut::Close() {
  if (ring_ != nullptr && !plays_ring_) return;  // this copy's device is the screen process's
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  device_ = 0;
  if (audio_started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audio_started_ = false;
}

void AudioOut::Pull(int16_t* samples, size_t frames, int64_t wall_ns) {
  int64_t skip = 0, hold = 0;
  alignment_.Correction(wall_ns, LatencyNs(), rate_hz_, static_cast<int64_t>(frames), &skip, &hold);
  // What was missed is played into the buffer and overwritten: the sinks still get every sample.
  while (skip > 0) {
    size_t n = static_cast<size_t>(std::min<int64_t>(skip, static_cast<int64_t>(frames)));
    pc::PullSoundCard(samples, n);
    skip -= static_cast<int64_t>(n);
    alignment_.pulled_frames += static_cast<int64_t>(n);
  }
  size_t held = static_cast<size_t>(hold);
  std::memset(samples, 0, held * sizeof(int16_t) * static_cast<size_t>(channels_));
  pc::PullSoundCard(samples + held * static_cast<size_t>(channels_), frames - held);
  alignment_.pulled_frames += static_cast<int64_t>(frames - held);
}

void AudioOut::FeedRing(SoundRing* ring) {
  ring_ = ring;
  plays_ring_ = false;
  feeding_ = false;
  fill_anchor_ns_ = 0;
}

void AudioOut::FillRing() {
  if (ring_ == nullptr || plays_ring_ || !feeding_ || rate_hz_ == 0) return;
  int64_t latency_ns = int64_t{ring_->buffer_frames} * 1'000'000'000 / rate_hz_;
  // Four times the device's buffer and 20 ms: enough for the device while this process is held
  // up (a busy machine), with room for the device's own jitter.
  int64_t lead = 4 * int64_t{ring_->buffer_frames} + rate_hz_ / 50;
  int64_t read = ring_->read_pos.load(std::memory_order_acquire);
  int64_t write = ring_->write_pos.load(std::memory_order_relaxed);
  int64_t target = read + lead;
  if (fill_anchor_ns_ != 0) {
    // A late anchor (the pictures went on by steps): what the device will skip to is due now.
    AudioAlignment anchor{fill_anchor_ns_, 0};
    target = std::max(
        target, fill_anchor_pos_ + anchor.DueFrames(WallNowNs(), latency_ns, rate_hz_) + lead);
  }
  target = std::min(target, read + SoundRing::kFrames - 1);
  if (write >= target) return;
  int channels = std::clamp(channels_, 1, 2);
  static std::vector<int16_t> pulled;
  while (write < target) {
    int64_t n = std::min<int64_t>(target - write, 1024);
    pulled.resize(static_cast<size_t>(n * channels));
    pc::PullSoundCard(pulled.data(), static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
      int16_t* slot = ring_->At(write + i);
      slot[0] = pulled[static_cast<size_t>(i * channels)];
      slot[1] = channels == 2 ? pulled[static_cast<size_t>(i * channels + 1)] : slot[0];
    }
    write += n;
    ring_->write_pos.store(write, std::memory_order_release);
  }
}

void AudioOut::PlayRing(SoundRing* ring) {
  if (device_ != 0) SDL_LockAudioDevice(device_);
  ring->rate_hz = rate_hz_;
  ring->channels = channels_;
  ring->buffer_frames = buffer_frames_ != 0 ? buffer_frames_ : 1024;
  ring->gain256 = gain256_.load();
  ring_anchor_seen_ = ring->anchor_seq;
  ring_ = ring;
  plays_ring_ = true;
  pulling_ = false;
  if (device_ != 0) SDL_UnlockAudioDevice(device_);
}

void AudioOut::Hold(bool held) {
  if (device_ == 0 || (ring_ != nullptr && !plays_ring_)) return;
  if (held) {
    SDL_LockAudioDevice(device_);
  } else {
    SDL_UnlockAudioDevice(device_);
  }
}

void AudioOut::PullRing(int16_t* samples, size_t frames, int64_t wall_ns) {
  SoundRing& ring = *ring_;
  ring.Lock();
  bool pulling = ring.pulling;
  if (ring.anchor_seq != ring_anchor_seen_) {
    ring_anchor_seen_ = ring.anchor_seq;
    if (ring.anchor_at_next_pull) {
      anchor_at_next_pull_ = true;
    } else {
      ring_anchor_pos_ = ring.anchor_pos;
      alignment_.anchor_wall_ns = ring.anchor_wall_ns;
    }
  }
  ring.Unlock();
  size_t values = static_cast<size_t>(channels_);
  if (!pulling) {
    std::memset(samples, 0, frames * values * sizeof(int16_t));
    return;
  }
  int64_t read = ring.read_pos.load(std::memory_order_relaxed);
  if (anchor_at_next_pull_) {
    anchor_at_next_pull_ = false;
    ring_anchor_pos_ = read;
    alignment_.anchor_wall_ns = wall_ns + LatencyNs();
  }
  alignment_.pulled_frames = read - ring_anchor_pos_;
  int64_t skip = 0, hold = 0;
  alignment_.Correction(wall_ns, LatencyNs(), rate_hz_, static_cast<int64_t>(frames), &skip, &hold);
  int64_t available = ring.write_pos.load(std::memory_order_acquire) - read;
  skip = std::min(skip, available);
  read += skip;
  available -= skip;
  size_t held = static_cast<size_t>(hold);
  std::memset(samples, 0, held * values * sizeof(int16_t));
  size_t taken =
      static_cast<size_t>(std::min<int64_t>(available, static_cast<int64_t>(frames - held)));
  for (size_t i = 0; i < taken; ++i) {
    const int16_t* slot = ring.At(read + static_cast<int64_t>(i));
    for (size_t c = 0; c < values; ++c)
      samples[(held + i) * values + c] = slot[std::min<size_t>(c, 1)];
  }
  // The engine came late: silence where its samples are missing, skipped when they come.
  std::memset(samples + (held + taken) * values, 0,
              (frames - held - taken) * values * sizeof(int16_t));
  ring.read_pos.store(read + static_cast<int64_t>(taken), std::memory_order_release);
}

void AudioOut::Callback(void* self, uint8_t* stream, int len) {
  MarkAudioThread();  // the files the card's samples go to never hold this thread up
  AudioOut* out = static_cast<AudioOut*>(self);
  int64_t now = WallNowNs();
  if (out->last_callback_ns_ != 0) out->last_interval_ns_ = now - out->last_callback_ns_;
  out->last_callback_ns_ = now;
  out->callbacks_.fetch_add(1);
  if (int continues = ContinueCount(); continues != out->continues_seen_) {
    // Stopped by Ctrl-Z: the pictures take a new bearing, the music goes on from its sample.
    out->continues_seen_ = continues;
    out->anchor_at_next_pull_ = true;
  }
  if (out->plays_ring_) {
    size_t frames =
        static_cast<size_t>(len) / (sizeof(int16_t) * static_cast<size_t>(out->channels_));
    int16_t* samples = reinterpret_cast<int16_t*>(stream);
    out->PullRing(samples, frames, now);
    ScaleByGain(samples, frames * static_cast<size_t>(out->channels_), out->ring_->gain256);
    return;
  }
  if (out->anchor_at_next_pull_) {
    out->anchor_at_next_pull_ = false;
    out->alignment_ = AudioAlignment{now + out->LatencyNs(), 0};
  }
  if (!out->pulling_) {
    std::memset(stream, 0, static_cast<size_t>(len));
    return;
  }
  size_t frames =
      static_cast<size_t>(len) / (sizeof(int16_t) * static_cast<size_t>(out->channels_));
  out->Pull(reinterpret_cast<int16_t*>(stream), frames, now);
  ScaleByGain(reinterpret_cast<int16_t*>(stream), frames * static_cast<size_t>(out->channels_),
              out->gain256_);
}
