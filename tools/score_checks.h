// The music checks that read the score out of the module (its rows as the player plays them)
// and those that listen to its renders: one tempo, the cues and accents on the show's ticks,
// eight real voices, a pad that moves by step, a key change, the tune in front, an arc, bright
// drums and cymbals an 11,025 Hz card can hold. Called by CheckMusic; one line per fault.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "asset_checks.h"

// One cell as played: sample 1..31 (0 none), note 0..35 from C-1 (-1 none), effect 12 bits.
struct PlayedCell {
  int sample = 0, note = -1, effect = 0;
};
// Every row in the order the module plays them, timed as the player times them (speed x 2.5 /
// tempo seconds a row, a pattern delay repeating its row), up to a break past the last order.
struct PlayedRow {
  double start = 0, seconds = 0;
  int index = 0;  // rows played before it: a multiple of 8 is a beat
  int tempo = 125, speed = 6;
  PlayedCell cells[8];
};
std::vector<PlayedRow> PlayRows(const std::vector<uint8_t>& module);

// The show's cues, in ticks of its 75 Hz clock, and its end.
extern const std::vector<int> kShowCues;
constexpr int kShowEndTick = 14'050;

// At most six tempo changes, each at one of `cues` (show ticks) and of at most 2 %; a beat
// within 20 ms of every cue.
std::vector<std::string> CheckTempo(const std::vector<PlayedRow>& rows,
                                    const std::vector<int>& cues, MusicReport* report);
// No sample struck on two channels at once (a doubled voice); snare and clap never on a channel
// that plays a hat or cymbal; note delay, note cut, retrigger and sample offset used; the pad's
// voices moving at most three semitones; the theme's last return in another key than its first;
// a crash or boom within 20 ms of each accent tick.
std::vector<std::string> CheckVoices(const std::vector<PlayedRow>& rows,
                                     const std::vector<std::string>& names, MusicReport* report);
// The same for one group of notes: the largest move of a pad voice, in semitones.
int LargestPadMove(const std::vector<PlayedRow>& rows, const std::vector<std::string>& names);
// The key of the notes of [from, to) seconds (0..11 from C major, 12..23 from C minor), by the
// best fit of their durations' pitch classes to the major and minor key profiles; -1 without notes.
int KeyOf(const std::vector<PlayedRow>& rows, const std::vector<std::string>& names, double from_s,
          double to_s);
// The hats and cymbals (at C-3) have 20 dB less above 5.5 kHz than in all.
std::vector<std::string> CheckCymbals(const std::vector<uint8_t>& module, MusicReport* report);
// From renders of the whole mix and of solos: the lead 2 LU over the arpeggio in every theme
// section and near the centre, the kick and the bass centred, the closing climax 3 LU over the
// first groove with the main sections rising to it, a build (LRA of 2 LU) inside every section
// over 16 beats, and in the grooves 2-6 kHz within 12 dB of 120-500 Hz.
std::vector<std::string> CheckMix(const std::vector<uint8_t>& module, const std::vector<float>& mix,
                                  MusicReport* report);
