// The music checks of the arrangement and the master (see arrangement_checks.h).
#include "arrangement_checks.h"

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "music_measures.h"

namespace {

// Cue and part positions are counted in ticks, 75 to the second, so dividing by this gives
// seconds: tick 550 is 7.33 s. It is a double, which keeps the division from truncating.
constexpr double kShowTickHz = 75;
// The logo interludes' cues: the breakdowns.
constexpr int kBreakdownCues[] = {935, 2400, 4310, 5850, 11376};
// BuildFaults leaves out the section at this cue by comparing for equality, so the value must stay
// equal to its entry in kShowCues. FarewellBellFaults starts judging at the beat nearest to it.
constexpr int kFarewellTick = 13'203;
constexpr int kStrongAccentTicks[] = {6900, 7850};

// Each argument arrives as a double, so a format may hold only floating-point conversions; whole
// numbers are printed with %.0f. Arguments the format does not use are ignored, and text past 199
// characters is cut off.
std::string Format(const char* format, double a, double b = 0, double c = 0, double d = 0) {
  char text[200];
  std::snprintf(text, sizeof text, format, a, b, c, d);
  return text;
}

void Expect(std::vector<std::string>* faults, bool ok, const std::string& what) {
  if (!ok) faults->push_back(what);
}

// A strike needs both a note and a sample number. Cells with just one of them are left out of the
// groove, root, bell and build checks.
bool Struck(const PlayedCell& c) { return c.note >= 0 && c.sample != 0; }

// The row that starts the beat nearest `tick`: where the section of that cue starts.
size_t DownbeatRow(const std::vector<PlayedRow>& rows, int tick) {
  // If no row starts a beat, the result stays 0, which is a usable row number only when rows is
  // not empty. Callers that index with it must rule out empty rows first.
  size_t best = 0;
  double cue = tick / kShowTickHz, miss = 1e9;
  for (size_t i = 0; i < rows.size(); ++i) {
    // The beat is read from the row's own index, not from its place in the vector. The strict
    // comparison keeps the earlier of two rows that lie equally near the cue.
    if (rows[i].index % 8 == 0 && std::fabs(rows[i].start - cue) < miss)
      best = i, miss = std::fabs(rows[i].start - cue);
  }
  return best;
}

// The bar each groove section plays most, as a line of 32 rows: k kick, s snare or clap, b bass,
// and their combinations (capitals: with the bass).
std::string CommonBar(const std::vector<PlayedRow>& rows, const std::vector<std::string>& names,
                      size_t from, size_t to) {
  std::map<std::string, int> bars;
  // Only whole bars of 32 rows are counted; rows left over at the end of the section are dropped.
  for (size_t bar = from; bar + 32 <= to; bar += 32) {
    std::string line(32, '.');
    for (size_t r = 0; r < 32; ++r) {
      bool kick = false, snare = false, bass = false;
      for (const PlayedCell& c : rows[bar + r].cells) {
        if (!Struck(c)) continue;
        kick = kick || Named(names, c.sample, {"kick"});
        snare = snare || Named(names, c.sample, {"snare", "clap"});
        bass = bass || Named(names, c.sample, {"bass", "subbass"});
      }
      // Kick and snare together take precedence over either alone, and the bass only changes the
      // case or stands as b. A row with kick and bass gives K, one with snare alone gives s.
      line[r] = kick && snare ? (bass ? 'X' : 'x')
                : kick        ? (bass ? 'K' : 'k')
                : snare       ? (bass ? 'S' : 's')
                : bass        ? 'b'
                              : '.';
    }
    ++bars[line];
  }
  std::string best;
  int most = 0;
  for (const auto& [line, n] : bars) {
    // The map is walked in sorted order and only a higher count replaces the best, so a tie goes
    // to the line that sorts first and the result is the same on every run.
    if (n > most) best = line, most = n;
  }
  return best;
}

// The lowest bass note struck in each whole bar of [from, to), as a pitch class (-1: none).
std::vector<int> BarRoots(const std::vector<PlayedRow>& rows, const std::vector<std::string>& names,
                          size_t from, size_t to) {
  std::vector<int> roots;
  for (size_t bar = from; bar + 32 <= to; bar += 32) {
    // 99 stands for a bar in which no bass was struck and becomes -1 below. Otherwise the octave
    // is dropped: a lowest note of 38 gives pitch class 2.
    int low = 99;
    for (size_t r = bar; r < bar + 32; ++r) {
      for (const PlayedCell& c : rows[r].cells) {
        if (Struck(c) && Named(names, c.sample, {"bass", "subbass"})) low = std::min(low, c.note);
      }
    }
    roots.push_back(low == 99 ? -1 : low % 12);
  }
  return roots;
}

// Both counts come from sets, so sections that share a bar or a progression add one entry between
// them. Grooves are taken over the stretches marked as such, progressions over the sections
// between cues.
void VarietyFaults(const std::vector<PlayedRow>& rows, const std::vector<std::string>& names,
                   std::vector<std::string>* f, MusicReport* report) {
  std::set<std::string> grooves;
  for (const Stretch& s : kStretches) {
    if (!s.groove) continue;
    grooves.insert(CommonBar(rows, names, DownbeatRow(rows, s.from), DownbeatRow(rows, s.to)));
  }
  std::set<std::vector<int>> progressions;
  static const char* kNames[12] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
  std::string line = "progressions (roots of the first four bars):";
  for (size_t i = 0; i < kShowCues.size(); ++i) {
    size_t from = DownbeatRow(rows, kShowCues[i]);
    // A section runs to the downbeat of the next cue, and the last one to the end of the rows.
    size_t to = i + 1 < kShowCues.size() ? DownbeatRow(rows, kShowCues[i + 1]) : rows.size();
    std::vector<int> roots = BarRoots(rows, names, from, to);
    // The size test must come first, since the count reads four roots. A bar without bass drops
    // the whole section, which also keeps -1 from being used as an index into kNames.
    if (roots.size() < 4 || std::count(roots.begin(), roots.begin() + 4, -1) > 0) continue;
    std::vector<int> steps;
    line += " " + std::to_string(kShowCues[i]) + ":";
    for (int k = 0; k < 4; ++k) {
      // Steps are taken from the first root, so the same progression in another key counts once.
      // Adding 12 keeps the remainder from going negative: roots 9, 5, 0, 7 give 0, 8, 3, 10, and
      // so do 2, 10, 5, 0.
      steps.push_back((roots[static_cast<size_t>(k)] - roots[0] + 12) % 12);
      line += std::string(k > 0 ? "-" : "") + kNames[roots[static_cast<size_t>(k)]];
    }
    progressions.insert(steps);
  }
  report->lines.push_back(line);
  report->lines.push_back(
      Format("variety: %.0f drum-and-bass bars across the grooves, %.0f chord "
             "progressions",
             static_cast<double>(grooves.size()), static_cast<double>(progressions.size())));
  for (const std::string& g : grooves) report->lines.push_back("  groove bar " + g);
  Expect(f, grooves.size() >= 3,
         Format("music: only %.0f drum-and-bass bars across the grooves",
                static_cast<double>(grooves.size())));
  Expect(f, progressions.size() >= 3,
         Format("music: only %.0f chord progressions", static_cast<double>(progressions.size())));
}

// Every bell from the farewell's first beat on is a note of the pad's chord sounding then.
void FarewellBellFaults(const std::vector<PlayedRow>& rows, const std::vector<std::string>& names,
                        std::vector<std::string>* f, MusicReport* report) {
  // The pitch class of the pad note held on each of the eight channels, -1 where none is held. It
  // carries over from row to row, because a chord goes on sounding after the row that struck it.
  int pad[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  int bells = 0, outside = 0;
  size_t from = DownbeatRow(rows, kFarewellTick);
  // The walk begins at the first row, not at the farewell, so that chords struck earlier and still
  // held are known when the first bell comes.
  for (size_t i = 0; i < rows.size(); ++i) {
    for (int ch = 0; ch < 8; ++ch) {
      const PlayedCell& c = rows[i].cells[ch];
      // A new strike replaces whatever the channel held, so a sample that is no pad ends the pad
      // note there.
      if (Struck(c)) pad[ch] = Named(names, c.sample, {"pad", "strings"}) ? c.note % 12 : -1;
      // Volume 0 (C00) and note cut (ECx, whatever its x) silence the channel. This follows the
      // strike, so a note cut in its own row does not count as sounding.
      if (c.effect == 0xC00 || (c.effect & 0xFF0) == 0xEC0) pad[ch] = -1;
    }
    if (i < from) continue;
    // The bells get a second pass over the row, after all eight channels are updated. A bell
    // struck together with a new chord is thus judged against that chord, whichever channel comes
    // first.
    for (const PlayedCell& c : rows[i].cells) {
      if (!Struck(c) || !Named(names, c.sample, {"bell", "lastbell"})) continue;
      ++bells;
      // Only pitch classes are compared, so a bell may ring in another octave than the pad. The
      // first three strays become faults of their own; the report line gives the full count.
      if (std::find(pad, pad + 8, c.note % 12) == pad + 8) {
        if (++outside <= 3)
          f->push_back(Format("music: a bell at %.3f s outside the pad's chord", rows[i].start));
      }
    }
  }
  report->lines.push_back(
      Format("farewell: %.0f bells, %.0f outside the pad's chord", bells, outside));
}

// Mid and side energy of stereo, below `low_hz` only when it is above 0.
void MidSide(const std::vector<float>& pcm, double low_hz, double* mid, double* side) {
  // Two second-order sections with these Q values make a fourth-order Butterworth low pass. The
  // mid runs through m1 then s1, the side through m2 then s2; the copies are made before a sample
  // has passed, so the two signals never share filter state. Without a limit the 1000 Hz is a mere
  // filler and the filters are not run.
  Biquad m1 = LowPass(low_hz > 0 ? low_hz : 1000, 0.5412, kMeasureRate), m2 = m1;
  Biquad s1 = LowPass(low_hz > 0 ? low_hz : 1000, 1.3066, kMeasureRate), s2 = s1;
  *mid = *side = 0;
  for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
    // Half the sum and half the difference: left 0.6 and right 0.2 give a mid of 0.4 and a side of
    // 0.2.
    double m = 0.5 * (pcm[i] + pcm[i + 1]), s = 0.5 * (pcm[i] - pcm[i + 1]);
    if (low_hz > 0) m = s1(m1(m)), s = s2(m2(s));
    *mid += m * m, *side += s * s;
  }
}

double PeakDb(const std::vector<float>& pcm) {
  float peak = 0;
  for (float v : pcm) peak = std::max(peak, std::fabs(v));
  // The logarithm of zero is avoided by reporting silence as -200. A peak of 0.5 gives about -6.02
  // dB.
  return peak > 0 ? 20 * std::log10(peak) : -200;
}

// Every section over 16 beats builds by its arrangement: a voice (a sample) it did not strike in
// its first bar enters later (hats opening, a fill, a riser, a layer).
void BuildFaults(const std::vector<PlayedRow>& rows, const std::vector<std::string>& names,
                 std::vector<std::string>* f, MusicReport* report) {
  std::string line = "builds (voices entering after the first bar):";
  for (size_t i = 0; i < kShowCues.size(); ++i) {
    size_t from = DownbeatRow(rows, kShowCues[i]);
    size_t to = i + 1 < kShowCues.size() ? DownbeatRow(rows, kShowCues[i + 1]) : rows.size();
    // 16 beats of 8 rows are 128 rows, or four bars. A section of exactly that length is skipped
    // as well.
    if (to - from <= 16 * 8 || kShowCues[i] == kFarewellTick) continue;
    std::set<int> first, later;
    for (size_t r = from; r < to; ++r) {
      for (const PlayedCell& c : rows[r].cells) {
        // The first 32 rows fill one set and the remaining rows the other. A sample found in both
        // is no new voice.
        if (Struck(c)) (r < from + 32 ? first : later).insert(c.sample);
      }
    }
    std::string entering;
    for (int sample : later) {
      // Sample numbers start at 1 and names at 0, hence the minus one. Every sample number struck
      // must have its entry in names.
      if (first.count(sample) == 0)
        entering += (entering.empty() ? "" : ",") + names[static_cast<size_t>(sample - 1)];
    }
    line += " " + std::to_string(kShowCues[i]) + ":" + (entering.empty() ? "none" : entering);
    if (entering.empty())
      f->push_back(Format("music: the section at tick %.0f adds no voice after its first bar",
                          kShowCues[i]));
  }
  report->lines.push_back(line);
}

}  // namespace

