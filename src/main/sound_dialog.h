// The start-up dialogue between "Marker found!" and the timer set-up: the player's version,
// the device, the silence confirmation or the module loading, the sampling-rate prompt.
#pragma once

// Ends the program itself on the failures it meets; otherwise returns with SilentMode set or
// the module loaded.
void SoundDialogue();
