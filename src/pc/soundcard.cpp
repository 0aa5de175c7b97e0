// The sound card's outputs (the card itself arrives with the module player).
#include "pc/soundcard.h"

#include <algorithm>
#include <vector>

namespace pc {
namespace {
std::vector<SoundSink*> sinks;
}

void AddSoundSink(SoundSink* sink) { sinks.push_back(sink); }
void RemoveSoundSink(SoundSink* sink) {
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
}

}  // namespace pc