std::vector<std::string> CheckArrangement(const std::vector<PlayedRow>& rows,
                                          const std::vector<std::string>& names,
                                          MusicReport* report) {
  std::vector<std::string> f;
  // Without rows there is nothing to judge: neither a fault nor a report line is added, where the
  // variety check would otherwise complain of too few grooves.
  if (rows.empty()) return f;
  VarietyFaults(rows, names, &f, report);
  BuildFaults(rows, names, &f, report);
  FarewellBellFaults(rows, names, &f, report);
  return f;
}

std::vector<std::string> CheckOpeningRise(const std::vector<float>& mix, MusicReport* report) {
  std::vector<std::string> f;
  // 550 ticks are 7.33 s, so the last full second starts at 6.33 s.
  const double end = 550 / kShowTickHz;
  double loudest = -200, first = RmsDb(mix, 0, 1), last = RmsDb(mix, end - 1, end);
  double worst = 0;
  // One-second windows overlap by three quarters, so a short dip cannot hide between them. The
  // last one starts at 6.25 s, as the next would run past the end.
  for (double at = 0.25; at + 1 <= end; at += 0.25) {
    double level = RmsDb(mix, at, at + 1);
    // Each window is set against the loudest before it, not against its neighbour, so a slow slide
    // adds up. Levels of -20, -18.5 and -19.2 leave worst at -0.7, within the 1 dB allowed. It
    // never goes above 0, and the report prints it with the sign turned.
    if (loudest > -200) worst = std::min(worst, level - loudest);
    loudest = std::max(loudest, level);
  }
  report->lines.push_back(
      Format("opening: %.1f dBFS in its first second, %.1f in its last; at most %.1f dB under the "
             "loudest before",
             first, last, -worst));
  Expect(&f, worst >= -1, Format("music: the opening drops %.1f dB on its way up", -worst));
  Expect(&f, last >= first + 3, Format("music: the opening rises only %.1f dB", last - first));
  return f;
}

