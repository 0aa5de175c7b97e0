// The sound card the host installed: a Sound Blaster 1.x, 2.x or Pro, a Gravis UltraSound, or
// none. The module player programs it; the card's output goes to the installed sound sinks.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pc/clock.h"

namespace pc {

enum class SoundCardKind : uint8_t { kNone, kSoundBlaster1, kSoundBlaster2, kSoundBlasterPro, kUltraSound };

// Samples as the card played them, interleaved 16-bit, in time order.
class SoundSink {
 public:
  virtual ~SoundSink() = default;
  // `time_ps` is the machine time of the first sample frame.
  virtual void OnSamples(const int16_t* samples, size_t frames, int channels, int rate_hz,
                         Picos time_ps) = 0;
};

void AddSoundSink(SoundSink* sink);
void RemoveSoundSink(SoundSink* sink);

}  // namespace pc
