// The music checks of the score as played and of its renders (see score_checks.h).
#include "score_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "music_measures.h"

// Checks the show's music against its cues, both as a score and as sound. PlayRows turns the
// module's bytes into rows with start times, from which CheckSteadyGrid and CheckVoices judge
// timing, harmony and channel use; CheckCymbals reads the sample data itself, and CheckMix
// measures a finished mix and solo renders. Each check returns its faults as text, an empty list
// meaning a pass, and adds its figures to the report. Cues are show ticks in rising order, since
// CheckMix ends each section at the next cue.
const std::vector<int> kShowCues = {0,    550,  935,  1445, 1900, 2400,  2617,  3650,  4310, 4423,
                                    5850, 6056, 7250, 8500, 9550, 10500, 11376, 11434, 13203};

namespace {

// Show ticks per second; a double, so that dividing integer ticks by it keeps the fraction: tick
// 11434 is 152.453 s.
constexpr double kShowTickHz = 75;
// Periods of three octaves in semitone steps from C, so an index modulo 12 is the pitch class with
// C as 0; KeyOf relies on this.
constexpr int kPeriods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                              428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                              214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

// Where the show's pictures turn without a cue of the music's own: the fourth interlude's second
// bounce, the IFS figure's two changes, the particles' fountain.
constexpr int kAccentTicks[] = {5937, 6500, 6900, 7850};

// Callers build the text before the test is made, so its values must be fit to format on a pass as
// well.
void Expect(std::vector<std::string>* faults, bool ok, const std::string& what) {
  if (!ok) faults->push_back(what);
}

// These samples are kept out of KeyOf's weighing, since their notes say nothing about the harmony.
bool Drum(const std::vector<std::string>& n, int s) {
  return Named(
      n, s,
      {"kick", "snare", "hat", "openhat", "crash", "clap", "tom", "boom", "riser", "sweep", "zap"});
}
bool Pad(const std::vector<std::string>& n, int s) {
  return Named(n, s, {"pad", "strings", "minor", "major"});
}

// Every value arrives as a double, so formats must use %f forms even for whole numbers; a %d would
// be undefined behaviour. Text beyond 199 characters is cut.
std::string Format(const char* format, double a, double b = 0, double c = 0, double d = 0) {
  char text[200];
  std::snprintf(text, sizeof text, format, a, b, c, d);
  return text;
}

int NoteOf(int period) {
  for (int i = 0; i < 36; ++i) {
    // Allows for slightly different period tables. The closest neighbours are 7 apart (127, 120,
    // 113), so 2 either way can't match two notes: 430 is still index 12.
    if (std::abs(kPeriods[i] - period) <= 2) return i;
  }
  return -1;
}

// A channel falls silent: a volume of 0 or a note cut.
bool Silences(int effect) { return effect == 0xC00 || (effect & 0xFF0) == 0xEC0; }

}  // namespace

bool Named(const std::vector<std::string>& names, int sample,
           std::initializer_list<const char*> any) {
  // Sample numbers count from 1, and 0 in a cell means no sample is named.
  if (sample < 1 || sample > static_cast<int>(names.size())) return false;
  for (const char* n : any) {
    if (names[static_cast<size_t>(sample - 1)] == n) return true;
  }
  return false;
}

