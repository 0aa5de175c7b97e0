// The music checks of the arrangement and the master, as a listener hears the whole show: an
// opening that rises, sections that land at full strength, an arc over the show's parts, the
// lead in front of the rest, a master that fills the card, grooves and progressions that vary,
// bells in the pad's chord, and accents that stand out of the beat around them. Called by
// CheckMusic; one line per fault.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "asset_checks.h"
#include "score_checks.h"

// The parts of the show whose loudness makes its arc, by the ticks the pictures run.
struct ShowPartSpan {
  const char* name;
  int from, to;
};
inline constexpr ShowPartSpan kArcParts[] = {
    {"the dot sphere", 1302, 2401}, {"the plasma", 4423, 5851},    {"the particles", 7250, 8501},
    {"the credits", 8501, 11377},   {"the closing", 11435, 14050},
};

// From the rows: at least three drum-and-bass bars (the bar each groove section plays most:
// where its kick, snare or clap and bass strike) and at least three chord progressions (the
// bass's roots bar by bar, as steps from the first, over the sections' first four bars); every
// section over 16 beats building by its arrangement (a voice entering after its first bar); and
// every bell of the farewell (from tick 13,203) a note of the pad's chord sounding under it.
std::vector<std::string> CheckArrangement(const std::vector<PlayedRow>& rows,
                                          const std::vector<std::string>& names,
                                          MusicReport* report);

// The opening (up to tick 550) rises: no second (every 250 ms) more than 1 dB under the loudest
// before it (a pad's slow beating is no drop), and its last second at least 3 dB over its first.
std::vector<std::string> CheckOpeningRise(const std::vector<float>& mix, MusicReport* report);
// At every cue but the logo interludes' (breakdowns on purpose), the 2 s from its section's first
// beat at least as loud as the 2 s before it.
std::vector<std::string> CheckSectionStarts(const std::vector<PlayedRow>& rows,
                                            const std::vector<float>& mix, MusicReport* report);
// Over the parts, each from 1 s after it starts to 0.5 s before it ends: the dot sphere under the
// plasma under the particles, the credits not under the plasma, and the closing the loudest, at
// least 3 LU over the dot sphere.
std::vector<std::string> CheckPartArc(const std::vector<float>& mix, MusicReport* report);
// The master: integrated -18 LUFS (+-1), sample peaks under -1 dBFS at 44.1, 22.05 and 11.025
// kHz; the side no more than 10 dB under the mid, and below 120 Hz at least 14 dB under it.
std::vector<std::string> CheckMaster(const std::vector<uint8_t>& module,
                                     const std::vector<float>& mix, MusicReport* report);
// The onset strength of the mix (the rise of its log energy in six bands, 10 ms frames) at
// `at_s` over the median at the eighths of the beat around it (4 s either side).
double AccentRatio(const std::vector<float>& mix, double at_s, double beat_s);
// The solos: the lead within 3 LU of the rest of the mix in every theme section, and the
// kick's attack (1-4 kHz) no more than 30 dB under its body (40-120 Hz).
std::vector<std::string> CheckFront(const std::vector<uint8_t>& module, MusicReport* report);
// The accents at ticks 6,900 and 7,850 at least 1.5 times the median onset around them.
std::vector<std::string> CheckAccentStrength(const std::vector<float>& mix, MusicReport* report);
