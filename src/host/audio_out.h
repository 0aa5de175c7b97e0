// The live sound device: an SDL2 audio device whose callback thread pulls the stand-in sound
// card, as the player's own interrupt did on the PC. SDL's dummy and disk drivers are no device.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "host/pacer.h"
#include "pc/soundcard.h"

class AudioOut : public pc::SoundOutput {
 public:
  ~AudioOut() override;
  // Starts SDL's audio and checks that a real device opens; false (with `why`) when none does.
  bool Probe(std::string* why);
  // The live run's pacer: the music starts when the pictures of that moment are shown.
  void SetPacer(const Pacer* pacer) { pacer_ = pacer; }
  void OnProgram(int rate_hz, int channels) override;
  // Music lines up with the pictures: the samples the device will hold before they are heard
  // are played ahead of time, and a start ahead of the pictures is held back with silence.
  void OnStart() override;
  void OnStop() override;
  // Space: stops pulling the card, and pulls on from the same sample when resumed (only while
  // the card plays: a stopped card gives nothing to pull).
  void Pause(bool paused);
  // Quiets and closes the device; SDL's audio is shut down.
  void Close();

  // Sample frames the device holds between a pull and the speaker.
  int latency_frames() const { return latency_frames_; }
  const std::string& driver() const { return driver_; }

 private:
  static void Callback(void* self, uint8_t* stream, int len);
  const Pacer* pacer_ = nullptr;
  uint32_t device_ = 0;
  int rate_hz_ = 0;
  int64_t hold_frames_ = 0;  // silence the callback gives before it pulls the card
  // When the device was started: a first pull that comes later than its buffer's length (a
  // sound server still setting the stream up) skips what it missed, so sound keeps to the picture.
  std::atomic<int64_t> started_wall_ns_{0};
  std::atomic<bool> first_pull_{false};
  std::vector<int16_t> late_;
  bool audio_started_ = false;
  int channels_ = 1;
  int latency_frames_ = 0;
  std::string driver_;
  std::vector<int16_t> skip_;
};

// True for the drivers that are not a sound card (SDL's dummy and disk outputs).
bool IsSilentAudioDriver(const char* driver);
