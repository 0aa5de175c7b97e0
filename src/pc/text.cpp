// The text screen model: cells of character and attribute, a cursor, and the 16 colours of the
// attribute palette looked up through the DAC, so that changing DAC entries recolours the text.
#include "pc/text.h"

#include <array>
#include <cstring>

#include "pc/profile.h"
#include "pc/sinks.h"
#include "pc/vga.h"

namespace pc {
namespace {

std::array<TextCell, kTextColumns * kTextRows> cells;
int cursor_row = 0, cursor_column = 0;
uint8_t attribute = 0x07;

// Per character: the BIOS teletype output through DOS. A character costs little next to the
// DOS call around a whole string, which is charged per call.
constexpr Work kCharWork{.alu = 20, .mem = 6, .branch = 4};

// A change of the text screen told to the renderer and to the watcher.
template <typename Call>
void Notify(Call call) {
  if (TextSink* sink = detail::text_sink()) call(sink);
  if (TextSink* watcher = detail::text_watcher()) call(watcher);
}

void NewLine() {
  cursor_column = 0;
  if (++cursor_row == kTextRows) {
    std::memmove(cells.data(), cells.data() + kTextColumns,
                 sizeof(TextCell) * kTextColumns * (kTextRows - 1));
    for (int c = 0; c < kTextColumns; ++c) {
      cells[(kTextRows - 1) * kTextColumns + c] = TextCell{' ', attribute};
    }
    cursor_row = kTextRows - 1;
  }
}

void PutChar(char ch, bool notify) {
  if (ch == '\n') {
    NewLine();
    if (notify) Notify([](TextSink* sink) { sink->OnNewLine(); });
    return;
  }
  if (ch == '\r') {
    cursor_column = 0;
    return;
  }
  TextCell cell{static_cast<uint8_t>(ch), attribute};
  cells[cursor_row * kTextColumns + cursor_column] = cell;
  if (notify) Notify([&](TextSink* sink) { sink->OnChar(cursor_row, cursor_column, cell); });
  if (++cursor_column == kTextColumns) {
    NewLine();
    if (notify) Notify([](TextSink* sink) { sink->OnNewLine(); });
  }
}

}  // namespace

const TextCell* TextCells() { return cells.data(); }
int CursorRow() { return cursor_row; }
int CursorColumn() { return cursor_column; }
void SetTextAttribute(uint8_t attr) { attribute = attr; }
uint8_t TextAttribute() { return attribute; }

void WriteText(std::string_view text) {
  Spend(Profile().dos_call_ps);
  SpendWork(kCharWork, static_cast<int64_t>(text.size()));
  for (char ch : text) PutChar(ch, true);
}

void WriteLine(std::string_view text) {
  WriteText(text);
  PutChar('\n', true);
}

std::string ReadLine() {
  Spend(Profile().dos_call_ps);
  Notify([](TextSink* sink) { sink->OnReadBegin(); });
  std::string line;
  if (LineSource* source = detail::line_source()) {
    if (std::optional<std::string> typed = source->ReadLine()) line = std::move(*typed);
  }
  if (line.size() > static_cast<size_t>(kInputLineMax)) line.resize(kInputLineMax);
  // DOS echoes the typed characters and ends the line; sinks show the echo themselves.
  for (char ch : line) PutChar(ch, false);
  PutChar('\n', false);
  Notify([&](TextSink* sink) { sink->OnReadEnd(line); });
  return line;
}

void TextColourRgb(int colour, uint8_t rgb[3]) {
  const uint8_t* e = Dac() + kAttributeDac[colour & 15] * 3;
  for (int c = 0; c < 3; ++c) rgb[c] = DacTo8Bit(e[c]);
}

void LoadTextDac(uint8_t* dac) {
  // The 64 EGA colours (rgbRGB bits) in entries 0..63, as the BIOS loads them for mode 3.
  for (int i = 0; i < 64; ++i) {
    uint8_t* e = dac + i * 3;
    e[0] = static_cast<uint8_t>(((i >> 2) & 1) * 42 + ((i >> 5) & 1) * 21);
    e[1] = static_cast<uint8_t>(((i >> 1) & 1) * 42 + ((i >> 4) & 1) * 21);
    e[2] = static_cast<uint8_t>((i & 1) * 42 + ((i >> 3) & 1) * 21);
  }
}

void ClearTextScreen() {
  attribute = 0x07;
  cells.fill(TextCell{' ', 0x07});
  cursor_row = cursor_column = 0;
  Notify([](TextSink* sink) { sink->OnClear(); });
}

namespace detail {
void ResetText() {
  attribute = 0x07;
  cells.fill(TextCell{' ', 0x07});
  cursor_row = cursor_column = 0;
}
}  // namespace detail

}  // namespace pc
