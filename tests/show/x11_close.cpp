// WM_DELETE_WINDOW sent to a window of another client. Kept apart from the tests that include
// the host's window header, whose Window class Xlib's Window typedef would shadow.
#include "x11_close.h"

#include <X11/Xlib.h>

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
