// Composes the show's music module from its score (assets/music/velmora.song): synthesises the
// instruments, lays the phrases on one steady grid of rows (every row as long as every other),
// starts every cued section on the beat nearest its tick of the show's clock, strikes every
// accent on its tick (within 20 ms, by a note delay), pans the channels, fades the end, cuts the
// timeline into 64-row patterns (identical ones shared) and writes an eight-channel 31-sample
// module ("8CHN") of the score's fixed length.
// Usage: make_module SCORE.song OUT.mod
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "module_synth.h"

namespace {

constexpr int kChannels = 8;
constexpr int kRows = 64;
constexpr int kPeriods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                              428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                              214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

struct Cell {
  int note = -1;  // 0..35 from C-1, -1 none
  int sample = 0;
  int effect = -1;  // 12 bits, -1 none
  bool operator==(const Cell& o) const {
    return note == o.note && sample == o.sample && effect == o.effect;
  }
};

struct Step {
  int note = -1, sample = 0, volume = -1, effect = -1;
  bool cut = false;
  int vibrato = -1;     // 4xy held from the note's third row on, until the next event
  int portamento = -1;  // 3xx: slide from the sounding note to this one
};

struct Phrase {
  int step_rows = 1, sample = 0, volume = 64;
  std::vector<Step> steps;
  int Rows() const { return step_rows * static_cast<int>(steps.size()); }
};

// An accent struck on a tick of the show: on the row it falls in, delayed by whole module
// ticks (a note delay) to within 10 ms of it.
struct Hit {
  int tick = 0, channel = 0, row = -1, delay = 0;
  std::string step;
};

// A section of the music: `rows` rows (beats x 8; the last section may end inside a beat,
// where the show does) from the show's tick `tick` (-1: no cue of its own, it
// goes on from the section before), its rows placed on the show's clock by PlanRows.
struct Section {
  int tick = 0, rows = 0, line = 0;
  bool to_end = false;  // the section lasts to the show's end
  int gain = 100;       // percent, applied to every note's volume
  int fade_rows = 0;    // the last rows fade every channel down by fade_db
  double fade_db = 48;
  int row = 0;  // first row, filled in by PlanRows
  std::vector<Hit> hits;
  std::map<int, std::vector<std::string>> channels;
};

struct Song {
  std::string title = "velmora";
  int speed = 3, tempo = 125, rows = 0;
  int end_tick = -1;  // the show's end, where the song stops
  Instrument instruments[31];
  std::map<std::string, Phrase> phrases;
  std::vector<Section> sections;
  std::vector<std::vector<Cell>> grid;  // rows x channels
  std::map<int, int> pan_of;            // channel -> panning (8xx)
  // The module's fixed length, and the one-shot sample whose end takes up the difference.
  size_t size_bytes = 0;
  int fill_sample = 0, fill_least_bytes = 0;
};

constexpr double kShowTickHz = 75;
constexpr int kRowsPerBeat = 8;

[[noreturn]] void Die(int line, const std::string& what) {
  std::fprintf(stderr, "make_module: line %d: %s\n", line, what.c_str());
  std::exit(1);
}

int ParseNote(const std::string& t) {
  static const char* names[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                  "F#", "G-", "G#", "A-", "A#", "B-"};
  for (int i = 0; i < 12; ++i) {
    if (t.compare(0, 2, names[i]) == 0 && t.size() >= 3 && t[2] >= '1' && t[2] <= '3')
      return (t[2] - '1') * 12 + i;
  }
  return -1;
}

// A step: "." nothing, "^" silence, "C-2" a note, "/C-2" a slide to it, "C-2~" a note with
// vibrato ("C-2~A2" with its speed and depth), then ":V" volume, "!XYZ" effect, "@S" sample.
// ":V" alone sets the sounding note's volume.
Step ParseStep(const std::string& token, int line) {
  Step s;
  if (token == "." || token == "=") return s;
  if (token == "^") {
    s.cut = true;
    return s;
  }
  size_t at = 0;
  if (token[0] == '/') {
    s.portamento = 0x310;
    at = 1;
  }
  if (token[at] != ':' && token[at] != '!' && token[at] != '@') {
    s.note = ParseNote(token.substr(at));
    if (s.note < 0) Die(line, "bad note " + token);
    at += 3;
    if (at < token.size() && token[at] == '~') {
      size_t end = token.find_first_of(":!@", at + 1);
      std::string depth =
          token.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
      s.vibrato =
          0x400 |
          (depth.empty() ? 0xA2 : static_cast<int>(std::strtol(depth.c_str(), nullptr, 16)));
      at = end == std::string::npos ? token.size() : end;
    }
  }
  while (at < token.size()) {
    char kind = token[at];
    size_t end = token.find_first_of(":!@", at + 1);
    std::string value =
        token.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    if (kind == ':')
      s.volume = std::atoi(value.c_str());
    else if (kind == '!')
      s.effect = static_cast<int>(std::strtol(value.c_str(), nullptr, 16));
    else if (kind == '@')
      s.sample = std::atoi(value.c_str());
    else
      Die(line, "bad step " + token);
    at = end == std::string::npos ? token.size() : end;
  }
  if (s.portamento >= 0 && s.note < 0) Die(line, "a slide needs a note: " + token);
  return s;
}

// One item of a channel's sequence: "name", "name+5", "name-12", "@S" to play it on sample S,
// "%P" at P percent of its volumes, and "*B" to lay it for exactly B beats (held after its end,
// cut before it).
struct Item {
  std::string name;
  int transpose = 0, beats = 0, sample = 0, percent = 100;
};

Item ParseItem(const std::string& text) {
  Item it;
  size_t mark = text.find_first_of("+-*@%", 1);
  it.name = text.substr(0, mark);
  while (mark != std::string::npos) {
    size_t next = text.find_first_of("+-*@%", mark + 1);
    int value = std::atoi(text.c_str() + mark + 1);
    if (text[mark] == '*')
      it.beats = value;
    else if (text[mark] == '@')
      it.sample = value;
    else if (text[mark] == '%')
      it.percent = value;
    else
      it.transpose = text[mark] == '-' ? -value : value;
    mark = next;
  }
  return it;
}

// Lays a sequence of phrases on one channel over [from, to), looping it to fill the section;
// notes' volumes are scaled by the section's gain. A note's volume and an effect share the
// cell's one effect column, so a note that needs both must play at its sample's own volume:
// anything else stops the score. Says so when a phrase is cut off.
void LayChannel(Song* song, int channel, const std::vector<std::string>& seq, const Section& sec,
                int to) {
  const int from = sec.row, line = sec.line;
  int row = from;
  while (row < to) {
    for (const std::string& text : seq) {
      Item item = ParseItem(text);
      auto it = song->phrases.find(item.name);
      if (it == song->phrases.end()) Die(line, "unknown phrase " + item.name);
      const Phrase& p = it->second;
      int item_end = std::min(to, row + (item.beats > 0 ? item.beats * kRowsPerBeat : p.Rows()));
      if (item.beats == 0 && row + p.Rows() > to) {
        std::fprintf(stderr, "make_module: line %d: channel %d cuts %s after %d of its %d rows\n",
                     line, channel + 1, item.name.c_str(), to - row, p.Rows());
      }
      const int gain = sec.gain * item.percent / 100;
      int carry = -1, carry_from = 0;
      for (const Step& s : p.steps) {
        for (int r = 0; r < p.step_rows && row + r < item_end; ++r) {
          Cell& c = song->grid[row + r][channel];
          bool event = s.note >= 0 || s.cut || s.effect >= 0 || s.volume >= 0;
          if (r == 0 && event) carry = -1;
          if (r == 0 && s.cut) c.effect = 0xC00;
          if (r == 0 && s.note >= 0) {
            int n = s.note + item.transpose;
            while (n < 0) n += 12;
            while (n > 35) n -= 12;
            c.note = n;
            c.sample = s.sample != 0 ? s.sample : item.sample != 0 ? item.sample : p.sample;
            if (c.sample < 1 || c.sample > 31) Die(line, "bad sample in " + item.name);
            int nominal = song->instruments[c.sample - 1].volume;
            int volume = s.volume >= 0                       ? s.volume
                         : s.sample != 0 || item.sample != 0 ? nominal
                                                             : p.volume;
            volume = std::min(64, (volume * gain + 50) / 100);
            c.effect = volume != nominal ? 0xC00 | volume : -1;
            // A slide carries on the sounding note: no sample number, so it keeps its volume.
            if (s.portamento >= 0) c.sample = 0, c.effect = -1;
            int other = s.effect >= 0 ? s.effect : s.portamento;
            if (other >= 0 && c.effect >= 0) {
              Die(line, item.name + " asks for volume " + std::to_string(volume) +
                            " and an effect on one note; its sample's own volume is " +
                            std::to_string(nominal));
            }
            if (s.portamento >= 0) c.effect = s.portamento, carry = 0x300, carry_from = row + 1;
            if (s.vibrato >= 0) carry = s.vibrato, carry_from = row + 2;
          } else if (r == 0 && s.volume >= 0) {
            c.effect = 0xC00 | std::min(64, (s.volume * gain + 50) / 100);
          }
          if (r == 0 && s.effect >= 0) c.effect = s.effect;
          if (carry >= 0 && row + r >= carry_from && c.effect < 0) c.effect = carry;
        }
        row += p.step_rows;
        if (row >= item_end) break;
      }
      row = std::max(row, item_end);
      if (row >= to) return;
    }
  }
}

// Scales every channel's volume over the fade's rows by a falling curve, `fall_db` over the
// whole fade for a looped sample; a one-shot falls a third as far, from where it is struck if
// that is inside the fade (a bell rings down with its own decay as well, the last of them
// carrying the end). A volume is written only where it changes, so that the other columns stay
// free. Nothing is cut: the last notes sound, ever softer, up to the song's end.
void Fade(Song* song, int from, int to, double fall_db) {
  for (int ch = 0; ch < kChannels; ++ch) {
    int volume = 0, written = -1, onset = 0;
    bool looped = false;
    for (int row = 0; row < to; ++row) {
      Cell& c = song->grid[row][ch];
      if (c.note >= 0 && c.sample != 0) {
        const Instrument& ins = song->instruments[c.sample - 1];
        volume = ins.volume, looped = ins.loop_length > 2, written = -1, onset = row;
      }
      if (c.effect >= 0 && (c.effect & 0xF00) == 0xC00) volume = c.effect & 0xFF;
      if (row < from) continue;
      int start = looped ? from : std::max(from, onset);
      double u = static_cast<double>(row - start + 1) / (to - start);
      double fall = looped ? fall_db : fall_db / 3;
      int scaled = static_cast<int>(std::lround(volume * std::pow(10.0, -fall / 20 * u)));
      if (scaled != written && (c.effect < 0 || (c.effect & 0xF00) == 0xC00))
        c.effect = 0xC00 | scaled, written = scaled;
    }
  }
}

// Places the sections on one steady grid of rows: a row is `speed` module ticks at `tempo`, a
// beat 8 rows. A section with a cue of its own starts on the beat nearest its tick, so the
// sections before it must fill the beats up to there exactly (the score says how many; a fill
// or a pickup there leads into it). "at ~" continues from the section before; the last section
// may run to the show's end ("end"), where the song stops. Every hit is struck on the row its
// tick falls in, with a note delay of whole module ticks that lands it within 10 ms.
void PlanRows(Song* song) {
  std::vector<Section>& all = song->sections;
  const double row_s = song->speed * 2.5 / song->tempo;
  const double tick_s = 2.5 / song->tempo;
  int row = 0;
  for (Section& s : all) {
    if (s.tick >= 0) {
      int beat = static_cast<int>(std::lround(s.tick / kShowTickHz / (row_s * kRowsPerBeat)));
      if (row != beat * kRowsPerBeat) {
        Die(s.line, "the section at tick " + std::to_string(s.tick) + " falls on row " +
                        std::to_string(row) + "; the beat nearest its tick is row " +
                        std::to_string(beat * kRowsPerBeat) + ", " +
                        std::to_string((beat * kRowsPerBeat - row) / 8.0) +
                        " beats more before it");
      }
      std::fprintf(stderr, "make_module: tick %5d on row %4d at %7.3f s (%+6.1f ms)\n", s.tick, row,
                   row * row_s, (row * row_s - s.tick / kShowTickHz) * 1000);
    }
    s.row = row;
    if (s.to_end) {
      if (song->end_tick < 0) Die(s.line, "a section to the end needs the show's end");
      s.rows = static_cast<int>(std::floor(song->end_tick / kShowTickHz / row_s + 1e-9)) - row;
      if (s.rows < 1) Die(s.line, "the section starts after the show's end");
    }
    row += s.rows;
    for (Hit& h : s.hits) {
      double at = h.tick / kShowTickHz;
      int whole = static_cast<int>(std::lround(at / tick_s));
      h.row = whole / song->speed, h.delay = whole % song->speed;
      std::fprintf(stderr, "make_module: hit at tick %5d on row %4d, %d ticks late (%+5.1f ms)\n",
                   h.tick, h.row, h.delay, (whole * tick_s - at) * 1000);
    }
  }
  song->rows = row;
  std::fprintf(stderr, "make_module: %d rows, %.3f s\n", row, row * row_s);
}

// Whether a channel still sounds at `row`: its last note came after its last silence.
bool Sounding(const Song& song, int channel, int row) {
  for (int r = row - 1; r >= 0; --r) {
    const Cell& c = song.grid[r][channel];
    if (c.effect == 0xC00) return false;
    if (c.note >= 0) return true;
  }
  return false;
}

void ReadScore(const char* path, Song* song) {
  std::ifstream in(path);
  if (!in) Die(0, std::string("cannot open ") + path);
  std::string line_text, current_phrase;
  for (int line = 1; std::getline(in, line_text); ++line) {
    size_t hash = line_text.find('#');  // a comment, unless it is the sharp of a note (C#2)
    while (hash != std::string::npos && hash > 0 && line_text[hash - 1] != ' ')
      hash = line_text.find('#', hash + 1);
    std::istringstream words(line_text.substr(0, hash));
    std::string key;
    if (!(words >> key)) continue;
    if (key == "speed")
      words >> song->speed;
    else if (key == "tempo")
      words >> song->tempo;
    else if (key == "size")
      words >> song->size_bytes;
    else if (key == "end")
      words >> song->end_tick;
    else if (key == "pan") {
      int ch = 0;
      std::string hex;
      words >> ch >> hex;
      if (ch < 1 || ch > kChannels) Die(line, "bad pan");
      song->pan_of[ch - 1] = static_cast<int>(std::strtol(hex.c_str(), nullptr, 16)) & 0xFF;
    } else if (key == "title")
      words >> song->title;
    else if (key == "sample") {
      int n;
      Instrument ins;
      std::string kind, kv;
      words >> n >> ins.name >> kind;
      std::map<std::string, double> params;
      while (words >> kv) {
        size_t eq = kv.find('=');
        if (eq == std::string::npos) Die(line, "expected key=value");
        if (kv.substr(0, eq) == "vol")
          ins.volume = std::atoi(kv.c_str() + eq + 1);
        else if (kv.substr(0, eq) == "fill")
          song->fill_sample = n, song->fill_least_bytes = std::atoi(kv.c_str() + eq + 1);
        else
          params[kv.substr(0, eq)] = std::atof(kv.c_str() + eq + 1);
      }
      if (n < 1 || n > 31 || !SynthesiseInstrument(kind, params, &ins)) Die(line, "bad sample");
      song->instruments[n - 1] = ins;
    } else if (key == "phrase") {
      Phrase p;
      words >> current_phrase >> p.step_rows >> p.sample >> p.volume;
      if (p.step_rows < 1 || p.sample < 1 || p.sample > 31) Die(line, "bad phrase header");
      song->phrases[current_phrase] = p;
    } else if (key == "at") {
      Section s;
      s.line = line;
      std::string tick, beats;
      words >> tick >> beats;
      s.to_end = beats == "end";
      s.rows = static_cast<int>(std::lround(std::atof(beats.c_str()) * kRowsPerBeat));
      s.tick = tick == "~" ? -1 : std::atoi(tick.c_str());
      if (s.rows < 1 && !s.to_end) Die(line, "a section needs its beats");
      song->sections.push_back(s);
      current_phrase.clear();
    } else if (key == "gain" && !song->sections.empty()) {
      words >> song->sections.back().gain;
    } else if (key == "fade" && !song->sections.empty()) {
      double beats = 0;
      words >> beats >> song->sections.back().fade_db;
      song->sections.back().fade_rows = static_cast<int>(std::lround(beats * kRowsPerBeat));
    } else if (key == "hit" && !song->sections.empty()) {
      Hit h;
      words >> h.tick >> h.channel >> h.step;
      if (h.channel < 1 || h.channel > kChannels) Die(line, "bad hit");
      h.channel -= 1;
      song->sections.back().hits.push_back(h);
    } else if (key.size() >= 3 && key[0] == 'c' && key[1] == 'h' && !song->sections.empty()) {
      // "ch5 ..." lays on channel 5; "ch12 ..." the same on channels 1 and 2.
      std::vector<std::string> seq;
      std::string item;
      while (words >> item) seq.push_back(item);
      for (size_t k = 2; k < key.size(); ++k) {
        if (key[k] < '1' || key[k] > '8') Die(line, "bad channel " + key);
        song->sections.back().channels[key[k] - '1'] = seq;
      }
    } else if (!current_phrase.empty()) {
      Phrase& p = song->phrases[current_phrase];
      std::string token = key;
      do {
        size_t star = token.find('*');  // "token*N" repeats a step N times
        int times = star == std::string::npos ? 1 : std::atoi(token.c_str() + star + 1);
        Step step = ParseStep(token.substr(0, star), line);
        for (int i = 0; i < times; ++i) p.steps.push_back(step);
      } while (words >> token);
    } else {
      Die(line, "unknown line");
    }
  }
  if (song->sections.empty()) Die(0, "no sections");
  PlanRows(song);
  song->grid.assign(song->rows, std::vector<Cell>(kChannels));
  for (size_t i = 0; i < song->sections.size(); ++i) {
    const Section& s = song->sections[i];
    int to = s.row + s.rows;
    for (int ch = 0; ch < kChannels; ++ch) {
      auto it = s.channels.find(ch);
      if (it == s.channels.end()) {
        if (Sounding(*song, ch, s.row)) song->grid[s.row][ch].effect = 0xC00;  // silent here
      } else if (!(it->second.size() == 1 && it->second[0] == "hold"))
        LayChannel(song, ch, it->second, s, to);
    }
  }
  // The accents go over whatever the sections laid on their rows, then the fades scale them.
  for (const Section& s : song->sections) {
    for (const Hit& h : s.hits) {
      Step step = ParseStep(h.step, s.line);
      Cell& c = song->grid[h.row][h.channel];
      if (step.note < 0 || step.sample < 1 || step.sample > 31)
        Die(s.line, "a hit needs a note and a sample: " + h.step);
      c.note = step.note, c.sample = step.sample, c.effect = -1;
      if (step.volume >= 0 && step.volume != song->instruments[c.sample - 1].volume)
        c.effect = 0xC00 | std::min(64, step.volume);
      if (h.delay > 0 && c.effect >= 0) Die(s.line, "a delayed hit plays at its sample's volume");
      if (h.delay > 0) c.effect = 0xED0 | h.delay;
    }
  }
  for (const Section& s : song->sections) {
    if (s.fade_rows > 0) Fade(song, s.row + s.rows - s.fade_rows, s.row + s.rows, s.fade_db);
  }
}

// Each channel's panning, set once before or with its first note, in an effect column that is
// free: never in place of a note's volume.
void PutPans(Song* song) {
  for (auto [ch, pan] : song->pan_of) {
    int first = 0;
    while (first + 1 < song->rows && song->grid[first][ch].note < 0) ++first;
    int row = first;
    while (row > 0 && song->grid[row][ch].effect >= 0) --row;
    if (song->grid[row][ch].effect >= 0)
      Die(0, "no free effect column for channel " + std::to_string(ch + 1) + "'s panning");
    song->grid[row][ch].effect = 0x800 | pan;
  }
}

// Speed, tempo and pattern commands go in a free effect column of their row: never in place of
// a note's volume.
void PutGlobal(Song* song, int row, int effect) {
  for (Cell& c : song->grid[row]) {
    if (c.effect < 0) {
      c.effect = effect;
      return;
    }
  }
  Die(0, "no free effect column on row " + std::to_string(row));
}

void Put16(std::vector<uint8_t>* out, size_t at, size_t words) {
  (*out)[at] = static_cast<uint8_t>(words >> 8);
  (*out)[at + 1] = static_cast<uint8_t>(words);
}

// Gives the fill sample the length that makes the module exactly its fixed size: its end cut
// (never below its least length) or held at silence. The show reads the module from disk at
// start-up, so a fixed length keeps every moment after the same whatever the score holds.
void FitToSize(Song* song, size_t patterns) {
  if (song->size_bytes == 0) return;
  if (song->fill_sample == 0) Die(0, "a fixed size needs a sample to fill it");
  size_t others = 1084 + patterns * 2048;
  for (int s = 0; s < 31; ++s)
    others += s + 1 == song->fill_sample ? 0 : song->instruments[s].data.size();
  std::vector<int8_t>& data = song->instruments[song->fill_sample - 1].data;
  if (others + song->fill_least_bytes > song->size_bytes || (song->size_bytes - others) % 2 != 0) {
    Die(0, "the module does not fit " + std::to_string(song->size_bytes) + " bytes (" +
               std::to_string(others) + " without its fill sample)");
  }
  data.resize(song->size_bytes - others, 0);
  std::fprintf(stderr, "make_module: %s takes %zu bytes to fill the module\n",
               song->instruments[song->fill_sample - 1].name.c_str(), data.size());
}

std::vector<uint8_t> WriteModule(Song song) {
  std::vector<std::vector<Cell>> patterns;
  std::vector<int> order;
  for (int start = 0; start < song.rows; start += kRows) {
    std::vector<Cell> p(kRows * kChannels);
    for (int r = 0; r < kRows && start + r < song.rows; ++r) {
      for (int ch = 0; ch < kChannels; ++ch) p[r * kChannels + ch] = song.grid[start + r][ch];
    }
    auto same = std::find(patterns.begin(), patterns.end(), p);
    order.push_back(static_cast<int>(same - patterns.begin()));
    if (same == patterns.end()) patterns.push_back(p);
  }
  FitToSize(&song, patterns.size());
  std::vector<uint8_t> out(1084, 0);
  std::snprintf(reinterpret_cast<char*>(out.data()), 20, "%s", song.title.c_str());
  for (int s = 0; s < 31; ++s) {
    const Instrument& ins = song.instruments[s];
    size_t h = 20 + s * 30;
    std::snprintf(reinterpret_cast<char*>(&out[h]), 22, "%s", ins.name.c_str());
    Put16(&out, h + 22, ins.data.size() / 2);
    out[h + 25] = static_cast<uint8_t>(ins.data.empty() ? 0 : ins.volume);
    Put16(&out, h + 26, ins.loop_length > 0 ? ins.loop_start / 2 : 0);
    Put16(&out, h + 28, ins.loop_length > 0 ? ins.loop_length / 2 : 1);
  }
  out[950] = static_cast<uint8_t>(order.size());
  out[951] = 127;
  for (size_t i = 0; i < order.size(); ++i) out[952 + i] = static_cast<uint8_t>(order[i]);
  out[1080] = '8', out[1081] = 'C', out[1082] = 'H', out[1083] = 'N';
  for (const auto& p : patterns) {
    for (const Cell& c : p) {
      int period = c.note >= 0 ? kPeriods[c.note] : 0;
      int effect = c.effect >= 0 ? c.effect : 0;
      out.push_back(static_cast<uint8_t>((c.sample & 0xF0) | (period >> 8)));
      out.push_back(static_cast<uint8_t>(period & 0xFF));
      out.push_back(static_cast<uint8_t>(((c.sample & 0x0F) << 4) | (effect >> 8)));
      out.push_back(static_cast<uint8_t>(effect & 0xFF));
    }
  }
  for (const Instrument& ins : song.instruments) {
    for (int8_t v : ins.data) out.push_back(static_cast<uint8_t>(v));
  }
  std::fprintf(stderr, "make_module: %zu orders, %zu patterns, %zu bytes\n", order.size(),
               patterns.size(), out.size());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_module SCORE.song OUT.mod\n");
    return 2;
  }
  Song song;
  ReadScore(argv[1], &song);
  PutPans(&song);
  PutGlobal(&song, 0, 0xF00 | song.speed);
  PutGlobal(&song, 0, 0xF00 | song.tempo);
  // The song stops on its last row, where the show ends, however far into a pattern that is.
  if (song.rows % kRows != 0) PutGlobal(&song, song.rows - 1, 0xD00);
  std::vector<uint8_t> bytes = WriteModule(song);
  std::FILE* f = std::fopen(argv[2], "wb");
  if (f == nullptr) return 1;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok ? 0 : 1;
}