std::vector<PlayedRow> PlayRows(const std::vector<uint8_t>& m) {
  std::vector<PlayedRow> rows;
  // The header takes 20 bytes of title, 31 * 30 of sample headers, 2 of length and restart, 128 of
  // orders and 4 of signature: 1,084 in all.
  if (m.size() < 1084) return rows;
  int speed = 6, tempo = 125, played = 0;
  double now = 0;
  int length = m[950];
  for (int order = 0; order < length && order < 128; ++order) {
    // A pattern is 64 rows of 8 channels with 4 bytes a cell, 2,048 bytes.
    size_t pattern = 1084 + m[952 + static_cast<size_t>(order)] * 2048u;
    for (int r = 0; r < 64 && pattern + (r + 1) * 32u <= m.size(); ++r) {
      PlayedRow row;
      bool brk = false;
      int delay = 0;
      for (int ch = 0; ch < 8; ++ch) {
        const uint8_t* c = &m[pattern + r * 32u + ch * 4u];
        PlayedCell& cell = row.cells[ch];
        // The sample number is split over two bytes, its high half beside the period's top bits
        // and its low half beside the effect: 0x10 and 3 make sample 19.
        cell.sample = (c[0] & 0xF0) | (c[2] >> 4);
        int period = (c[0] & 0x0F) << 8 | c[1];
        cell.note = period != 0 ? NoteOf(period) : -1;
        cell.effect = (c[2] & 0x0F) << 8 | c[3];
        // Values of 1 to 31 set the ticks per row, higher ones the tempo. Both last until changed,
        // so they live outside the loops, and they count from this very row because its length is
        // worked out after all channels are read.
        if ((c[2] & 0x0F) == 0xF && c[3] != 0) (c[3] < 32 ? speed : tempo) = c[3];
        if ((cell.effect & 0xFF0) == 0xEE0) delay = cell.effect & 0xF;
        brk = brk || (c[2] & 0x0F) == 0xD || (c[2] & 0x0F) == 0xB;
      }
      row.start = now, row.speed = speed, row.tempo = tempo;
      // A tick lasts 2.5 / tempo seconds: speed 3 at tempo 125 gives 60 ms. A pattern delay of 8
      // holds the row for nine times that, 540 ms.
      row.seconds = speed * 2.5 / tempo * (1 + delay);
      row.index = played, row.delay = delay;
      // Held rows are counted too, so that an index divisible by 8 remains a beat after a stop:
      // row 15 with a delay of 8 is followed by index 24.
      played += 1 + delay;
      now += row.seconds;
      rows.push_back(row);
      if (brk) break;
    }
  }
  return rows;
}

double OnsetOf(const PlayedRow& r, const PlayedCell& c) {
  // Effect EDx holds the note back by x ticks: at tempo 125, ED2 strikes 40 ms after the row
  // starts.
  int ticks = (c.effect & 0xFF0) == 0xED0 ? c.effect & 0xF : 0;
  return r.start + (ticks < r.speed ? ticks * 2.5 / r.tempo : 0);
}

