// What the page asks the program to decide, so that it keeps no copy of the host's policy: the
// player's labels, the part at a moment, what a control does after the end, the sound's level.
// Exported to the page; the page's names for the labels are written from WebLabel at build
// time.
#pragma once
#include <cstdint>

// The labels the page shows (VelmoraLabel's first argument, and what its second is).
enum class WebLabel : int {
  kTimeOfShow,  // a tick: "0:58 / 3:07"
  kPart,        // a part: "7/14 Plasma", "" before the first (-1)
  kSeekTip,     // a tick: "0:58  Plasma", the time and the part playing then
  kValueText,   // a tick: "0:58 of 3:07, 7/14 Plasma", the seek slider's value for a reader
  kSoundLevel,  // a level (VelmoraSoundLevel's): "Volume 70%", "Muted", "" at the full level
  kTime,        // a tick: "0:58"
  kCount,
};

extern "C" {
// The label `which` for `value`, as a string of the program's memory (valid until the next
// call).
const char* VelmoraLabel(int which, int32_t value);
// The part playing at `tick` (PartAtTick).
int VelmoraPartAt(int32_t tick);
// After the end: the --start-at value a control (Control's number) plays the show again from
// ("" the start), or null for a control that does nothing there.
const char* VelmoraAfterTheEnd(int control);
// The sound's level as the page keeps it, tenths (0-10) plus 16 when muted, after a control
// (kVolumeUp, kVolumeDown, kMute), and the factor the sound is scaled by at a level.
int VelmoraSoundLevel(int level, int control);
double VelmoraSoundGain(int level);
}
