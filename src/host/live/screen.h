// What the live session shows the show on and takes the viewer's controls from: the window or
// the terminal, behind one interface.
#pragma once
#include <string>
#include <vector>

#include "host/shared/controls.h"
#include "host/shared/overlay.h"
#include "pc/sinks.h"

class Screen {
 public:
  virtual ~Screen() = default;
  // Called by the live session for every frame while the show plays live, after pacing;
  // `show` is false when the host is behind and the frame is to be skipped.
  virtual void OnFrame(const pc::Frame& frame, bool show) = 0;
  // The controls given since the last call.
  virtual std::vector<Control> TakeControls() = 0;
  // The tick the seek bar was last taken to since the last call (a click, a drag), -1 when
  // none: only the latest counts, so that a drag shows what the show can reach in time.
  virtual int32_t TakeSeek() { return -1; }
  // While the show stands still (paused): waits up to `timeout_ms` for the viewer, keeping
  // what is shown up to date.
  virtual void WaitControls(int timeout_ms) = 0;
  // The line over the picture, from the next frame drawn on.
  virtual void SetOverlay(const OverlayLine& line) = 0;
  // Where the show is, once a second ("7/14 Plasma  0:58 / 3:07"): the window's title.
  virtual void SetStatus(const std::string& /*text*/) {}
  // Alt+Enter or f typed on the terminal under a window: the window's full screen.
  virtual void ToggleFullScreen() {}
  // Text is about to go to the process's standard output: the terminal is given back.
  virtual void BeforeText() {}
  // Gives back what the screen took (the terminal's mode, the window).
  virtual void Close() = 0;
};
