// Composes the show's music module from its score (assets/music/velmora.song): synthesises the
// instruments, lays the phrases of every section on one timeline of rows, cuts the timeline into
// 64-row patterns (identical ones shared) and writes an eight-channel 31-sample module ("8CHN").
// Usage: make_module SCORE.song OUT.mod
#include <algorithm>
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
  bool operator==(const Cell& o) const { return note == o.note && sample == o.sample && effect == o.effect; }
};

struct Step {
  int note = -1, sample = 0, volume = -1, effect = -1;
  bool cut = false;
};

struct Phrase {
  int step_rows = 1, sample = 0, volume = 64;
  std::vector<Step> steps;
};

struct Song {
  std::string title = "velmora";
  int speed = 6, tempo = 125, rows = 0;
  Instrument instruments[31];
  std::map<std::string, Phrase> phrases;
  std::vector<std::vector<Cell>> grid;  // rows x channels
};

[[noreturn]] void Die(int line, const std::string& what) {
  std::fprintf(stderr, "make_module: line %d: %s\n", line, what.c_str());
  std::exit(1);
}

int ParseNote(const std::string& t) {
  static const char* names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
  for (int i = 0; i < 12; ++i) {
    if (t.compare(0, 2, names[i]) == 0 && t.size() >= 3 && t[2] >= '1' && t[2] <= '3') return (t[2] - '1') * 12 + i;
  }
  return -1;
}

Step ParseStep(const std::string& token, int line) {
  Step s;
  if (token == "." || token == "=") return s;
  if (token == "^") {
    s.cut = true;
    return s;
  }
  size_t at = 0;
  if (token[0] != ':' && token[0] != '!' && token[0] != '@') {
    s.note = ParseNote(token);
    if (s.note < 0) Die(line, "bad note " + token);
    at = 3;
  }
  while (at < token.size()) {
    char kind = token[at];
    size_t end = token.find_first_of(":!@", at + 1);
    std::string value = token.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    if (kind == ':') s.volume = std::atoi(value.c_str());
    else if (kind == '!') s.effect = static_cast<int>(std::strtol(value.c_str(), nullptr, 16));
    else if (kind == '@') s.sample = std::atoi(value.c_str());
    else Die(line, "bad step " + token);
    at = end == std::string::npos ? token.size() : end;
  }
  return s;
}

// Lays a sequence of phrases ("name", "name+5", "name-12") on one channel over [from, to).
void LayChannel(Song* song, int channel, const std::vector<std::string>& seq, int from, int to, int line) {
  int row = from;
  bool any = false;
  while (row < to) {
    for (const std::string& item : seq) {
      size_t sign = item.find_first_of("+-", 1);
      std::string name = item.substr(0, sign);
      int transpose = sign == std::string::npos ? 0 : std::atoi(item.c_str() + sign);
      auto it = song->phrases.find(name);
      if (it == song->phrases.end()) Die(line, "unknown phrase " + name);
      const Phrase& p = it->second;
      for (const Step& s : p.steps) {
        if (row >= to) return;
        Cell& c = song->grid[row][channel];
        if (s.cut) c.effect = 0xC00;
        if (s.note >= 0) {
          int n = s.note + transpose;
          while (n < 0) n += 12;
          while (n > 35) n -= 12;
          c.note = n;
          c.sample = s.sample != 0 ? s.sample : p.sample;
          int volume = s.volume >= 0 ? s.volume : p.volume;
          if (c.sample < 1 || c.sample > 31) Die(line, "bad sample in " + name);
          if (s.effect < 0 && volume != song->instruments[c.sample - 1].volume) c.effect = 0xC00 | std::min(volume, 64);
        }
        if (s.effect >= 0) c.effect = s.effect;
        row += p.step_rows;
        any = true;
      }
    }
    if (!any) return;
  }
}

