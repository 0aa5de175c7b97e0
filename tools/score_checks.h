// The music checks that read the score out of the module (its rows as the player plays them)
// and those that listen to its renders: one tempo, the cues and accents on the show's ticks,
// eight real voices, a pad that moves by step, a key change, the tune in front, an arc, bright
// drums and cymbals an 11,025 Hz card can hold. Called by CheckMusic; one line per fault.
#pragma once
#include <cstdint>
#include <initializer_list>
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
  int index = 0;  // rows played before it, a pattern delay's repeats too: a multiple of 8 is a beat
  int delay = 0;  // its pattern delay (EEx): played 1 + delay times
  int tempo = 125, speed = 6;
  PlayedCell cells[8];
};
std::vector<PlayedRow> PlayRows(const std::vector<uint8_t>& module);
// Whether sample 1..31 has one of the names `any` among the module's sample names.
bool Named(const std::vector<std::string>& names, int sample,
           std::initializer_list<const char*> any);

// The show's cues, in ticks of its 75 Hz clock, and its end.
extern const std::vector<int> kShowCues;
constexpr int kShowEndTick = 14'050;

// The show's sections by their cues, and what the music does in each.
struct Stretch {
  const char* name;
  int from, to;
  bool theme;   // the lead plays the theme
  bool groove;  // the full beat
};
inline constexpr Stretch kStretches[] = {
    {"the dot sphere's flash", 1445, 1900, false, true},
    {"the dot sphere's caption", 1900, 2400, true, true},
    {"the cube's caption", 3650, 4310, true, false},
    {"the plasma", 4423, 5850, true, true},
    {"the IFS fractal", 6056, 7250, true, false},
    {"the particles", 7250, 8500, true, true},
    {"the credits' first page", 9550, 10500, true, false},
    {"the credits' last pages", 10500, 11376, true, true},
    {"the closing spheres", 11434, 13203, true, true},
};

// The moment a cell's note sounds: its row's start, later by its note delay (EDx).
double OnsetOf(const PlayedRow& row, const PlayedCell& cell);
// One steady grid: every row as long as the first, at most two stops (pattern delays), each a
// whole number of beats and ending at a section change (within half a beat of a cue); each of
// `cues` (show ticks) half a beat or less from a beat, and a note struck within 20 ms of it.
std::vector<std::string> CheckSteadyGrid(const std::vector<PlayedRow>& rows,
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
// section and near the centre, the kick and the bass centred, and in the grooves 2-6 kHz within
// 12 dB of 120-500 Hz; each section's loudness and range go to the report.
std::vector<std::string> CheckMix(const std::vector<uint8_t>& module, const std::vector<float>& mix,
                                  MusicReport* report);
