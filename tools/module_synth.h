// The instruments of the show's module, synthesised: drums, bass, pads, lead, plucks, bells
// and effects as signed 8-bit samples with their loops, the same bytes on every run.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct Instrument {
  std::string name;
  std::vector<int8_t> data;
  size_t loop_start = 0;  // bytes; loop_length 0 means no loop
  size_t loop_length = 0;
  int volume = 64;
};

// Synthesises the instrument `kind` ("kick", "snare", "hat", "openhat", "crash", "tom", "clap",
// "bass", "pad", "chord", "strings", "lead", "pluck", "bell", "riser", "zap", "boom") with the
// given parameters (gain=0..1 and kind-specific ones); false for an unknown kind.
bool SynthesiseInstrument(const std::string& kind, const std::map<std::string, double>& params,
                          Instrument* out);