void ReadScore(const char* path, Song* song) {
  std::ifstream in(path);
  if (!in) Die(0, std::string("cannot open ") + path);
  std::string line_text, current_phrase;
  struct Section {
    int row, line;
    std::map<int, std::vector<std::string>> channels;
  };
  std::vector<Section> sections;
  for (int line = 1; std::getline(in, line_text); ++line) {
    size_t hash = line_text.find('#');  // a comment, unless it is the sharp of a note (C#2)
    while (hash != std::string::npos && hash > 0 && line_text[hash - 1] != ' ') hash = line_text.find('#', hash + 1);
    std::istringstream words(line_text.substr(0, hash));
    std::string key;
    if (!(words >> key)) continue;
    if (key == "speed") words >> song->speed;
    else if (key == "tempo") words >> song->tempo;
    else if (key == "rows") words >> song->rows;
    else if (key == "title") words >> song->title;
    else if (key == "sample") {
      int n;
      Instrument ins;
      std::string kind, kv;
      words >> n >> ins.name >> kind;
      std::map<std::string, double> params;
      while (words >> kv) {
        size_t eq = kv.find('=');
        if (eq == std::string::npos) Die(line, "expected key=value");
        if (kv.substr(0, eq) == "vol") ins.volume = std::atoi(kv.c_str() + eq + 1);
        else params[kv.substr(0, eq)] = std::atof(kv.c_str() + eq + 1);
      }
      if (n < 1 || n > 31 || !SynthesiseInstrument(kind, params, &ins)) Die(line, "bad sample");
      song->instruments[n - 1] = ins;
    } else if (key == "phrase") {
      Phrase p;
      words >> current_phrase >> p.step_rows >> p.sample >> p.volume;
      if (p.step_rows < 1 || p.sample < 1 || p.sample > 31) Die(line, "bad phrase header");
      song->phrases[current_phrase] = p;
    } else if (key == "at") {
      Section s{0, line, {}};
      words >> s.row;
      sections.push_back(s);
      current_phrase.clear();
    } else if (key.size() == 3 && key[0] == 'c' && key[1] == 'h' && !sections.empty()) {
      std::string item;
      std::vector<std::string>& seq = sections.back().channels[key[2] - '1'];
      while (words >> item) seq.push_back(item);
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
  song->grid.assign(song->rows, std::vector<Cell>(kChannels));
  for (size_t i = 0; i < sections.size(); ++i) {
    int to = i + 1 < sections.size() ? sections[i + 1].row : song->rows;
    for (int ch = 0; ch < kChannels; ++ch) {
      auto it = sections[i].channels.find(ch);
      if (it == sections[i].channels.end()) song->grid[sections[i].row][ch].effect = 0xC00;  // silent here
      else if (!(it->second.size() == 1 && it->second[0] == "hold")) LayChannel(song, ch, it->second, sections[i].row, to, sections[i].line);
    }
  }
}

void PutGlobal(Song* song, int effect) {  // speed and tempo on row 0, in a free effect column
  for (Cell& c : song->grid[0]) {
    if (c.effect < 0) {
      c.effect = effect;
      return;
    }
  }
  Die(0, "no free effect column on row 0");
}

void Put16(std::vector<uint8_t>* out, size_t at, size_t words) {
  (*out)[at] = static_cast<uint8_t>(words >> 8);
  (*out)[at + 1] = static_cast<uint8_t>(words);
}

std::vector<uint8_t> WriteModule(const Song& song) {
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
  std::fprintf(stderr, "make_module: %zu orders, %zu patterns, %zu bytes\n", order.size(), patterns.size(), out.size());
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
  PutGlobal(&song, 0xF00 | song.speed);
  PutGlobal(&song, 0xF00 | song.tempo);
  std::vector<uint8_t> bytes = WriteModule(song);
  std::FILE* f = std::fopen(argv[2], "wb");
  if (f == nullptr) return 1;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok ? 0 : 1;
}