std::vector<std::string> CheckSteadyGrid(const std::vector<PlayedRow>& rows,
                                         const std::vector<int>& cues, MusicReport* report) {
  std::vector<std::string> f;
  if (rows.empty()) return {"music: no rows"};
  // The first row sets the grid the others are held to; eight rows make a beat.
  const double row_s = rows[0].speed * 2.5 / rows[0].tempo, beat_s = 8 * row_s;
  int longer = 0, stops = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const PlayedRow& r = rows[i];
    if (r.speed != rows[0].speed || r.tempo != rows[0].tempo) {
      // Only the first three odd rows are listed one by one, and the total follows, so a wrong
      // tempo doesn't flood the list.
      if (++longer <= 3)
        f.push_back(Format("music: the row at %.3f s is %.0f ms long, not %.0f", r.start,
                           r.speed * 2500.0 / r.tempo, row_s * 1000));
    }
    if (r.delay == 0) continue;
    ++stops;
    // A stop ends where a section starts: on the beat nearest a cue.
    double end = r.start + r.seconds, nearest = 1e9;
    for (int tick : cues) nearest = std::min(nearest, std::fabs(end - tick / kShowTickHz));
    Expect(&f, r.delay % 8 == 0,
           Format("music: the stop at %.3f s is %.0f rows, not whole beats", r.start, r.delay));
    // No moment on a steady grid is more than half a beat from a beat, so this is the widest a
    // section may sit from its cue; the extra millisecond absorbs rounding.
    Expect(&f, nearest <= beat_s / 2 + 0.001,
           Format("music: the stop at %.3f s is not at a section change", r.start));
  }
  if (longer > 3) f.push_back(Format("music: %.0f rows off the grid in all", longer));
  Expect(&f, stops <= 2, Format("music: %.0f stops, more than two", stops));
  // Every cue: the beat nearest it (where its section starts) and a note struck on it.
  double worst_beat = 0, worst_hit = 0;
  for (int tick : cues) {
    double cue = tick / kShowTickHz, beat = 1e9, hit = 1e9;
    for (const PlayedRow& r : rows) {
      // `beat` and `hit` keep their sign, negative for early, so that the fault can tell the
      // direction; the comparisons use the absolute distance.
      if (r.index % 8 == 0 && std::fabs(r.start - cue) < std::fabs(beat)) beat = r.start - cue;
      for (const PlayedCell& c : r.cells) {
        if (c.note >= 0 && c.sample != 0 && std::fabs(OnsetOf(r, c) - cue) < std::fabs(hit))
          hit = OnsetOf(r, c) - cue;
      }
    }
    worst_beat = std::max(worst_beat, std::fabs(beat)),
    worst_hit = std::max(worst_hit, std::fabs(hit));
    if (std::fabs(beat) > beat_s / 2 + 0.001)
      f.push_back(Format("music: no beat within half a beat of the cue at tick %.0f", tick));
    // Stricter than the beat test: a section may start off its cue, but some note, if need be a
    // delayed one, must strike within 20 ms of it.
    if (std::fabs(hit) > 0.02)
      f.push_back(Format("music: nothing struck within 20 ms of the cue at tick %.0f (%+.1f ms)",
                         tick, hit * 1000));
  }
  report->lines.push_back(Format("grid: rows of %.0f ms (%.0f BPM), %.0f off it, %.0f stops",
                                 row_s * 1000, 60 / beat_s, longer, stops));
  report->lines.push_back(Format(
      "cues: each section on the beat nearest its cue (at most %.0f ms away)", worst_beat * 1000));
  report->lines.push_back(
      Format("cues: a note struck within %.1f ms of every cue", worst_hit * 1000));
  return f;
}

int LargestPadMove(const std::vector<PlayedRow>& rows, const std::vector<std::string>& names) {
  // The last pad note of each channel, -1 while there is none to measure a move from.
  int last[8] = {-1, -1, -1, -1, -1, -1, -1, -1}, largest = 0;
  for (const PlayedRow& r : rows) {
    for (int ch = 0; ch < 8; ++ch) {
      const PlayedCell& c = r.cells[ch];
      if (c.note >= 0 && c.sample != 0) {
        if (!Pad(names, c.sample)) {
          // Another instrument on the channel ends the pad's line, so a later pad note starts
          // afresh and its leap isn't counted.
          last[ch] = -1;
          continue;
        }
        if (last[ch] >= 0) largest = std::max(largest, std::abs(c.note - last[ch]));
        last[ch] = c.note;
      } else if (Silences(c.effect)) {
        last[ch] = -1;
      }
    }
  }
  return largest;
}

int KeyOf(const std::vector<PlayedRow>& rows, const std::vector<std::string>& names, double from_s,
          double to_s) {
  // How strongly each pitch class belongs to a key, counted in semitones from the keynote: index 0
  // is the keynote and index 7 the fifth.
  static const double kMajor[12] = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09,
                                    2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
  static const double kMinor[12] = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53,
                                    2.54, 4.75, 3.98, 2.69, 3.34, 3.17};
  double weight[12] = {};
  int note[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  double since[8] = {};
  auto close = [&](int ch, double at) {
    // A note weighs by its length in seconds, at most 2, so that one long held note can't decide
    // the key by itself.
    if (note[ch] >= 0) weight[note[ch] % 12] += std::min(2.0, std::max(0.0, at - since[ch]));
    note[ch] = -1;
  };
  for (const PlayedRow& r : rows) {
    if (r.start >= to_s) break;
    for (int ch = 0; ch < 8; ++ch) {
      const PlayedCell& c = r.cells[ch];
      // The old note must be closed before the new one overwrites its start time. Drums close it
      // as well, though they open none of their own.
      if ((c.note >= 0 && c.sample != 0) || Silences(c.effect)) close(ch, r.start);
      if (c.note >= 0 && c.sample != 0 && !Drum(names, c.sample) && r.start >= from_s)
        note[ch] = c.note, since[ch] = r.start;
    }
  }
  // Notes still sounding at the end of the stretch count up to `to_s`.
  for (int ch = 0; ch < 8; ++ch) close(ch, to_s);
  double total = 0;
  for (double w : weight) total += w;
  if (total <= 0) return -1;
  int best = -1;
  double best_fit = -1e9;
  for (int key = 0; key < 24; ++key) {
    const double* profile = key < 12 ? kMajor : kMinor;
    double fit = 0;
    // Turns the profile so that its index 0 falls on the keynote: for key 21, A minor, pitch class
    // 9 reads (9 - 9 + 12) % 12 = 0. Keys 0 to 11 are major, 12 to 23 minor.
    for (int pc = 0; pc < 12; ++pc) fit += weight[pc] * profile[(pc - key % 12 + 12) % 12];
    if (fit > best_fit) best_fit = fit, best = key;
  }
  return best;
}

