// The live sound device: an SDL2 audio device whose callback thread pulls the stand-in sound
// card, as the player's own interrupt did on the PC. SDL's dummy and disk drivers are no device.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "host/live/engine_link.h"
#include "host/shared/pacer.h"
#include "pc/soundcard.h"

// Where the device's pulls stand against the pictures: the card's sample frames it took since
// its anchor, against the frames due by the time a pull made now is heard. Pure, for tests.
struct AudioAlignment {
  int64_t anchor_wall_ns = 0;  // when the card's sample at the anchor is to be heard
  int64_t pulled_frames = 0;   // card frames taken since the anchor
  // Frames that should have been taken by the time a pull at `wall_ns` is heard.
  int64_t DueFrames(int64_t wall_ns, int64_t latency_ns, int rate_hz) const;
  // For a pull of `frames` at `wall_ns`: card frames to take and drop first (the device came
  // late), or device frames of silence to give first (the pull came early). Within half a
  // buffer neither: the device's own jitter is not corrected.
  void Correction(int64_t wall_ns, int64_t latency_ns, int rate_hz, int64_t frames,
                  int64_t* skip_frames, int64_t* hold_frames) const;
};

class AudioOut : public pc::SoundOutput {
 public:
  ~AudioOut() override;
  // Starts SDL's audio and checks that a real device opens; false (with `why`) when none does.
  bool Probe(std::string* why);
  // The live run's pacer: the music is heard when the pictures of that moment are shown.
  void SetPacer(const Pacer* pacer) { pacer_ = pacer; }
  // Opens the device at the card's rate (kept open when it already plays that) and runs it,
  // silent until the card starts.
  void OnProgram(int rate_hz, int channels) override;
  // The device pulls the card on from its next sample, heard with the picture of that moment:
  // every pull is checked against that, a late one skips what was missed (a sound server still
  // setting the stream up, a device that fell behind), an early one is held back with silence.
  void OnStart() override;
  // Stops pulling; waits for a running pull, so the card is not pulled after this returns.
  void OnStop() override;
  // Space: stops pulling the card, and pulls on from the same sample when resumed (only while
  // the card plays: a stopped card gives nothing to pull). The music goes on without a skip,
  // within a buffer of the pictures' new bearing; likewise after a stop by Ctrl-Z.
  void Pause(bool paused);
  // A device just opened may take a while before it calls back at its steady pace: waits for
  // that (up to two and a half seconds), so that the music at a seek point starts with it. Only
  // once for each opening, and never again after a device that did not settle: a jump that
  // keeps the device, or a device that never keeps a pace (ALSA's null device), does not wait.
  void Settle();
  // The viewer's level, in 1/256 (256: the card's own samples). Applied to what the device
  // plays only, after the card has handed its samples to the sinks (the WAV, a recording).
  void SetGain256(int gain) {
    gain256_ = gain;
    if (ring_ != nullptr && !plays_ring_) ring_->gain256 = gain;
  }
  // Whether the next Settle would wait.
  bool WouldSettle() const { return device_ != 0 && fresh_ && settles_; }
  // Quiets and closes the device; SDL's audio is shut down.
  void Close();

  // In an engine (a process without the device): the card's music goes into `ring`, ahead of
  // the device by a little more than its buffer, and every call above is the engine's word on
  // the ring to the screen process. The device of this copy is never touched.
  void FeedRing(SoundRing* ring);
  // The engine's part each frame: the card pulled into the ring up to what the device needs
  // until the next frame.
  void FillRing();
  bool FeedsRing() const { return ring_ != nullptr && !plays_ring_; }
  // In the screen process: the device plays the ring as the engine says (the card is never
  // pulled from here again).
  void PlayRing(SoundRing* ring);
  int DeviceBufferFrames() const { return buffer_frames_; }
  // The callback held off while the process forks.
  void Hold(bool held);

 private:
  static void Callback(void* self, uint8_t* stream, int len);
  void PullRing(int16_t* samples, size_t frames, int64_t wall_ns);
  void Pull(int16_t* samples, size_t frames, int64_t wall_ns);
  int64_t LatencyNs() const { return int64_t{buffer_frames_} * 1'000'000'000 / rate_hz_; }

  const Pacer* pacer_ = nullptr;
  uint32_t device_ = 0;
  int rate_hz_ = 0;
  int channels_ = 1;
  // The device's buffer in sample frames: what it holds between a pull and the speaker.
  int buffer_frames_ = 0;
  bool audio_started_ = false;
  bool fresh_ = false;   // opened since the last Settle
  bool settles_ = true;  // no Settle has given up yet
  // Guarded by the device's lock (the callback runs under it).
  bool pulling_ = false;
  AudioAlignment alignment_;
  bool anchor_at_next_pull_ = false;  // after a pause or a stop: continuity before the last ms
  int continues_seen_ = 0;
  // Kept by the callback for Settle.
  std::atomic<int> gain256_{256};
  std::atomic<int> callbacks_{0};
  std::atomic<int64_t> last_interval_ns_{0};
  int64_t last_callback_ns_ = 0;
  // The ring: fed here (an engine) or played here (the screen process).
  SoundRing* ring_ = nullptr;
  bool plays_ring_ = false;
  bool feeding_ = false;  // the engine's word: the device plays
  // The engine's last anchor, to fill up to what a late anchor needs (fill_anchor_ns_ 0: none).
  int64_t fill_anchor_pos_ = 0;
  int64_t fill_anchor_ns_ = 0;
  // The device's copy of the engine's last anchor.
  uint32_t ring_anchor_seen_ = 0;
  int64_t ring_anchor_pos_ = 0;
};

// True for the drivers that are not a sound card (SDL's dummy and disk outputs).
bool IsSilentAudioDriver(const char* driver);
