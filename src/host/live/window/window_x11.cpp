// The X connection's error handlers.
#include "host/live/window/window_x11.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "host/outputs/write_all.h"

namespace {

DisplayLostEnd display_lost_end = nullptr;
XErrorHandler previous_error_handler = nullptr;
unsigned long watched_window = 0;
bool watched_destroyed = false;

// The connection is gone: the process's end does not return (were none set, Xlib would exit
// when this returns).
int OnConnectionLost(Display* display) {
  char line[160] = "velmora: the display went away (X connection to ";
  const char* name = display != nullptr ? DisplayString(display) : nullptr;
  std::strncat(line, name != nullptr ? name : "the display", 60);
  std::strcat(line, " broken)\n");
  // A status line on the terminal ends first, so that the reason is a line of its own.
  if (isatty(STDERR_FILENO)) WriteAll(STDERR_FILENO, "\r\x1b[K", 4);
  if (display_lost_end != nullptr) display_lost_end(line);
  return 0;
}

int OnError(Display* display, XErrorEvent* error) {
  bool about_window = error->error_code == BadWindow || error->error_code == BadDrawable;
  if (about_window && watched_window != 0 &&
      (error->resourceid == watched_window || watched_destroyed)) {
    watched_destroyed = true;
    return 0;
  }
  return previous_error_handler != nullptr ? previous_error_handler(display, error) : 0;
}

}  // namespace

void SetDisplayLostEnd(DisplayLostEnd end) { display_lost_end = end; }

void CatchDisplayErrors() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "x11") != 0) return;
  static bool caught = false;
  if (std::exchange(caught, true)) return;
  XSetIOErrorHandler(OnConnectionLost);
  previous_error_handler = XSetErrorHandler(OnError);
  // A destroyed window is told by its DestroyNotify, among the X events SDL passes on.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool DisplayMayHaveGpu(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  int opcode = 0, event = 0, error = 0;
  for (const char* extension : {"DRI3", "DRI2", "NV-GLX"}) {
    if (XQueryExtension(info.info.x11.display, extension, &opcode, &event, &error)) return true;
  }
  return false;
}

unsigned long X11WindowId(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
    return 0;
  return info.info.x11.window;
}

void DestroyWindowSynced(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  Display* display = nullptr;
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
    display = info.info.x11.display;
  if (display != nullptr && watched_destroyed && info.info.x11.window == watched_window) {
    // SDL hides a window before destroying it and waits for the server's word that it is
    // unmapped, which never comes for a window that no longer exists: that word is put first
    // in the queue of events.
    XEvent unmapped{};
    unmapped.type = UnmapNotify;
    unmapped.xunmap.display = display;
    unmapped.xunmap.event = info.info.x11.window;
    unmapped.xunmap.window = info.info.x11.window;
    XPutBackEvent(display, &unmapped);
  }
  SDL_DestroyWindow(window);
  if (display != nullptr) XSync(display, False);
}

void WatchX11Window(unsigned long x_window) {
  watched_window = x_window;
  watched_destroyed = false;
}

bool X11WindowDestroyed(const SDL_Event* event) {
  if (event != nullptr && event->type == SDL_SYSWMEVENT && watched_window != 0 &&
      event->syswm.msg->subsystem == SDL_SYSWM_X11) {
    const XEvent& x = event->syswm.msg->msg.x11.event;
    if (x.type == DestroyNotify && x.xdestroywindow.window == watched_window)
      watched_destroyed = true;
  }
  return watched_window != 0 && watched_destroyed;
}