namespace {

// Doubled voices, the snare's and the hats' channels, and the tracker idioms used.
void ChannelFaults(const std::vector<PlayedRow>& rows, const std::vector<std::string>& names,
                   std::vector<std::string>* f) {
  std::set<int> snare_channels, hat_channels;
  bool delay = false, cut = false, retrigger = false, offset = false;
  int doubled = 0;
  for (const PlayedRow& r : rows) {
    for (int ch = 0; ch < 8; ++ch) {
      const PlayedCell& c = r.cells[ch];
      delay = delay || (c.effect & 0xFF0) == 0xED0;
      cut = cut || (c.effect & 0xFF0) == 0xEC0;
      retrigger = retrigger || (c.effect & 0xFF0) == 0xE90;
      // The effect 900 carries no offset of its own, so it doesn't count as using the idiom.
      offset = offset || ((c.effect & 0xF00) == 0x900 && c.effect != 0x900);
      // Comes after the effect tests, so effects in cells without a note still count as idioms
      // used.
      if (c.note < 0 || c.sample == 0) continue;
      if (Named(names, c.sample, {"snare", "clap"})) snare_channels.insert(ch);
      if (Named(names, c.sample, {"hat", "openhat", "crash"})) hat_channels.insert(ch);
      for (int other = ch + 1; other < 8; ++other) {
        // The count goes up last in the condition, so only true doubles add to it, and the fault
        // list stops after three.
        if (r.cells[other].sample == c.sample && r.cells[other].note == c.note && ++doubled <= 3) {
          f->push_back(Format("music: channels %.0f and %.0f double one voice at %.3f s", ch + 1,
                              other + 1, r.start));
        }
      }
    }
  }
  for (int ch : snare_channels) {
    if (hat_channels.count(ch) != 0)
      f->push_back(Format("music: channel %.0f plays the snare or clap and the hats", ch + 1));
  }
  Expect(f, delay && cut && retrigger && offset,
         "music: not every tracker idiom used (note delay, note cut, retrigger, sample offset)");
}

// The pad's voice leading and the key of the theme's first and last statements.
void HarmonyFaults(const std::vector<PlayedRow>& rows, const std::vector<std::string>& names,
                   std::vector<std::string>* f, MusicReport* report) {
  int move = LargestPadMove(rows, names);
  Expect(f, move <= 3, Format("music: a pad voice moves %.0f semitones", move));
  int first = KeyOf(rows, names, 1900 / kShowTickHz, 2400 / kShowTickHz);
  int last = KeyOf(rows, names, 11434 / kShowTickHz, 13203 / kShowTickHz);
  // Keys with the same notes (A minor, C major) are one key signature.
  auto signature = [](int key) { return key < 0 ? -1 : key < 12 ? key : (key + 3) % 12; };
  // A minor is key 21, and (21 + 3) % 12 = 0 is C major's number too, so going from one to the
  // other would count as no change.
  Expect(f, first >= 0 && signature(first) != signature(last),
         "music: the theme's last return is in the key of its first");
  static const char* kKeys[12] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
  auto key_name = [&](int key) {
    return key < 0 ? std::string("none")
                   : std::string(kKeys[key % 12]) + (key < 12 ? " major" : " minor");
  };
  report->lines.push_back("keys: the theme first in " + key_name(first) + ", last in " +
                          key_name(last) + Format("; the pad's largest move %.0f semitones", move));
}

// A crash or boom struck within 20 ms of each accent tick.
void AccentFaults(const std::vector<PlayedRow>& rows, const std::vector<std::string>& names,
                  std::vector<std::string>* f, MusicReport* report) {
  std::string accents = "accents:";
  for (int tick : kAccentTicks) {
    double best = 1e9;
    for (const PlayedRow& r : rows) {
      for (const PlayedCell& c : r.cells) {
        // Keeps the signed distance of the nearest strike, with note delays counted in, so the
        // report shows whether it comes early or late.
        if (c.note >= 0 && Named(names, c.sample, {"crash", "boom"}) &&
            std::fabs(OnsetOf(r, c) - tick / kShowTickHz) < std::fabs(best)) {
          best = OnsetOf(r, c) - tick / kShowTickHz;
        }
      }
    }
    accents += Format(" %.0f %+.1f ms", tick, best * 1000);
    if (std::fabs(best) > 0.02)
      f->push_back(Format("music: no crash or boom within 20 ms of tick %.0f", tick));
  }
  report->lines.push_back(accents);
}

}  // namespace