std::vector<std::string> CheckSectionStarts(const std::vector<PlayedRow>& rows,
                                            const std::vector<float>& mix, MusicReport* report) {
  std::vector<std::string> f;
  LoudnessTrack track = MeasureLoudness(mix);
  std::string line = "section starts (LUFS of the 2 s after - the 2 s before):";
  for (int tick : kShowCues) {
    // The cue at tick 0 has no music before it to compare with, and without rows there is no
    // downbeat to look up.
    if (tick == 0 || rows.empty()) continue;
    // The comparison is split at the played start of the section's first beat, not at the cue's
    // own time, so that a downbeat slightly off the cue does not put music from one section into
    // the other's 2 s.
    double at = rows[DownbeatRow(rows, tick)].start;
    double change = IntegratedLufs(track, at, at + 2) - IntegratedLufs(track, at - 2, at);
    bool breakdown = std::find(std::begin(kBreakdownCues), std::end(kBreakdownCues), tick) !=
                     std::end(kBreakdownCues);
    line += Format(" %.0f:%+.1f", tick, change) + (breakdown ? "(logo)" : "");
    // A breakdown still shows its change in the report but may fall. Elsewhere any drop is a
    // fault: a change of -0.4 is reported as 0.4 LU under.
    if (!breakdown && change < 0)
      f.push_back(Format("music: the section at tick %.0f starts %.1f LU under the 2 s before it",
                         tick, -change));
  }
  report->lines.push_back(line);
  return f;
}

