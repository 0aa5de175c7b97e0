// The show in the terminal when there is no display: upper-half blocks in the colours the
// terminal announces (24-bit, 256 or 16), the picture scaled to fit (4:3 kept), only the cells
// whose colours changed rewritten, the overlay's line drawn in the same cells, the cursor
// hidden, the output's rate held.
#pragma once
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/live/console.h"
#include "host/live/screen.h"
#include "host/live/terminal/term_colour.h"
#include "host/shared/controls.h"
#include "host/shared/overlay.h"
#include "pc/sinks.h"
#include "pc/vga.h"

// Where the picture goes in a terminal of `columns` x `rows` cells: `width` x `height` cells,
// each two picture rows tall, at (`left`, `top`) counted from 0.
struct BlockLayout {
  int width, height, left, top;
};
BlockLayout FitBlocks(int columns, int rows);

// Whether the locale the environment names (LC_ALL, else LC_CTYPE, else LANG) has UTF-8
// characters. None named counts as UTF-8, as today's terminals are; "C", "POSIX" or another
// character set gives plain ASCII.
bool LocaleIsUtf8(const char* lc_all, const char* lc_ctype, const char* lang);
bool LocaleIsUtf8Here();

class TerminalPlayer : public Screen {
 public:
  // `blocks`: the picture in upper half blocks (a UTF-8 terminal), else in spaces on their
  // background colour, each cell one picture pixel (plain ASCII).
  explicit TerminalPlayer(int fd, TermColours colours = TermColours::kTrue, bool blocks = true)
      : fd_(fd), colours_(colours), blocks_(blocks), console_(STDIN_FILENO, -1) {}
  ~TerminalPlayer() override { Stop(); }
  // The screen's side: mode-13h frames are shown (when `show`), a text frame gives the terminal
  // back, as does text about to be printed and closing.
  void OnFrame(const pc::Frame& frame, bool show) override;
  void BeforeText() override { Stop(); }
  void Close() override { Stop(); }
  // Called from the live frame sink for every mode-13h frame that is to be shown; the first one
  // switches the terminal to its alternate screen and hides the cursor.
  void Show(const pc::Frame& frame);
  // Gives the terminal back as it was (cursor, colours, the screen with the dialogue). Called
  // before any text is printed again and at exit.
  void Stop();
  // The live controls typed on the terminal since the last call (only when standard input is
  // the terminal; its keys are read one by one while the picture plays).
  std::vector<Control> TakeControls() override;
  // While the show is paused: waits up to `timeout_ms` for a key.
  void WaitControls(int timeout_ms) override;
  // The line over the picture's top row, from the next frame shown on (and at once when
  // playing, for the pause).
  void SetOverlay(const OverlayLine& line) override;

  // The escapes that redraw the changed cells of a frame, the overlay's cells among them (for
  // tests and the benchmark).
  const std::string& Render(const uint8_t* pixels, const uint8_t* dac, int columns, int rows);

  // The most the picture sends a second on average: a frame that would exceed it is dropped
  // whole, so that a picture that changes everywhere does not flood the terminal (and what is
  // shown is always one whole frame).
  static constexpr int64_t kMaxBytesPerSecond = 1'000'000;

 private:
  void Start();
  void ShowPicture(const uint8_t* pixels, const uint8_t* dac);
  void ShowStill();
  void Write(const std::string& escapes);
  void Relayout(int columns, int rows);
  void Average(const uint8_t* pixels, const uint8_t* dac);
  void Emit();
  void ComposeOverlay();
  void RedrawOverlay();
  bool TakeBudget(int64_t now_ns);

  int fd_;
  TermColours colours_;
  bool blocks_;
  bool playing_ = false;
  int columns_ = 0, rows_ = 0;
  BlockLayout layout_{0, 0, 0, 0};
  std::vector<int> x_edges_, y_edges_;  // source column/row bounds of each block pixel
  std::array<uint8_t, pc::kMode13Width * pc::kMode13Height>
      last_pixels_{};  // the frame last averaged
  std::array<uint8_t, pc::kDacBytes> last_dac_{};
  bool have_last_ = false;
  std::vector<uint32_t> cells_, shown_;  // (top, bottom) colour codes per cell (TermColourCode)
  // Per cell: the overlay's character over the picture (0: none), and what the terminal shows
  // (0: the picture).
  std::vector<uint8_t> overlay_cells_, shown_glyphs_;
  uint32_t overlay_fg_ = 0, overlay_bg_ = 0;  // the overlay's colour codes
  // The bytes the picture may still send (negative: owed), as of `budget_ns_`.
  int64_t budget_bytes_ = 0, budget_ns_ = 0;
  // A frame dropped for the rate: shown when the show stands still on it.
  std::array<uint8_t, pc::kMode13Width * pc::kMode13Height> dropped_pixels_{};
  std::array<uint8_t, pc::kDacBytes> dropped_dac_{};
  bool dropped_ = false;
  std::string out_;
  Console console_;  // standard input, for the keys
  OverlayLine overlay_;
  bool overlay_shown_ = false;  // some of the overlay's cells are on the terminal
};

// From a signal handler or a crash: puts the terminal back if playback is on, and its mode if
// it was taken for the keys (under a window too) (async-signal-safe).
void RestoreTerminalFromSignal();
// After a stop (Ctrl-Z) that RestoreTerminalFromSignal gave the terminal back for: takes it
// again and has the next frame redraw everything (async-signal-safe).
void RetakeTerminalFromSignal();
