// The kept sound level: one short line in the user's state folder, replaced whole.
#include "host/shared/kept_level.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

std::string KeptLevelPath(const char* xdg_state_home, const char* home) {
  std::string base;
  if (xdg_state_home != nullptr && *xdg_state_home == '/') {
    base = xdg_state_home;
  } else if (home != nullptr && *home != '\0') {
    base = std::string(home) + "/.local/state";
  } else {
    return "";
  }
  return base + "/velmora/sound-level";
}

std::string KeptLevelText(SoundLevel level) {
  return std::to_string(level.tenths) + (level.muted ? " muted\n" : "\n");
}

std::optional<SoundLevel> ParseKeptLevel(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  SoundLevel level;
  if (text.ends_with(" muted")) {
    level.muted = true;
    text.remove_suffix(6);
  }
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != text.npos) {
    return std::nullopt;
  }
  level.tenths = std::stoi(std::string(text));
  if (level.tenths > 10) return std::nullopt;
  return level;
}

namespace {

std::string PathHere() { return KeptLevelPath(std::getenv("XDG_STATE_HOME"), std::getenv("HOME")); }

// Each folder of `path` up to its file, made where it is missing.
void MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0700);
  }
}

}  // namespace

SoundLevel LoadKeptLevel() {
  std::string path = PathHere();
  if (path.empty()) return SoundLevel{};
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return ParseKeptLevel(text.str()).value_or(SoundLevel{});
}

void KeepLevel(SoundLevel level) {
  std::string path = PathHere();
  if (path.empty()) return;
  MakeFolders(path);
  // Written beside it and put in its place, so that a run stopped meanwhile leaves the old one.
  std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << KeptLevelText(level);
    if (!out.flush()) {
      std::remove(temporary.c_str());
      return;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) std::remove(temporary.c_str());
}
