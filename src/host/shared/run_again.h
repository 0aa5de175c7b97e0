// The one way a live run goes back: the show runs again from power-on, in the program and on
// the page alike.
#pragma once

// Thrown from the live frame sink for a jump back, through the show's own procedures (whose
// objects are destroyed on the way, as on any return), to the process entry, which powers the
// machine on and runs the show again. The gate holds every output back until the point; the
// screen and the audio device stay as they are.
struct ShowRunsAgain {};
