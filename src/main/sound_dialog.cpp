// The sound dialogue (not yet built: the run goes on silent).
#include "main/sound_dialog.h"

#include "main/main.h"

void SoundDialogue() { SilentMode = true; }
