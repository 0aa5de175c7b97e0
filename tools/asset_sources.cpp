// Parsing of the palette and font texts in assets/.
#include "asset_sources.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace {

// Without a '#' the line comes back whole; a line that holds only a comment comes back empty or
// blank, and the palette reader skips it.
std::string StripComment(const std::string& line) {
  size_t hash = line.find('#');
  return hash == std::string::npos ? line : line.substr(0, hash);
}

bool Fail(std::string* error, const std::string& path, int line_no, const std::string& what) {
  *error = path + ":" + std::to_string(line_no) + ": " + what;
  return false;
}

}  // namespace

bool ReadPaletteText(const std::string& path, std::vector<uint8_t>* palette, std::string* error) {
  std::ifstream in(path);
  if (!in) return Fail(error, path, 0, "cannot open");
  // Cleared only once the file is open: a failed open leaves the caller's bytes alone, a later
  // fault leaves them partly filled.
  palette->assign(768, 0);
  std::string line;
  int line_no = 0;
  while (std::getline(in, line)) {
    ++line_no;
    std::istringstream words(StripComment(line));
    std::string first;
    if (!(words >> first)) continue;
    if (first == "ramp") {
      int a = -1, b = -1;
      if (!(words >> a >> b) || a < 0 || b > 255 || b <= a)
        return Fail(error, path, line_no, "bad ramp");
      // The two ends are read as they stand now, so their lines must come before the ramp. With 0
      // at entry 0 and 10 at entry 4, entries 1 to 3 work out at 2.5, 5 and 7.5 and are stored as
      // 3, 5 and 8.
      for (int i = a + 1; i < b; ++i) {
        for (int c = 0; c < 3; ++c) {
          double from = (*palette)[a * 3 + c], to = (*palette)[b * 3 + c];
          double v = from + (to - from) * (i - a) / (b - a);
          (*palette)[i * 3 + c] = static_cast<uint8_t>(std::floor(v + 0.5));
        }
      }
      continue;
    }
    int index = std::atoi(first.c_str());
    int rgb[3];
    if (!(words >> rgb[0] >> rgb[1] >> rgb[2]) || index < 0 || index > 255) {
      return Fail(error, path, line_no, "expected 'index red green blue'");
    }
    for (int c = 0; c < 3; ++c) {
      if (rgb[c] < 0 || rgb[c] > 63) return Fail(error, path, line_no, "value outside 0..63");
      (*palette)[index * 3 + c] = static_cast<uint8_t>(rgb[c]);
    }
  }
  return true;
}

bool ReadFontText(const std::string& path, std::vector<uint8_t>* font, std::string* error) {
  std::ifstream in(path);
  if (!in) return Fail(error, path, 0, "cannot open");
  font->assign(kFontCells * kFontCellBytes, 0);
  std::string line;
  int line_no = 0, code = -1, row = 0;
  while (std::getline(in, line)) {
    ++line_no;
    // An empty line adds no row, so a blank row inside a glyph needs at least one '.'.
    if (line.empty() || line.rfind("--", 0) == 0) continue;  // '#' is a pixel here
    if (line.rfind("char ", 0) == 0 && line.size() == 6) {
      code = static_cast<unsigned char>(line[5]);
      row = 0;
      if (code < kFontFirstCode || code >= kFontFirstCode + kFontCells) {
        return Fail(error, path, line_no, "character outside the font");
      }
      continue;
    }
    if (code < 0) return Fail(error, path, line_no, "row before the first 'char'");
    if (row >= 13 || line.size() > 16)
      return Fail(error, path, line_no, "cell larger than 13 x 16");
    // 'A', code 65, is cell 32 and starts at byte 6656. Thirteen rows of 16 bytes fill the 208; a
    // short line leaves zeros.
    uint8_t* cell = &(*font)[(code - kFontFirstCode) * kFontCellBytes];
    for (size_t c = 0; c < line.size(); ++c) {
      char ch = line[c];
      if (ch != '.' && ch != '#' && ch != '+') return Fail(error, path, line_no, "unknown pixel");
      cell[row * 16 + c] = ch == '#' ? 1 : ch == '+' ? 2 : 0;
    }
    ++row;
  }
  return true;
}
