// The window's X connection, where the video driver is X11: its errors are the program's own.
// Xlib's defaults print an error and exit, and exiting runs handlers that talk to the broken
// connection again (SDL waits there for ever); a window destroyed by another client
// (`xdotool windowclose`, a session's kill) is a quit like closing it.
#pragma once
#include <SDL.h>

// What ends the run when the connection breaks, with the line that says so (its line end
// included); it does not return, and asks nothing of the display any more. Set once by the
// process entry.
using DisplayLostEnd = void (*)(const char* line);
void SetDisplayLostEnd(DisplayLostEnd end);
// Installs the handlers, after SDL's video has started on X11 (nothing elsewhere). From then on a
// connection that breaks (the display gone, the client killed by the server) ends the run at
// once through the DisplayLostEnd: one line on standard error and exit code 1, the encoder
// stopped, the temporaries removed and the terminal's mode given back.
void CatchDisplayErrors();
// Whether the display `window` is on may draw with a GPU: on X11 only a server with direct
// rendering (DRI3, DRI2, or NVIDIA's own) has one (Xvfb has none, and OpenGL there would be a
// rasterizer on the processor); other video drivers may.
bool DisplayMayHaveGpu(SDL_Window* window);
// The window's X id (0 where it has none), which the errors about it are recognised by.
unsigned long X11WindowId(SDL_Window* window);
// SDL_DestroyWindow, and on X11 the errors it causes (a window destroyed already) taken now,
// while the program's handler is there, not when SDL has put Xlib's own back at its end.
void DestroyWindowSynced(SDL_Window* window);
// Watches `x_window` (0: none): the errors that say it no longer exists are taken, not fatal.
void WatchX11Window(unsigned long x_window);
// Whether the watched window was destroyed by someone else: an error said so, or `event` (an
// SDL_SYSWMEVENT, or null) is its DestroyNotify.
bool X11WindowDestroyed(const SDL_Event* event);
