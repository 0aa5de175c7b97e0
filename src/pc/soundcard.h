// The sound card the host installed: a Sound Blaster 1.x, 2.x or Pro, a Gravis UltraSound, or
// none. The module player programs it; the card's output goes to the installed sound sinks.
//
// The card plays from the player's fill procedure (its interrupt on the PC). With no live output
// installed the clock drives it: at every frame start, and when playback stops, the card takes
// exactly the sample frames due up to Now() since playback began. A live output (the host's
// audio device) pulls it from its own thread instead. While the clock drives it and no sink
// wants the samples, the fill runs on a thread of the card's own, beside the show, in the same
// pieces and order; whatever is next done with the card or its fill waits for it first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pc/clock.h"

namespace pc {

enum class SoundCardKind : uint8_t {
  kNone,
  kSoundBlaster1,
  kSoundBlaster2,
  kSoundBlasterPro,
  kUltraSound
};

// Samples as the card played them, interleaved 16-bit, in time order.
class SoundSink {
 public:
  virtual ~SoundSink() = default;
  // `time_ps` is the machine time of the first sample frame.
  virtual void OnSamples(const int16_t* samples, size_t frames, int channels, int rate_hz,
                         Picos time_ps) = 0;
  // False while the sink would drop whatever it is handed (the gate while the show runs ahead
  // to a point with no file taking sound). Asked on the show's thread before each piece.
  virtual bool WantsSamples() const { return true; }
};

void AddSoundSink(SoundSink* sink);
void RemoveSoundSink(SoundSink* sink);

// The host's audio device, told when the card is programmed, started and stopped. It then
// calls PullSoundCard from its own thread for as long as the card plays. Installed at any
// moment (the device stopped, or not yet started): the card goes on from the same sample.
class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  virtual void OnProgram(int rate_hz, int channels) = 0;
  virtual void OnStart() = 0;
  virtual void OnStop() = 0;
};
void SetSoundOutput(SoundOutput* output);

// The card in the machine and the SET lines its set-up put into AUTOEXEC.BAT: an UltraSound
// carries ULTRASND (the value given, else the factory setting), a Sound Blaster carries BLASTER
// (likewise). Called by the host before power-on; stays installed across PowerOn.
void InstallSoundCard(SoundCardKind kind, std::string_view ultrasnd = "",
                      std::string_view blaster = "");
SoundCardKind InstalledSoundCard();
inline constexpr const char* kFactoryUltrasnd = "240,1,1,11,7";

// The DOS environment as a program finds it: the value of NAME, or nothing.
std::optional<std::string> DosEnvironment(std::string_view name);

// What each card can do: the rate closest to `rate_hz` that it plays (the UltraSound always
// mixes at 44,100 Hz), and its channels (mono on 1.x and 2.x, stereo on the Pro and UltraSound).
int NearestCardRate(SoundCardKind kind, int64_t rate_hz);
int CardChannels(SoundCardKind kind);

// The player's fill procedure: `frames` interleaved sample frames at the card's rate.
using SoundFill = void (*)(int16_t* out, size_t frames, int channels, int rate_hz);
void SetSoundFill(SoundFill fill);

// Programs the card's rate (brought into its range); returns the rate set. While playing, what
// is due at the old rate is played first.
int ProgramSoundCard(int64_t rate_hz);
int SoundCardRate();
int SoundCardChannels();
void StartSoundCard();
// Plays what is still due, then the card is quiet.
void StopSoundCard();
bool SoundCardPlaying();
// Sample frames the card has played since it was started.
uint64_t SoundFramesPlayed();
// The machine time of the next sample frame the card plays (the live output lines it up with
// the pictures from this).
Picos SoundCardNextFramePs();

// Called by the live output from its own thread: fills `out` with `frames` sample frames from
// the player (silence when the card is not playing) and hands them to the sound sinks.
void PullSoundCard(int16_t* out, size_t frames);

namespace detail {
// Power-on: not programmed, not playing, no fill procedure. The card and the sinks stay.
void ResetSoundCard();
// Waits for every piece the card's own thread still has to fill, then ends that thread (DOS's
// exit, before the process is taken down around it). A later piece starts it again.
void StopSoundCardThread();
}  // namespace detail

}  // namespace pc