std::vector<std::string> CheckVoices(const std::vector<PlayedRow>& rows,
                                     const std::vector<std::string>& names, MusicReport* report) {
  std::vector<std::string> f;
  ChannelFaults(rows, names, &f);
  HarmonyFaults(rows, names, &f, report);
  AccentFaults(rows, names, &f, report);
  return f;
}

std::vector<std::string> CheckCymbals(const std::vector<uint8_t>& m, MusicReport* report) {
  std::vector<std::string> f;
  std::vector<std::string> names = SampleNames(m);
  size_t at = 1084;
  int patterns = 0;
  // The file doesn't state how many patterns it holds; it is the highest number in the order table
  // plus one. All 128 entries are read, even those past the song's length.
  for (int i = 0; i < 128 && m.size() > 1084; ++i)
    patterns = std::max(patterns, m[952 + static_cast<size_t>(i)] + 1);
  at += static_cast<size_t>(patterns) * 2048u;
  std::string line = "cymbals above 5.5 kHz at C-3:";
  for (int s = 0; s < 31 && s < static_cast<int>(names.size()); ++s) {
    const uint8_t* h = &m[20 + s * 30];
    // Lengths are big-endian and in words: bytes 2 and 0 mean 512 words, 1,024 bytes.
    size_t len = (h[22] << 8 | h[23]) * 2u;
    if (at + len > m.size()) break;
    if (Named(names, s + 1, {"hat", "openhat", "crash"})) {
      std::vector<int8_t> data(m.begin() + static_cast<long>(at),
                               m.begin() + static_cast<long>(at + len));
      // C-3 is period 214 of the PAL clock: 16,574 Hz.
      double share = SampleShareAboveDb(data, 7'093'789.2 / (2 * 214), 5'512);
      line += " " + names[static_cast<size_t>(s)] + Format(" %.1f dB", share);
      // At -20 dB a hundredth of the sample's power lies above the limit.
      if (share > -20)
        f.push_back("music: the " + names[static_cast<size_t>(s)] +
                    Format(" has %.1f dB above 5.5 kHz", share));
    }
    // Samples lie end to end, so the others must be stepped over too, or the next cymbal would be
    // read from the wrong place.
    at += len;
  }
  report->lines.push_back(line);
  return f;
}

namespace {

double SideLeanDb(const std::vector<float>& pcm) {
  double side[2] = {};
  for (size_t i = 0; i < pcm.size(); ++i) side[i % 2] += static_cast<double>(pcm[i]) * pcm[i];
  // Positive when the left side is stronger. A render with a silent side gives 0, which avoids
  // dividing by zero or taking the log of it.
  return side[0] > 0 && side[1] > 0 ? 10 * std::log10(side[0] / side[1]) : 0;
}

void CheckSolos(const std::vector<uint8_t>& module, std::vector<std::string>* f,
                MusicReport* report) {
  std::vector<float> lead, arp, kick, bass;
  // Each voice is rendered alone by muting the rest; a name the module lacks simply yields
  // silence.
  if (!RenderModule(module, {"lead", "softlead", "leadhi"}, &lead) ||
      !RenderModule(module, {"pluck"}, &arp) || !RenderModule(module, {"kick"}, &kick) ||
      !RenderModule(module, {"bass"}, &bass)) {
    f->push_back("music: libopenmpt cannot play the solos");
    return;
  }
  LoudnessTrack lead_track = MeasureLoudness(lead), arp_track = MeasureLoudness(arp);
  std::string line = "lead over arpeggio in the theme's sections (LU, LUFS):";
  for (const Stretch& s : kStretches) {
    if (!s.theme) continue;
    double a = s.from / kShowTickHz, b = s.to / kShowTickHz;
    // Without an arpeggio its loudness is -200, so the difference becomes huge and the test below
    // passes: -18 against -200 gives 182.
    double over = IntegratedLufs(lead_track, a, b) - IntegratedLufs(arp_track, a, b);
    double arp_lufs = IntegratedLufs(arp_track, a, b);
    line += arp_lufs <= -200 ? Format(" no arpeggio (lead %.1f)", IntegratedLufs(lead_track, a, b))
                             : Format(" %.1f (%.1f against %.1f)", over,
                                      IntegratedLufs(lead_track, a, b), arp_lufs);
    if (over < 2)
      f->push_back(std::string("music: the lead stands only ") +
                   Format("%.1f LU over the arpeggio in ", over) + s.name);
  }
  report->lines.push_back(line);
  double lean[3] = {SideLeanDb(lead), SideLeanDb(kick), SideLeanDb(bass)};
  report->lines.push_back(Format("left - right: lead %+.2f dB, kick %+.2f dB, bass %+.2f dB",
                                 lean[0], lean[1], lean[2]));
  Expect(f, std::fabs(lean[0]) <= 2,
         Format("music: the lead leans %+.1f dB off the centre", lean[0]));
  Expect(f, std::fabs(lean[1]) <= 1 && std::fabs(lean[2]) <= 1,
         "music: the kick or the bass off the centre");
}

}  // namespace

std::vector<std::string> CheckMix(const std::vector<uint8_t>& module, const std::vector<float>& mix,
                                  MusicReport* report) {
  std::vector<std::string> f;
  CheckSolos(module, &f, report);
  LoudnessTrack track = MeasureLoudness(mix);
  std::string line = "sections (LUFS, LRA):";
  for (size_t i = 0; i < kShowCues.size(); ++i) {
    // The last cue has no successor, so its section runs to the end of the show.
    double a = kShowCues[i] / kShowTickHz,
           b = (i + 1 < kShowCues.size() ? kShowCues[i + 1] : kShowEndTick) / kShowTickHz;
    double lufs = IntegratedLufs(track, a, b), lra = LoudnessRangeLu(track, a, b);
    line += Format(" %.0f:%.1f/%.1f", kShowCues[i], lufs, lra);
  }
  report->lines.push_back(line);
  std::string brightness = "2-6 kHz against 120-500 Hz (dB):";
  for (const Stretch& s : kStretches) {
    double a = s.from / kShowTickHz, b = s.to / kShowTickHz;
    if (!s.groove) continue;
    // Level of the top end relative to the low mids, so the overall loudness of a stretch cancels
    // out; -12 is the darkest a groove may be.
    double lean = BandLevelDb(mix, 2000, 6000, a, b) - BandLevelDb(mix, 120, 500, a, b);
    brightness += Format(" %.1f", lean);
    if (lean < -12)
      f.push_back(std::string("music: the top end lies ") +
                  Format("%.1f dB under the low mids in ", -lean) + s.name);
  }
  report->lines.push_back(brightness);
  return f;
}
