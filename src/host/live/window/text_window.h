// The text screen in the window, for a program started without a terminal (from a desktop
// launcher): the 80 x 25 cells drawn with the host's 8 x 16 font as a 640 x 400 picture in the
// 16 text colours, and the keyboard lines typed in the window.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "host/shared/text_screen.h"
#include "pc/sinks.h"
#include "pc/text.h"

class Window;

// Whether the program was started without a terminal: standard input and output are not
// terminals, and standard input is no pipe or file of lines either (a launcher gives /dev/null).
bool StartedWithoutTerminal();

// Keyboard lines typed in the window: the text screen is shown with the line as it is typed
// (Backspace deletes, Enter ends it, at most 80 characters are kept as DOS does); Esc calls
// `quit`. When the window cannot open, the lines come from `fallback`.
class WindowLines : public pc::LineSource {
 public:
  using QuitHook = void (*)();
  WindowLines(Window* window, pc::LineSource* fallback, QuitHook quit)
      : window_(window), fallback_(fallback), quit_(quit) {}
  std::optional<std::string> ReadLine() override;

 private:
  Window* window_;
  pc::LineSource* fallback_;
  QuitHook quit_;
};

// At the end of a run: the closing box stays in the window, its title saying so, until a
// key is pressed, the window is closed or (when `timeout_ms` is not 0) the time is up.
void HoldTextScreen(Window* window, int timeout_ms);
