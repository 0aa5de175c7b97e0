// The show in the terminal when there is no display: upper-half blocks in the colours the
// terminal announces (24-bit, 256 or 16), the picture scaled to fit (4:3 kept), only the cells
// whose colours changed rewritten, the cursor hidden.
#pragma once
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <unistd.h>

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

class TerminalPlayer : public Screen {
 public:
  explicit TerminalPlayer(int fd, TermColours colours = TermColours::kTrue)
      : fd_(fd), colours_(colours), console_(STDIN_FILENO, -1) {}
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

  // The escapes that redraw the changed cells of a frame (for tests and the benchmark).
  const std::string& Render(const uint8_t* pixels, const uint8_t* dac, int columns, int rows);

 private:
  void Start();
  void ShowPicture(const uint8_t* pixels, const uint8_t* dac);
  void Relayout(int columns, int rows);
  void Average(const uint8_t* pixels, const uint8_t* dac);
  void Emit();
  void ForgetOverlayCells();
  void AppendOverlay();
  void RedrawOverlay();

  int fd_;
  TermColours colours_;
  bool playing_ = false;
  int columns_ = 0, rows_ = 0;
  BlockLayout layout_{0, 0, 0, 0};
  std::vector<int> x_edges_, y_edges_;  // source column/row bounds of each block pixel
  std::array<uint8_t, pc::kMode13Width * pc::kMode13Height>
      last_pixels_{};  // the frame last averaged
  std::array<uint8_t, pc::kDacBytes> last_dac_{};
  bool have_last_ = false;
  std::vector<uint32_t> cells_, shown_;  // (top, bottom) colour codes per cell (TermColourCode)
  std::string out_;
  Console console_;  // standard input, for the keys
  OverlayLine overlay_;
  int overlay_rows_ = 0;  // the rows the overlay was last written over
};

// From a signal handler or a crash: puts the terminal back if playback is on, and its mode if
// it was taken for the keys (under a window too) (async-signal-safe).
void RestoreTerminalFromSignal();
// After a stop (Ctrl-Z) that RestoreTerminalFromSignal gave the terminal back for: takes it
// again and has the next frame redraw everything (async-signal-safe).
void RetakeTerminalFromSignal();
