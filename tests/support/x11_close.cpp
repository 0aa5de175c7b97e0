// WM_DELETE_WINDOW sent to a window of another client. Kept apart: Xlib's macros (None, Bool)
// and its Window typedef would clash with GoogleTest's names and the host's Window class.
#include <X11/Xlib.h>

#include "window_fixture.h"

void RequestWindowClose(const std::string& display, unsigned long window) {
  ::Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, window, False, NoEventMask, &event);
  XFlush(x);
  XCloseDisplay(x);
}