std::vector<std::string> CheckPartArc(const std::vector<float>& mix, MusicReport* report) {
  std::vector<std::string> f;
  LoudnessTrack track = MeasureLoudness(mix);
  double lufs[5];
  std::string line = "parts (LUFS, 1 s in to 0.5 s before the end):";
  for (int i = 0; i < 5; ++i) {
    // The margins keep the transitions at either end out of the measurement. The closing, ticks
    // 11435 to 14050, is measured from 153.47 s to 186.83 s.
    lufs[i] = IntegratedLufs(track, kArcParts[i].from / kShowTickHz + 1,
                             kArcParts[i].to / kShowTickHz - 0.5);
    line += std::string(" ") + kArcParts[i].name + Format(" %.1f", lufs[i]);
  }
  report->lines.push_back(line);
  // These names follow the order of kArcParts. Reordering or inserting a part there means changing
  // this line, the array size and the loop with it.
  const double dots = lufs[0], plasma = lufs[1], particles = lufs[2], credits = lufs[3],
               closing = lufs[4];
  Expect(&f, dots < plasma && plasma < particles,
         Format("music: the dot sphere, the plasma and the particles do not climb (%.1f, %.1f, "
                "%.1f LUFS)",
                dots, plasma, particles));
  Expect(&f, credits >= plasma,
         Format("music: the credits (%.1f LUFS) under the plasma (%.1f)", credits, plasma));
  // The closing must be strictly louder than the other three, while the 3 LU over the dot sphere
  // may be met exactly.
  Expect(&f, closing > std::max({plasma, particles, credits}) && closing >= dots + 3,
         Format("music: the closing (%.1f LUFS) is not the loudest part, 3 LU over the dot "
                "sphere (%.1f)",
                closing, dots));
  return f;
}

