// The show in a window on an X server of the test's own (see PrivateDisplay): started with its
// outputs in a folder, its window found by its title, driven and measured with xdotool, closed
// as a window manager closes it.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "run.h"
#include "scratch_dir.h"

// A window manager (openbox) on the test's X server, so that full screen and the window's place
// are managed as on a desktop; ready once it has taken the screen.
class WindowManager {
 public:
  explicit WindowManager(const std::string& display);
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  bool Running() const;

 private:
  ScratchDir log_;
  pid_t pid_ = -1;
};

// Starts `args[0]` with the rest as arguments and `display` as its DISPLAY; `input` on its
// standard input, its standard output and error into stdout.txt and stderr.txt of `dir`.
pid_t Start(const std::vector<std::string>& args, const std::string& input, const std::string& dir,
            const std::string& display);

// The exit code (128 + the signal when it died by one), or -1 when the program had not ended
// within `timeout`: it is killed then, so that a test that fails does not hold the display and
// the live lock.
int WaitExit(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// xdotool on `display`.
RunResult Xdotool(const std::string& display, const std::vector<std::string>& args);

// The show's window as xdotool finds it by its title ("Velmora", then where the show is), or 0
// when none has come within `timeout`.
unsigned long FindWindow(const std::string& display, std::chrono::milliseconds timeout);

// The window's size as xdotool reports it ("WIDTHxHEIGHT").
std::string WindowSize(const std::string& display, unsigned long window);

// The window's top left corner on the screen, as xdotool reports it; false when it cannot.
bool WindowPosition(const std::string& display, unsigned long window, int* x, int* y);

// Asks `window` to close (WM_DELETE_WINDOW), as a window manager does when its close button is
// clicked.
void RequestWindowClose(const std::string& display, unsigned long window);
