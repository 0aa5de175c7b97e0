// The SDL2 audio device behind the stand-in sound card.
#include "host/live/audio_out.h"

#include <dlfcn.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>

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
  if (device_ == 0) return;
  // The card's next sample is heard when the picture of its moment is shown.
  pc::Picos next_ps = pc::SoundCardNextFramePs();
  int64_t heard_ns = pacer_ != nullptr && pacer_->HaveBearing()
                         ? pacer_->WallFor(next_ps)
                         : WallNowNs() + (next_ps - pc::Now()) / 1000;
  SDL_LockAudioDevice(device_);
  alignment_ = AudioAlignment{heard_ns, 0};
  anchor_at_next_pull_ = false;
  continues_seen_ = ContinueCount();
  pulling_ = true;
  SDL_UnlockAudioDevice(device_);
}

void AudioOut::OnStop() {
  if (device_ == 0) return;
  SDL_LockAudioDevice(device_);
  pulling_ = false;
  SDL_UnlockAudioDevice(device_);
}

void AudioOut::Pause(bool paused) {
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
  if (int gain = out->gain256_; gain != 256) {
    int16_t* samples = reinterpret_cast<int16_t*>(stream);
    for (size_t i = 0; i < frames * static_cast<size_t>(out->channels_); ++i) {
      samples[i] = static_cast<int16_t>(samples[i] * gain / 256);
    }
  }
}
