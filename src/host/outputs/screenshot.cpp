// Finding the pictures folder for screenshots.
#include "host/outputs/screenshot.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The value of XDG_PICTURES_DIR="..." in a user-dirs.dirs file, "$HOME" expanded; "" if none.
std::string FromUserDirs(const std::string& file, const std::string& home) {
  std::ifstream in(file);
  constexpr std::string_view kKey = "XDG_PICTURES_DIR=";
  for (std::string line; std::getline(in, line);) {
    std::string_view l = line;
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    if (!l.starts_with(kKey)) continue;
    l.remove_prefix(kKey.size());
    if (l.size() >= 2 && l.front() == '"' && l.back() == '"') l = l.substr(1, l.size() - 2);
    std::string value(l);
    if (value.starts_with("$HOME")) value = home + value.substr(5);
    return value;
  }
  return "";
}

}  // namespace

std::string PicturesFolder(const char* xdg_pictures, const char* config_home, const char* home) {
  if (xdg_pictures != nullptr && IsFolder(xdg_pictures)) return xdg_pictures;
  std::string h = home != nullptr ? home : "";
  std::string config = config_home != nullptr && *config_home != '\0' ? std::string(config_home)
                       : !h.empty()                                  ? h + "/.config"
                                                                     : "";
  if (!config.empty()) {
    std::string folder = FromUserDirs(config + "/user-dirs.dirs", h);
    if (IsFolder(folder)) return folder;
  }
  return ".";
}

std::string PicturesFolderHere() {
  return PicturesFolder(std::getenv("XDG_PICTURES_DIR"), std::getenv("XDG_CONFIG_HOME"),
                        std::getenv("HOME"));
}
