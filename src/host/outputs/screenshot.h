// Where F12 puts a screenshot: the desktop's pictures folder as the XDG user directories name
// it, else the current folder.
#pragma once
#include <string>

// The folder from `xdg_pictures` (the environment's XDG_PICTURES_DIR), else from the
// XDG_PICTURES_DIR line of user-dirs.dirs in `config_home` (XDG_CONFIG_HOME, or `home`/.config
// when null), with $HOME replaced by `home`; only a folder that exists counts. "." otherwise.
std::string PicturesFolder(const char* xdg_pictures, const char* config_home, const char* home);
// The same from this process's environment.
std::string PicturesFolderHere();