std::vector<std::string> CheckMaster(const std::vector<uint8_t>& module,
                                     const std::vector<float>& mix, MusicReport* report) {
  std::vector<std::string> f;
  LoudnessTrack track = MeasureLoudness(mix);
  // The mix is interleaved stereo, so half its size is the number of frames, and frames over the
  // rate give seconds.
  double integrated = IntegratedLufs(track, 0, static_cast<double>(mix.size() / 2) / kMeasureRate);
  double peaks[3] = {PeakDb(mix), -200, -200};
  const int rates[3] = {44'100, 22'050, 11'025};
  for (int i = 1; i < 3; ++i) {
    std::vector<float> low;
    // The first peak is taken from the mix passed in. The lower rates are rendered anew from the
    // module, because the peaks of a resampled signal can differ from rate to rate.
    if (RenderModule(module, {}, &low, rates[i])) peaks[i] = PeakDb(low);
  }
  double mid, side, low_mid, low_side;
  MidSide(mix, 0, &mid, &side);
  MidSide(mix, 120, &low_mid, &low_side);
  // These are ratios of energy, hence 10 and not 20 times the logarithm. A side with a tenth of
  // the mid's energy gives -10, just at the limit for the full band. The messages turn the sign to
  // say how far under the mid it lies.
  double width = 10 * std::log10(side / mid), low_width = 10 * std::log10(low_side / low_mid);
  report->lines.push_back(
      Format("master: %.1f LUFS integrated; sample peaks %.2f / %.2f / %.2f dBFS at 44.1 / 22.05 "
             "/ 11.025 kHz",
             integrated, peaks[0], peaks[1], peaks[2]));
  report->lines.push_back(
      Format("width: side %.1f dB under mid, %.1f dB under it below 120 Hz", -width, -low_width));
  Expect(&f, std::fabs(integrated + 18) <= 1,
         Format("music: the master stands at %.1f LUFS, not -18 (+-1)", integrated));
  for (int i = 0; i < 3; ++i) {
    Expect(&f, peaks[i] < -1, Format("music: peaks of %.2f dBFS at %.0f Hz", peaks[i], rates[i]));
  }
  Expect(&f, width >= -10, Format("music: the side %.1f dB under the mid", -width));
  // This limit works the other way round from the one above: the full band must be wide enough,
  // the low end narrow enough. A low width of -20 passes here, while -12 fails.
  Expect(&f, low_width <= -14,
         Format("music: below 120 Hz the side only %.1f dB under the mid", -low_width));
  return f;
}

std::vector<std::string> CheckFront(const std::vector<uint8_t>& module, MusicReport* report) {
  std::vector<std::string> f;
  const std::set<std::string> leads = {"lead", "softlead", "leadhi"};
  std::set<std::string> rest;
  for (const std::string& n : SampleNames(module)) {
    // Samples with an empty name go into neither the lead nor the rest.
    if (!n.empty() && leads.count(n) == 0) rest.insert(n);
  }
  std::vector<float> lead, others, kick;
  // All three renders must succeed before anything is measured. If one fails, a single fault is
  // returned and the report gets no line from this check.
  if (!RenderModule(module, leads, &lead) || !RenderModule(module, rest, &others) ||
      !RenderModule(module, {"kick"}, &kick)) {
    return {"music: libopenmpt cannot play the solos"};
  }
  LoudnessTrack lead_track = MeasureLoudness(lead), rest_track = MeasureLoudness(others);
  std::string line = "lead against the rest of the mix in the theme's sections (LU):";
  for (const Stretch& s : kStretches) {
    if (!s.theme) continue;
    double a = s.from / kShowTickHz, b = s.to / kShowTickHz;
    // Both solos are measured over the same span of the same timeline, so the difference is how
    // far the lead stands over the rest. A lead more than 3 LU too loud is as much a fault as one
    // too quiet.
    double gap = IntegratedLufs(lead_track, a, b) - IntegratedLufs(rest_track, a, b);
    line += Format(" %+.1f", gap);
    if (std::fabs(gap) > 3)
      f.push_back(Format("music: the lead stands %+.1f LU against the rest in ", gap) + s.name);
  }
  report->lines.push_back(line);
  double end = static_cast<double>(kick.size() / 2) / kMeasureRate;
  // The value is negative when the attack is weaker than the body, so a kick at -25 passes the -30
  // limit and one at -34 does not.
  double attack = BandLevelDb(kick, 1000, 4000, 0, end) - BandLevelDb(kick, 40, 120, 0, end);
  report->lines.push_back(Format("kick: 1-4 kHz %.1f dB under its body (40-120 Hz)", -attack));
  Expect(&f, attack >= -30,
         Format("music: the kick's attack lies %.1f dB under its body", -attack));
  return f;
}

double AccentRatio(const std::vector<float>& mix, double at_s, double beat_s) {
  // Six bands, their log energy in 10 ms frames, and the sum of the bands' rises frame to frame.
  constexpr int kBands = 6;
  const double edges[kBands + 1] = {20, 150, 400, 1000, 2500, 6000, 20000};
  const size_t frame = kMeasureRate / 100;
  // 4.5 s on each side cover the 8 beats of 0.48 s (3.84 s) searched below, with room for the
  // filters to settle. Near the start of the mix the window is cut at 0, and frame numbers count
  // from there.
  const double from = std::max(0.0, at_s - 4.5), to = at_s + 4.5;
  size_t first = static_cast<size_t>(from * kMeasureRate),
         last = std::min(mix.size() / 2, static_cast<size_t>(to * kMeasureRate));
  std::vector<double> flux;
  double before[kBands] = {};
  for (int b = 0; b < kBands; ++b) {
    // Two high-pass and two low-pass sections in a row cut out one band. They are made anew for
    // each band, so no band inherits the state of the one before.
    Biquad h1 = HighPass(edges[b], 0.5412, kMeasureRate),
           h2 = HighPass(edges[b], 1.3066, kMeasureRate);
    Biquad l1 = LowPass(std::min(edges[b + 1], 20000.0), 0.5412, kMeasureRate),
           l2 = LowPass(std::min(edges[b + 1], 20000.0), 1.3066, kMeasureRate);
    double sum = 0;
    size_t k = 0;
    for (size_t i = first; i < last; ++i) {
      double y = l2(l1(h2(h1(0.5 * (mix[2 * i] + mix[2 * i + 1])))));
      sum += y * y;
      // A frame is closed after its last sample, and an unfinished one at the end is dropped.
      if ((i - first + 1) % frame == 0) {
        // The small constant keeps the logarithm finite in silence and stops faint noise from
        // looking like a large rise.
        double level = std::log10(1e-9 + sum / frame);
        // The first band creates the slots and the later ones add to them, so each slot ends up
        // with the sum over six bands.
        if (flux.size() <= k) flux.push_back(0);
        // Only rises count, since an onset adds energy and a decay must not cancel it. Tenfold
        // energy in one band adds 1. The first frame has no predecessor and adds nothing.
        if (k > 0) flux[k] += std::max(0.0, level - before[b]);
        before[b] = level, sum = 0, ++k;
      }
    }
  }
  auto strength = [&](double t) {
    double best = 0;
    // The strongest frame within 30 ms either side is taken, so an onset need not fall exactly on
    // its time. For an accent at 92 s the window starts at 87.5 s and the frames searched are 447
    // to 453.
    for (double d = -0.03; d <= 0.03 + 1e-9; d += 0.01) {
      long k = std::lround((t + d - from) * 100);
      if (k >= 0 && k < static_cast<long>(flux.size()))
        best = std::max(best, flux[static_cast<size_t>(k)]);
    }
    return best;
  };
  std::vector<double> around;
  const double eighth = beat_s / 2;
  // The eighths are counted from time 0, not from the accent, which may lie off the beat. At 92 s
  // with eighths of 0.24 s the nearest is 91.92 s, and the walk begins 3.84 s before it.
  for (double t = std::round(at_s / eighth) * eighth - 8 * beat_s; t <= at_s + 8 * beat_s + 1e-9;
       t += eighth) {
    // Eighths within 0.1 s of the accent are left out so that it does not raise its own baseline;
    // in the example 91.92 s is dropped. The 0.05 s margin keeps the 30 ms search inside the
    // window.
    if (std::fabs(t - at_s) > 0.1 && t >= from + 0.05 && t < to - 0.05)
      around.push_back(strength(t));
  }
  if (around.empty()) return 0;
  // A partial sort is enough to put the median in place. For an even count this takes the upper of
  // the two middle values.
  std::nth_element(around.begin(), around.begin() + static_cast<long>(around.size() / 2),
                   around.end());
  double median = around[around.size() / 2];
  return median > 0 ? strength(at_s) / median : 0;
}

std::vector<std::string> CheckAccentStrength(const std::vector<float>& mix, MusicReport* report) {
  std::vector<std::string> f;
  std::string line = "accent strength (onset over the median around it):";
  for (int tick : kStrongAccentTicks) {
    // 0.48 s is one beat at 125 beats a minute. An accent of 3.0 over a median of 2.0 gives 1.5,
    // which just passes.
    double ratio = AccentRatio(mix, tick / kShowTickHz, 0.48);
    line += Format(" %.0f x%.2f", tick, ratio);
    Expect(&f, ratio >= 1.5,
           Format("music: the accent at tick %.0f only x%.2f the onsets around it", tick, ratio));
  }
  report->lines.push_back(line);
  return f;
}
