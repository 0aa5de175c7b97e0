// The sound device's level and mute kept from one run to the next, in the user's state folder
// ($XDG_STATE_HOME/velmora/sound-level, else ~/.local/state/velmora/sound-level), as a viewer
// of a media player expects. Read once when the live run starts, written at each change.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "host/shared/controls.h"

// The file for `xdg_state_home` and `home` (either may be null or empty); empty with neither.
std::string KeptLevelPath(const char* xdg_state_home, const char* home);
// The file's text, "7 muted\n" or "10\n"; and back (nothing for a text that is not one).
std::string KeptLevelText(SoundLevel level);
std::optional<SoundLevel> ParseKeptLevel(std::string_view text);

// The level kept for this user (the environment's folders), the full level when none is.
SoundLevel LoadKeptLevel();
// Keeps `level` for the next run; a folder that cannot be made or written keeps nothing (the
// level is a convenience, never a reason to stop).
void KeepLevel(SoundLevel level);
