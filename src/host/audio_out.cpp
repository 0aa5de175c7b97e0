// The SDL2 audio device behind the stand-in sound card.
#include "host/audio_out.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace {

// About 20 ms of sound per callback: short enough for the pictures, long enough not to drop.
uint16_t BufferFrames(int rate_hz) {
  // Doubling keeps the size a power of two. At 44,100 Hz, 512 x 50 = 25,600 is too short and 1,024
  // x 50 = 51,200 is enough, giving 1,024 frames.
  uint16_t frames = 256;
  while (frames < 4096 && frames * 50 < rate_hz) frames = static_cast<uint16_t>(frames * 2);
  return frames;
}

}  // namespace

bool IsSilentAudioDriver(const char* driver) {
  return driver == nullptr || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "disk") == 0;
}

AudioOut::~AudioOut() { Close(); }

bool AudioOut::Probe(std::string* why) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    *why = std::string("no audio: ") + SDL_GetError();
    return false;
  }
  // Set before the device checks, so that Close shuts SDL's audio down even when the probe fails
  // later.
  audio_started_ = true;
  const char* driver = SDL_GetCurrentAudioDriver();
  driver_ = driver != nullptr ? driver : "";
  if (IsSilentAudioDriver(driver)) {
    *why = "no audio device (driver " + (driver_.empty() ? std::string("none") : driver_) + ")";
    return false;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = 44'100;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = BufferFrames(want.freq);
  // Opened only to see whether it works; OnProgram opens the device that plays, with the card's
  // own rate and channels.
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
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  SDL_AudioSpec want{}, have{};
  want.freq = rate_hz;
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<uint8_t>(channels);
  want.samples = BufferFrames(rate_hz);
  want.callback = Callback;
  want.userdata = this;
  // SDL converts to what the device takes, so the card's rate and channels hold.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  // SDL opens a device paused, so these fields are in place before the callback first reads them.
  channels_ = channels;
  rate_hz_ = rate_hz;
  latency_frames_ = device_ != 0 ? have.samples : 0;
}

void AudioOut::OnStart() {
  if (device_ == 0) return;
  // How far the sound heard would lag behind the pictures of this moment, in sample frames.
  int64_t lag_frames = latency_frames_;
  if (pacer_ != nullptr && pacer_->HaveBearing()) {
    // Positive when the pictures of this moment are already due, negative when they are still to
    // come. At 44,100 Hz, 30 ms early is -1,323 frames; with a latency of 1,024 that leaves -299,
    // so 299 frames of silence are held.
    int64_t lag_ns = WallNowNs() - pacer_->WallFor(pc::Now());
    lag_frames += lag_ns * rate_hz_ / 1'000'000'000;
  }
  hold_frames_ = lag_frames < 0 ? -lag_frames : 0;
  if (lag_frames > 0) {
    // These samples are pulled and thrown away, which moves the card on to where the sound should
    // be.
    skip_.assign(static_cast<size_t>(lag_frames) * channels_, 0);
    pc::PullSoundCard(skip_.data(), static_cast<size_t>(lag_frames));
  }
  // The callback runs on SDL's thread and reads these values, so they are set before the device is
  // unpaused.
  started_wall_ns_ = WallNowNs();
  first_pull_ = true;
  SDL_PauseAudioDevice(device_, 0);
}

void AudioOut::OnStop() {
  // Pausing waits for a running callback, so the card is not pulled after this returns.
  if (device_ != 0) SDL_PauseAudioDevice(device_, 1);
}

void AudioOut::Pause(bool paused) {
  if (device_ == 0) return;
  if (paused || pc::SoundCardPlaying()) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

void AudioOut::Close() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  // Clearing the handle and the flag below makes a second Close, such as the destructor's, do
  // nothing.
  device_ = 0;
  if (audio_started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audio_started_ = false;
}

void AudioOut::Callback(void* self, uint8_t* stream, int len) {
  AudioOut* out = static_cast<AudioOut*>(self);
  // A frame is one 16-bit sample per channel: 4,096 bytes in stereo are 1,024 frames.
  size_t frames = static_cast<size_t>(len) / (sizeof(int16_t) * static_cast<size_t>(out->channels_));
  int16_t* samples = reinterpret_cast<int16_t*>(stream);
  // The exchange clears the flag, so lateness is measured once per start.
  if (out->first_pull_.exchange(false)) {
    int64_t late_ns = WallNowNs() - out->started_wall_ns_ -
                      int64_t{out->latency_frames_} * 1'000'000'000 / out->rate_hz_;
    int64_t late_frames = late_ns > 0 ? late_ns * out->rate_hz_ / 1'000'000'000 : 0;
    // Lateness uses up the planned silence before music is dropped: 500 frames late with 299 held
    // skips only 201.
    late_frames -= std::min(late_frames, out->hold_frames_);
    out->hold_frames_ = std::max<int64_t>(out->hold_frames_ - late_ns * out->rate_hz_ / 1'000'000'000, 0);
    if (late_frames > 0) {
      out->late_.resize(static_cast<size_t>(late_frames) * static_cast<size_t>(out->channels_));
      pc::PullSoundCard(out->late_.data(), static_cast<size_t>(late_frames));
    }
  }
  // Silence longer than one buffer spreads over several callbacks: 1,500 held frames fill a buffer
  // of 1,024, then 476 of the next.
  size_t held = static_cast<size_t>(std::min<int64_t>(out->hold_frames_, static_cast<int64_t>(frames)));
  if (held > 0) {
    std::memset(samples, 0, held * sizeof(int16_t) * static_cast<size_t>(out->channels_));
    out->hold_frames_ -= static_cast<int64_t>(held);
  }
  pc::PullSoundCard(samples + held * static_cast<size_t>(out->channels_), frames - held);
}
